/*
 * Computes SHA-256 through OpenSSL's EVP interface. The constructor starts a digest, update()
 * feeds it and finishHex() closes it; the static helpers run that sequence on a fresh object, over
 * bytes in memory or a file read in pieces. OpenSSL failures are thrown, while a file that cannot
 * be opened or read gives an empty optional.
 */
#include "base/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "base/CancelToken.h"

namespace drav::platform {
namespace {

constexpr std::size_t fileReadSize = 1024 * 1024;

// Owns the descriptor, so it is closed on every way out of the read loop, a cancellation exception
// included. A negative value means nothing to close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // The context pointer is null when allocation failed. If this throws, context_ is already
    // constructed and frees what it holds.
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1) {
        throw std::runtime_error("SHA-256 finish failed");
    }
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xAF becomes "af".
        hex += hexDigits[digest[i] >> 4];
        hex += hexDigits[digest[i] & 0xF];
    }
    return hex;
}

std::string Sha256::hexOf(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finishHex();
}

std::optional<std::string> Sha256::hexOfFile(const std::filesystem::path& file,
                                             const CancelToken& cancel) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    Sha256 sha;
    std::vector<char> buffer(fileReadSize);
    while (true) {
        cancel.throwIfCancelled();
        const auto got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any data arrived; the retry passes the
            // cancellation check again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // End of file. An empty file therefore yields the digest of no bytes, not an empty
        // optional.
        if (got == 0) break;
        // A read may fill only part of the buffer, so just the bytes received are fed.
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return sha.finishHex();
}

}  // namespace drav::platform
