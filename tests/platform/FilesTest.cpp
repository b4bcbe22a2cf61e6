/*
 * Exercises file reading, atomic writing, moving and exclusive creation on real file systems,
 * including failures that need a full disk, a read-only mount or a size limit. Those failures are
 * set up in a child process, which reports back a string: empty for success, a "skip:" text where
 * the system lacks the means, or a description of the problem. Cross-device moves use a second
 * folder under /dev/shm and are skipped when it is not a separate file system.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "platform/Files.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

namespace fs = std::filesystem;

// Prepares files without using the functions under test. The temporary stream closes at the end of
// the statement, so the content is on file when put returns.
void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// lstat does not follow a link, and the mask 07777 keeps the setuid, setgid and sticky bits along
// with the permissions.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

using test::namesIn;

// Checks a failed write inside a child: the error's kind, the old content, no leftovers.
std::string expectFailedWriteKeepsOld(const fs::path& folder, const std::string& payload,
                                      FileError::Kind expected) {
    const auto file = folder / "defaults.json";
    // Problems are returned as text, because the caller runs this in a child and compares the
    // string in the parent.
    try {
        writeFileAtomically(file, payload, privateFileMode);
        return "the write succeeded";
    } catch (const FileError& error) {
        if (error.kind != expected) return "wrong kind: " + error.description();
        if (error.description().find(file.string()) == std::string::npos)
            return "the description does not name the file: " + error.description();
    }
    if (readFile(file) != "old generation") return "the old content is gone";
    // The folder must hold the old file and nothing else, which rules out a leftover temporary
    // file under whatever name.
    if (namesIn(folder) != std::vector<std::string>{"defaults.json"}) return "a temp file stayed";
    return "";
}

// A private mount namespace with a small tmpfs at `folder`; it vanishes with the child.
std::string mountTinyTmpfs(const fs::path& folder) {
    // Needs privileges that a test run may not have; the "skip:" prefix tells the calling test to
    // move on without failing.
    if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace here";
    // Must come before the tmpfs mount: with shared propagation the new mount would also appear
    // outside the child's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "skip: mounts cannot be made private";
    // 64 KiB hold the short old content but not the 1 MiB payload, so the write runs out of space.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return "skip: tmpfs cannot be mounted";
    return "";
}

TEST(Files, ReadsWhatWasWrittenWithTheAskedMode) {
    test::TempDir dir;
    // The explicit length of 5 keeps the bytes after the embedded zero; without it the string
    // would end after `a`.
    const std::string binary("a\0b\xff\n", 5);
    const struct {
        const char* name;
        std::string contents;
        mode_t mode;
    } cases[] = {
        {"token.json", "{\"token\":\"x\"}", privateFileMode},
        {"insights.json", std::string(300000, 'w'), regularFileMode},
        {"blob.bin", binary, privateFileMode},
        {"empty", "", regularFileMode},
    };
    // This mask strips group and other bits from newly created files, so such bits in the asked
    // mode survive only if the write sets the mode regardless of the mask.
    const mode_t oldMask = ::umask(077);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content is longer than some of the new ones, so a write that failed to replace
        // it whole would leave a tail behind.
        put(dir / c.name, "previous content that is longer than some of the new ones");
        writeFileAtomically(dir / c.name, c.contents, c.mode);
        EXPECT_EQ(readFile(dir / c.name), c.contents);
        EXPECT_EQ(modeOf(dir / c.name), c.mode);
    }
    ::umask(oldMask);
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"blob.bin", "empty", "insights.json", "token.json"}));
}

TEST(Files, FailuresAreTypedWithRussianDescriptions) {
    test::TempDir dir;
    fs::create_directory(dir / "folder");
    put(dir / "taken", "mine");

    const struct {
        const char* name;
        std::function<void()> operation;
        FileError::Kind kind;
        // "{dir}" stands for the temporary folder, whose path is known only at run time; the loop
        // below fills it in.
        const char* description;
    } cases[] = {
        {"read of a missing file", [&] { readFile(dir / "missing"); }, FileError::Kind::notFound,
         "Не удалось прочитать файл «{dir}/missing»: файл или папка не найдены"},
        {"read of a folder", [&] { readFile(dir / "folder"); }, FileError::Kind::notRegularFile,
         "Не удалось прочитать файл «{dir}/folder»: это не обычный файл"},
        {"write into a missing folder",
         [&] { writeFileAtomically(dir / "nowhere" / "x.json", "{}"); }, FileError::Kind::notFound,
         "Не удалось записать файл «{dir}/nowhere/x.json»: файл или папка не найдены"},
        {"move of a missing file", [&] { moveFile(dir / "missing", dir / "there"); },
         FileError::Kind::notFound,
         "Не удалось переместить файл «{dir}/missing»: файл или папка не найдены"},
        {"exclusive create over a file", [&] { createPrivateFile(dir / "taken"); },
         FileError::Kind::alreadyExists,
         "Не удалось создать файл «{dir}/taken»: файл уже существует"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.operation();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            std::string expected = c.description;
            // The 5 is the length of "{dir}". Each description must contain it, since replace
            // throws when find returns npos.
            expected.replace(expected.find("{dir}"), 5, dir.path().string());
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.description(), expected);
        }
    }
    EXPECT_EQ(readFile(dir / "taken"), "mine");
}

TEST(Files, FailedAtomicWriteKeepsTheOldFileAndLeavesNoTempFile) {
    // 1 MiB exceeds both the 64 KiB tmpfs and the 4096-byte file size limit used below.
    const std::string big(1 << 20, 'x');
    const struct {
        const char* name;
        std::function<std::string(const fs::path&)> failingWrite;
    } cases[] = {
        {"full disk (a tiny tmpfs)",
         [&](const fs::path& folder) {
             if (auto problem = mountTinyTmpfs(folder); !problem.empty()) return problem;
             put(folder / "defaults.json", "old generation");
             return expectFailedWriteKeepsOld(folder, big, FileError::Kind::diskFull);
         }},
        {"read-only file system",
         [&](const fs::path& folder) {
             if (auto problem = mountTinyTmpfs(folder); !problem.empty()) return problem;
             // The old file has to be written before the remount makes the folder read-only.
             put(folder / "defaults.json", "old generation");
             if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                 return std::string("skip: no read-only remount");
             return expectFailedWriteKeepsOld(folder, "new", FileError::Kind::permissionDenied);
         }},
        {"file size limit",
         [&](const fs::path& folder) {
             put(folder / "defaults.json", "old generation");
             // By default SIGXFSZ kills a process that exceeds the limit; when it is ignored, the
             // write call fails with an error instead, which is expected to come out as diskFull.
             std::signal(SIGXFSZ, SIG_IGN);
             // Soft and hard limit are both 4096 bytes, enough for the old content but not for the
             // payload.
             const rlimit limit{4096, 4096};
             if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
             return expectFailedWriteKeepsOld(folder, big, FileError::Kind::diskFull);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Mount namespace, signal handling and resource limits belong to the whole process, so
        // each case changes them in a child and the later tests stay unaffected.
        const auto result = test::runInChild([&] { return c.failingWrite(dir.path()); });
        // With start position 0, rfind matches only at the beginning of the string, which makes it
        // a prefix test.
        if (result.rfind("skip:", 0) == 0) {
            std::cout << c.name << ": " << result << "\n";
            continue;
        }
        EXPECT_EQ(result, "");
    }
}

TEST(Files, MoveReplacesTheTargetWithinOneFileSystem) {
    test::TempDir dir;
    fs::create_directory(dir / "audio");
    put(dir / "tessik-1.m4a", "recording");
    // The target already exists, so the move has to replace it.
    put(dir / "audio" / "tessik-1.m4a", "stale");
    moveFile(dir / "tessik-1.m4a", dir / "audio" / "tessik-1.m4a");
    EXPECT_FALSE(fs::exists(dir / "tessik-1.m4a"));
    EXPECT_EQ(readFile(dir / "audio" / "tessik-1.m4a"), "recording");
}

// /dev/shm is a tmpfs of its own on most systems; where it shares /tmp's file system there is
// no second file system to move across.
struct CrossDeviceFolders {
    test::TempDir target;
    // Stays empty when the folder could not be made; differ() is then false and the tests skip.
    fs::path source;

    CrossDeviceFolders() {
        std::string pattern = "/dev/shm/drav-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so the string holds the real folder name
        // afterwards.
        if (::mkdtemp(pattern.data())) source = pattern;
    }
    ~CrossDeviceFolders() {
        // The overload with an error code reports failures instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        if (!source.empty()) fs::remove_all(source, ignored);
    }
    // Different st_dev values mean different file systems. The && chain stops at a missing folder
    // or a failed stat, so only filled-in values are compared.
    bool differ() const {
        struct stat a {
        }, b{};
        return !source.empty() && ::stat(source.c_str(), &a) == 0 &&
               ::stat(target.path().c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
};

TEST(Files, MoveAcrossFileSystemsCopiesWithModeThenRemovesTheOriginal) {
    CrossDeviceFolders folders;
    if (!folders.differ()) GTEST_SKIP() << "/dev/shm and the temp dir share a file system";
    // 3 MiB plus 17 bytes, 3145745 in all, so a copy in blocks of a power-of-two size ends with a
    // partial block.
    std::string recording(3 * (1 << 20) + 17, '\0');
    // The cast keeps the low byte, so the content varies: index 9 gives 279, stored as the byte
    // 23. Misplaced data is then much easier to notice than in a uniform file.
    for (std::size_t i = 0; i < recording.size(); ++i) recording[i] = static_cast<char>(i * 31);
    const auto from = folders.source / "tessik-2.m4a";
    const auto to = folders.target / "tessik-2.m4a";
    put(from, recording);
    ::chmod(from.c_str(), privateFileMode);

    moveFile(from, to);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(readFile(to), recording);
    // The copy is a new file, so the private mode set on the original has to be carried over.
    EXPECT_EQ(modeOf(to), privateFileMode);
    EXPECT_EQ(namesIn(folders.target.path()), std::vector<std::string>{"tessik-2.m4a"});
}

TEST(Files, FailedCopyAcrossFileSystemsKeepsTheOriginal) {
    CrossDeviceFolders folders;
    if (!folders.differ()) GTEST_SKIP() << "/dev/shm and the temp dir share a file system";
    const std::string recording(1 << 20, 'r');
    const auto from = folders.source / "tessik-3.m4a";
    put(from, recording);

    const auto result = test::runInChild([&]() -> std::string {
        std::signal(SIGXFSZ, SIG_IGN);
        // 65536 bytes are a sixteenth of the recording, so the copy fails partway. The limit is
        // set only in the child; the parent then inspects what is left.
        const rlimit limit{65536, 65536};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        try {
            moveFile(from, folders.target / "tessik-3.m4a");
            return "the move succeeded";
        } catch (const FileError& error) {
            if (error.kind != FileError::Kind::diskFull) return error.description();
        }
        return "";
    });
    EXPECT_EQ(result, "");
    // The original may go only after a complete copy, otherwise a failed move would lose the
    // recording.
    EXPECT_EQ(readFile(from), recording);
    // The partial copy must be gone too, under the target name or any other.
    EXPECT_TRUE(namesIn(folders.target.path()).empty());
}

TEST(Files, PrivateFileIsCreatedOnlyWhereNothingExists) {
    test::TempDir dir;
    // A zero mask removes no permission bits, so the private mode has to come from
    // createPrivateFile itself.
    const mode_t oldMask = ::umask(0);
    createPrivateFile(dir / "tessik-4.m4a");
    ::umask(oldMask);
    EXPECT_EQ(modeOf(dir / "tessik-4.m4a"), privateFileMode);
    EXPECT_EQ(readFile(dir / "tessik-4.m4a"), "");

    // A link planted at the name must not lead our writes elsewhere, dangling or not.
    put(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "planted");
    // A plain create would follow this link and make `absent`; an exclusive one fails on the link
    // itself.
    fs::create_symlink(dir / "absent", dir / "dangling");
    for (const char* name : {"tessik-4.m4a", "planted", "dangling"}) {
        SCOPED_TRACE(name);
        try {
            createPrivateFile(dir / name);
            ADD_FAILURE() << "created over an existing entry";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind, FileError::Kind::alreadyExists);
        }
    }
    EXPECT_EQ(readFile(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

}  // namespace
}  // namespace drav::platform
