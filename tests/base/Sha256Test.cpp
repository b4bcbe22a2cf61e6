/*
 * Compares digests with published vectors, and then the file and piecewise paths with the one-shot
 * hash. File hashing has three outcomes here: a digest, nullopt when the path cannot be read as a
 * file, and CancelledError once the token is cancelled.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/AppError.h"
#include "base/CancelToken.h"
#include "base/Sha256.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

const std::string millionA(1000000, 'a');

TEST(Sha256, KnownVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {millionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [bytes, digest] : cases) {
        SCOPED_TRACE(digest);
        EXPECT_EQ(Sha256::hexOf(bytes), digest);
    }
    // Pieces of 1000 bytes do not divide evenly into SHA-256's 64-byte blocks, so partial blocks
    // must carry over between updates.
    Sha256 pieces;
    for (int i = 0; i < 1000; ++i) pieces.update(std::string(1000, 'a'));
    EXPECT_EQ(pieces.finishHex(), Sha256::hexOf(millionA));
}

TEST(Sha256, HashesAFileAcrossSeveralReads) {
    test::TempDir dir;
    const auto file = dir / "model.bin";
    std::string content;
    // Running numbers make the stretches of content differ, so a chunk lost, repeated or swapped
    // would change the digest. The size ends just past 2 MiB, leaving an uneven tail.
    for (int i = 0; content.size() < 2 * 1024 * 1024 + 5; ++i) content += std::to_string(i) + ",";
    std::ofstream(file, std::ios::binary) << content;

    const CancelToken cancel;
    EXPECT_EQ(Sha256::hexOfFile(file, cancel), Sha256::hexOf(content));

    std::ofstream(dir / "a.bin", std::ios::binary) << millionA;
    EXPECT_EQ(Sha256::hexOfFile(dir / "a.bin", cancel),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, NoDigestForUnreadableFilesAndCancelStops) {
    test::TempDir dir;
    const CancelToken cancel;
    EXPECT_EQ(Sha256::hexOfFile(dir / "missing.bin", cancel), std::nullopt);
    EXPECT_EQ(Sha256::hexOfFile(dir.path(), cancel), std::nullopt);

    std::ofstream(dir / "a.bin", std::ios::binary) << millionA;
    // Cancelled before hashing starts; the file is readable, so the exception can come only from
    // the token.
    cancel.cancel();
    EXPECT_THROW(Sha256::hexOfFile(dir / "a.bin", cancel), CancelledError);
}

}  // namespace
}  // namespace drav::platform
