#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drav::platform {

class CancelToken;

// SHA-256, fed in pieces; digests are 64 lower-case hexadecimal characters.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far; the object takes no more input afterwards.
    std::string finishHex();

    static std::string hexOf(std::string_view bytes);
    // Reads the file in 1 MiB pieces, checking `cancel` between them (throws CancelledError).
    // None when the file cannot be opened or read.
    static std::optional<std::string> hexOfFile(const std::filesystem::path& file,
                                                const CancelToken& cancel);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace drav::platform
