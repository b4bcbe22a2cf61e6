#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/AppError.h"

namespace drav::platform {

// A file operation that the system refused. Full disks and missing permissions get kinds of their
// own so callers can tell them apart; `code` keeps the errno value.
class FileError : public AppError {
public:
    enum class Operation { read, write, move, create };
    enum class Kind { notFound, alreadyExists, permissionDenied, diskFull, other };

    FileError(Operation operation, std::filesystem::path path, int code);
    std::string description() const override;

    Operation operation;
    Kind kind;
    std::filesystem::path path;
    int code;
};

// Recordings, tokens and other files only the user may read.
inline constexpr mode_t privateFileMode = 0600;
inline constexpr mode_t regularFileMode = 0644;

// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

// Replaces the file with `contents` so that a crash or a failed write leaves either the old or the
// new content, never a mix: a temp file in the same folder is written, flushed to disk and renamed
// over the target, then the folder is flushed. On failure the old file is untouched and the temp
// file is gone. The file gets exactly `mode`.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode = regularFileMode);

// Moves a file, replacing any file at `to`. Across file systems it copies (through a temp file
// beside `to`, flushed to disk and renamed into place) and only then removes the original, so a
// failure at any step leaves the original where it was.
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file with mode 0600; fails with alreadyExists when anything is at `path`
// (a symbolic link included), so nobody can make us write into a file they prepared.
void createPrivateFile(const std::filesystem::path& path);

}  // namespace drav::platform
