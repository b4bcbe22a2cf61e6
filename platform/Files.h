#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/AppError.h"

namespace drav::platform {

// A file operation that the system refused. Full disks and missing permissions get kinds of their
// own so callers can tell them apart; `code` keeps the errno value.
class FileError : public AppError {
public:
    enum class Operation { read, write, move, create };
    enum class Kind {
        notFound,
        alreadyExists,
        permissionDenied,
        diskFull,
        notRegularFile,  // a folder, a pipe, a device: refused before anything is read
        tooLarge,        // beyond the caller's cap: refused before anything is read
        other
    };

    FileError(Operation operation, std::filesystem::path path, int code);
    // The kind of an errno value.
    static Kind kindOf(int code);
    FileError(Operation operation, std::filesystem::path path, Kind kind);
    std::string description() const override;

    Operation operation;
    Kind kind;
    std::filesystem::path path;
    int code;  // 0 for notRegularFile and tooLarge
};

// Recordings, tokens and other files only the user may read.
inline constexpr mode_t privateFileMode = 0600;
inline constexpr mode_t regularFileMode = 0644;

// No JSON file of ours comes near this; anything larger is not ours to parse.
inline constexpr std::uintmax_t maxJsonFileBytes = 16 * 1024 * 1024;

// The whole content of a regular file (a symbolic link is followed) of at most `maxBytes`.
// A folder, a pipe, a device or a larger file is refused before a byte is read, and opening
// never waits for a writer, so nothing at the path can hang or exhaust the caller.
std::string readFile(const std::filesystem::path& path,
                     std::uintmax_t maxBytes = std::numeric_limits<std::uintmax_t>::max());

// Replaces the file with `contents` so that a crash or a failed write leaves either the old or the
// new content, never a mix: a temp file in the same folder is written, flushed to disk and renamed
// over the target, then the folder is flushed. On failure the old file is untouched and the temp
// file is gone. The file gets exactly `mode`.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode = regularFileMode);

// Moves a file, replacing any file at `to`; its content is flushed to disk first, so a file written
// without a flush is durable once moved. Across file systems it copies (through a temp file
// beside `to`, flushed to disk and renamed into place) and only then removes the original, so a
// failure at any step leaves the original where it was.
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an empty file with mode 0600; fails with alreadyExists when anything is at `path`
// (a symbolic link included), so nobody can make us write into a file they prepared.
void createPrivateFile(const std::filesystem::path& path);

// Copies a regular file of at most `maxBytes` into a new file at `to` (mode 0600, nothing may be
// there). The source is refused like readFile refuses it and is only read.
void copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::uintmax_t maxBytes);

// Makes `folder` (0700) when it is missing and checks that it is a real folder of this user (no
// link) that nobody else may enter; one of ours that others may enter is narrowed, never widened.
// In a shared folder such as /tmp someone else may have made it first. Returns why it cannot be
// used; empty when it can.
std::string claimPrivateFolder(const std::filesystem::path& folder);

// A fresh folder only the user may enter (0700) inside `parent`, removed with everything in it
// at the end of the scope.
class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const std::filesystem::path& parent);
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Takes the group's and others' permissions from a regular file at `path` (a symbolic link is
// followed), whatever the umask was when it was created. Nothing happens when there is no file;
// another kind of file is refused with FileError.
void restrictToOwner(const std::filesystem::path& path);

// Moves an unusable file out of the way as "<name><suffix>-<UTC time to the microsecond>" (a
// counter is added should that name be taken), so no earlier copy is overwritten, and keeps only
// the newest `keep` such copies of the file. Returns the new path; throws FileError when the move
// fails.
std::filesystem::path setAside(const std::filesystem::path& path, std::string_view suffix,
                               std::size_t keep);

// Removes the temp files an interrupted writeFileAtomically(path, ...) left behind that are older
// than `age`: a younger one may belong to a writer still at work.
void removeStaleTempFiles(const std::filesystem::path& path, std::chrono::seconds age);

}  // namespace drav::platform
