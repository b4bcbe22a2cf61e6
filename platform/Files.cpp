/*
 * Wraps POSIX file calls so that a refusal surfaces as a FileError built from errno, or from a
 * kind of its own when the code itself refuses the file. Replacing content goes through
 * TempFileBeside: write beside the target, flush, rename, flush the folder; both atomic writes and
 * moves across file systems end in its commit(). Bounded reading is shared too: openRegularFile
 * vets the file and readChunks enforces the cap while reading, for readFile and copyRegularFile
 * alike. Copies set aside and stale temp files are later found again by their name patterns alone,
 * so the code that makes a name and the code that looks for it must change together.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace drav::platform {

// Folds errno values into the kinds callers act on. EFBIG, a file size limit, counts as diskFull
// like an exhausted quota; a value not listed becomes other, and its number survives in
// FileError::code.
FileError::Kind FileError::kindOf(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return FileError::Kind::notFound;
        case EEXIST:
            return FileError::Kind::alreadyExists;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileError::Kind::permissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileError::Kind::diskFull;
        default:
            return FileError::Kind::other;
    }
}

namespace {

// Owns a file descriptor; close() reports the error that a deferred write may surface there.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    // Leaves -1 in the source, so exactly one object closes the descriptor.
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Returns 0 or the errno value of the failed close.
    int close() {
        // Forgets the number before closing. Even a failed close may have released it, and a
        // second close from the destructor could hit a descriptor that another thread has just
        // been given.
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Repeats an open that a signal interrupted and keeps the descriptor from leaking into child
// processes. On failure it returns a negative value with errno still set for the caller.
int retryingOpen(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Returns 0 or the errno value of the failed write.
int writeAll(int fd, std::string_view bytes) {
    // One write may take only part of the data: if 4 of 10 bytes go through, the view shrinks to
    // the remaining 6 and the loop goes on.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// A bare name such as "a.json" has an empty parent path, which cannot be opened as a folder; "."
// stands for it.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// Makes a rename in the folder durable. File systems that cannot flush a folder say EINVAL;
// nothing more can be done there.
void syncFolder(const std::filesystem::path& folder, FileError::Operation operation,
                const std::filesystem::path& reported) {
    FileDescriptor fd(retryingOpen(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.isOpen()) throw FileError(operation, reported, errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL) throw FileError(operation, reported, errno);
}

// A temp file beside the target, removed again unless commit() renamed it into place.
class TempFileBeside {
public:
    // For "/d/a.json" the pattern is "/d/.a.json.tmp-XXXXXX", whose X's mkostemp replaces in path_
    // itself. Being in the target's folder keeps the later rename within one file system.
    // removeStaleTempFiles recognises leftovers by this very pattern.
    TempFileBeside(const std::filesystem::path& target, FileError::Operation operation)
        : target_(target),
          operation_(operation),
          path_((folderOf(target) / ("." + target.filename().string() + ".tmp-XXXXXX")).string()),
          fd_(::mkostemp(path_.data(), O_CLOEXEC)) {
        if (!fd_.isOpen()) {
            path_.clear();
            fail(errno);
        }
    }
    ~TempFileBeside() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFileBeside(const TempFileBeside&) = delete;
    TempFileBeside& operator=(const TempFileBeside&) = delete;

    int fd() const { return fd_.get(); }
    // Errors name the target, not the temp file, whose name the caller never learns.
    [[noreturn]] void fail(int code) const { throw FileError(operation_, target_, code); }
    void check(int code) const {
        if (code != 0) fail(code);
    }

    // Flushes the content to disk, renames it over the target and flushes the folder.
    void commit() {
        // The order matters: were the rename to reach the disk before the content, a power loss
        // could leave an empty or partial file under the target's name. The close is checked
        // before the rename because a delayed write error may appear only there.
        if (::fsync(fd_.get()) != 0) fail(errno);
        check(fd_.close());
        if (::rename(path_.c_str(), target_.c_str()) != 0) fail(errno);
        // The temp name no longer exists, so the destructor must not try to unlink it, even if the
        // folder flush below throws.
        path_.clear();
        syncFolder(folderOf(target_), operation_, target_);
    }

private:
    std::filesystem::path target_;
    FileError::Operation operation_;
    std::string path_;  // empty once there is nothing to clean up
    // Must stay declared after path_: members are initialised in declaration order, and mkostemp
    // needs the finished pattern.
    FileDescriptor fd_;
};

// Carries over content and permission bits, but not owner or times. Errors on the reading side
// name `from`, those on the writing side name `to`. The original is not removed here; moveFile
// does that once this has returned.
void copyAcrossFileSystems(const std::filesystem::path& from, const std::filesystem::path& to) {
    FileDescriptor source(retryingOpen(from.c_str(), O_RDONLY));
    if (!source.isOpen()) throw FileError(FileError::Operation::move, from, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) throw FileError(FileError::Operation::move, from, errno);

    TempFileBeside copy(to, FileError::Operation::move);
    // mkostemp creates the file as 0600, so the source's mode is set explicitly. The mask drops
    // the file type bits and keeps the permissions with setuid, setgid and sticky.
    if (::fchmod(copy.fd(), info.st_mode & 07777) != 0) copy.fail(errno);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(FileError::Operation::move, from, errno);
        }
        if (count == 0) break;
        copy.check(writeAll(copy.fd(), {buffer.data(), static_cast<std::size_t>(count)}));
    }
    copy.commit();
}

}  // namespace

// Inside the initialisers `code` is the parameter, so kindOf can use it although the member of
// that name is set last.
FileError::FileError(Operation operation, std::filesystem::path path, int code)
    : operation(operation), kind(kindOf(code)), path(std::move(path)), code(code) {}

// For refusals decided here rather than by the system, which have no errno value.
FileError::FileError(Operation operation, std::filesystem::path path, Kind kind)
    : operation(operation), kind(kind), path(std::move(path)), code(0) {}

// Joins two halves: the operation with the path, then the reason. Every kind but other returns
// from the second switch; other falls through to the line that prints the errno number.
std::string FileError::description() const {
    std::string text;
    switch (operation) {
        case Operation::read:
            text = "Не удалось прочитать файл «";
            break;
        case Operation::write:
            text = "Не удалось записать файл «";
            break;
        case Operation::move:
            text = "Не удалось переместить файл «";
            break;
        case Operation::create:
            text = "Не удалось создать файл «";
            break;
    }
    text += path.string() + "»: ";
    switch (kind) {
        case Kind::notFound:
            return text + "файл или папка не найдены";
        case Kind::alreadyExists:
            return text + "файл уже существует";
        case Kind::permissionDenied:
            // A read-only file system shares its kind with missing permissions, so only the kept
            // errno value can tell the two texts apart.
            return text + (code == EROFS ? "файловая система только для чтения" : "нет доступа");
        case Kind::diskFull:
            return text + "недостаточно места на диске";
        case Kind::notRegularFile:
            return text + "это не обычный файл";
        case Kind::tooLarge:
            return text + "файл слишком большой";
        case Kind::other:
            break;
    }
    return text + "системная ошибка " + std::to_string(code);
}

namespace {

// Opens a regular file of at most `maxBytes` for reading; see readFile.
FileDescriptor openRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                               struct stat& info) {
    const auto refuse = [&](FileError::Kind kind) {
        return FileError(FileError::Operation::read, path, kind);
    };
    // Look before opening: a device is never opened at all.
    if (::stat(path.c_str(), &info) != 0) throw FileError(FileError::Operation::read, path, errno);
    if (!S_ISREG(info.st_mode)) throw refuse(FileError::Kind::notRegularFile);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw refuse(FileError::Kind::tooLarge);

    // Should a pipe have taken the file's place meanwhile, opening it does not wait for a writer.
    FileDescriptor fd(retryingOpen(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!fd.isOpen()) throw FileError(FileError::Operation::read, path, errno);
    // Checks again on the open descriptor, because the path may have come to name another file
    // since the first look. From here on `info` describes the file that is really read, and
    // readFile takes its size from it.
    if (::fstat(fd.get(), &info) != 0) throw FileError(FileError::Operation::read, path, errno);
    if (!S_ISREG(info.st_mode)) throw refuse(FileError::Kind::notRegularFile);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw refuse(FileError::Kind::tooLarge);
    return fd;
}

// Reads the whole file in chunks; false once more than `maxBytes` came (the file grew).
template <class Sink>
bool readChunks(const FileDescriptor& fd, const std::filesystem::path& path,
                std::uintmax_t maxBytes, Sink sink) {
    std::vector<char> buffer(64 * 1024);
    std::uintmax_t total = 0;
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError(FileError::Operation::read, path, errno);
        }
        if (count == 0) return true;
        // Counts a chunk before passing it on. With a cap of 100000, a first chunk of 65536 bytes
        // reaches the sink, while a second makes 131072 and ends the read undelivered. The sink
        // may thus hold a partial result when this returns false.
        total += static_cast<std::uintmax_t>(count);
        if (total > maxBytes) return false;
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
}

}  // namespace

std::string readFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    struct stat info {};
    const FileDescriptor fd = openRegularFile(path, maxBytes, info);
    std::string contents;
    // Only a hint: the file may have grown or shrunk since, and the string ends up as long as what
    // was read.
    contents.reserve(static_cast<std::size_t>(info.st_size));
    if (!readChunks(fd, path, maxBytes, [&](std::string_view chunk) { contents += chunk; }))
        throw FileError(FileError::Operation::read, path, FileError::Kind::tooLarge);
    return contents;
}

void copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::uintmax_t maxBytes) {
    struct stat info {};
    // The source is opened and vetted before the target is created, so a refused source leaves
    // nothing at `to`.
    const FileDescriptor source = openRegularFile(from, maxBytes, info);
    // With O_EXCL anything already at `to`, a link or the source itself included, fails with
    // EEXIST instead of being overwritten.
    FileDescriptor target(
        retryingOpen(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, privateFileMode));
    if (!target.isOpen()) throw FileError(FileError::Operation::create, to, errno);
    const bool whole = readChunks(source, from, maxBytes, [&](std::string_view chunk) {
        if (const int code = writeAll(target.get(), chunk))
            throw FileError(FileError::Operation::write, to, code);
    });
    if (!whole) throw FileError(FileError::Operation::read, from, FileError::Kind::tooLarge);
    if (const int code = target.close()) throw FileError(FileError::Operation::write, to, code);
}

std::string claimPrivateFolder(const std::filesystem::path& folder) {
    // Creates first and inspects afterwards, so there is no gap between a check and the creation.
    // EEXIST is no error yet: the checks below decide whether what is there will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + folder.string() + ": " + std::strerror(errno);
    struct stat info {};
    // lstat does not follow links, so a link to a folder fails the S_ISDIR test, whoever owns the
    // folder behind it.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return folder.string() + " is not a private folder of this user";
    // Masking only takes bits away: 0755 becomes 0700, and 0550 becomes 0500 without gaining the
    // owner's write bit. A folder already closed to others is not touched.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), info.st_mode & 0700) != 0)
        return "cannot make " + folder.string() + " private: " + std::strerror(errno);
    return {};
}

PrivateTempFolder::PrivateTempFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "drav-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 and writes its final name into `pattern`, which is
    // why path_ is set only afterwards.
    if (!::mkdtemp(pattern.data())) throw FileError(FileError::Operation::create, parent, errno);
    path_ = pattern;
}

PrivateTempFolder::~PrivateTempFolder() {
    // The overload with an error code is needed because a destructor must not throw; what cannot
    // be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         mode_t mode) {
    TempFileBeside temp(path, FileError::Operation::write);
    // Unlike a mode given to open, fchmod is not cut by the umask, so the file gets exactly
    // `mode`. From here to commit() a throw unwinds `temp`, which deletes the temp file.
    if (::fchmod(temp.fd(), mode) != 0) temp.fail(errno);
    temp.check(writeAll(temp.fd(), contents));
    temp.commit();
}

// Puts a regular file's content on disk, so a rename of it cannot leave an empty file after a
// power loss. Anything that is not a regular file we can open is left as it is.
void syncFileContent(const std::filesystem::path& path) {
    // Renaming a link moves the link itself, so its target needs no flush and O_NOFOLLOW skips it.
    // O_NONBLOCK keeps a pipe from blocking the open. Read access is enough for fsync.
    FileDescriptor fd(retryingOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen()) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        throw FileError(FileError::Operation::move, path, errno);
}

void moveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    syncFileContent(from);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        syncFolder(folderOf(to), FileError::Operation::move, to);
        return;
    }
    // EXDEV, two different file systems, is the one failure that copying can get round; the others
    // are reported as they are.
    if (errno != EXDEV) throw FileError(FileError::Operation::move, from, errno);
    copyAcrossFileSystems(from, to);
    if (::unlink(from.c_str()) != 0) {
        // Keep one file, not two: the original stays and the copy goes.
        const int code = errno;
        ::unlink(to.c_str());
        throw FileError(FileError::Operation::move, from, code);
    }
}

void createPrivateFile(const std::filesystem::path& path) {
    FileDescriptor fd(
        retryingOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, privateFileMode));
    if (!fd.isOpen()) throw FileError(FileError::Operation::create, path, errno);
    // The umask may have taken bits away; the owner still needs to read and write.
    if (::fchmod(fd.get(), privateFileMode) != 0) {
        // Saved first, because the unlink may overwrite errno.
        const int code = errno;
        ::unlink(path.c_str());
        throw FileError(FileError::Operation::create, path, code);
    }
    if (const int code = fd.close()) throw FileError(FileError::Operation::create, path, code);
}

void restrictToOwner(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // A file that does not exist has nothing to restrict. Other failures, such as an
        // unreadable parent folder, are still reported.
        if (errno == ENOENT) return;
        throw FileError(FileError::Operation::write, path, errno);
    }
    if (!S_ISREG(info.st_mode))
        throw FileError(FileError::Operation::write, path, FileError::Kind::notRegularFile);
    // The mode is changed only when group or others hold a bit: 0644 becomes 0600, while 0600 and
    // 0400 return here.
    if ((info.st_mode & 077) == 0) return;
    if (::chmod(path.c_str(), info.st_mode & 0700) != 0)
        throw FileError(FileError::Operation::write, path, errno);
}

namespace {

// "20261212T211708.123456Z": sorts in time order as text, and two copies made within one second
// still get names of their own.
std::string utcTimeStamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char seconds[32];
    std::strftime(seconds, sizeof seconds, "%Y%m%dT%H%M%S", &utc);
    char text[64];
    // Zero padding keeps text order equal to time order: 5000 ns gives "000005", which sorts
    // before "000012".
    std::snprintf(text, sizeof text, "%s.%06ldZ", seconds, now.tv_nsec / 1000);
    return text;
}

bool somethingAt(const std::filesystem::path& path) {
    struct stat info {};
    // lstat makes a dangling link count as something, since a rename onto that name would replace
    // it.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The regular files named `prefix` or `prefix` + "-..." in `folder`, in name order.
std::vector<std::filesystem::path> filesNamedLike(const std::filesystem::path& folder,
                                                  const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The error-code overloads turn an unreadable folder into an empty or shorter list instead of
    // an exception.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        // The "-" keeps longer suffixes apart: for the prefix "a.json.bad", "a.json.bad-2026..."
        // matches and "a.json.badly" does not.
        if (name != prefix && name.rfind(prefix + "-", 0) != 0) continue;
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            found.push_back(it->path());
    }
    // A folder lists its entries in no particular order, and setAside relies on the oldest coming
    // first. The bare name sorts before the stamped ones and so counts as the oldest.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::filesystem::path setAside(const std::filesystem::path& path, std::string_view suffix,
                               std::size_t keep) {
    // For "a.json" and ".bad" the name is "a.json.bad-20261212T211708.123456Z"; if that is taken,
    // "-2" is added, then "-3" and so on.
    const std::string base = path.string() + std::string(suffix);
    const std::string stamped = base + "-" + utcTimeStamp();
    std::filesystem::path aside = stamped;
    for (int counter = 2; somethingAt(aside); ++counter)
        aside = stamped + "-" + std::to_string(counter);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        throw FileError(FileError::Operation::move, path, errno);

    const auto copies =
        filesNamedLike(folderOf(path), path.filename().string() + std::string(suffix));
    // Adding `keep` to i avoids a subtraction that would wrap below zero: 5 copies with keep 3
    // lose the first 2, and 2 copies lose none. With keep 0 even the copy just made is deleted. A
    // failed unlink is ignored, as the move itself has succeeded.
    for (std::size_t i = 0; i + keep < copies.size(); ++i) ::unlink(copies[i].c_str());
    return aside;
}

// Matches the names TempFileBeside makes, so leftovers of an interrupted moveFile across file
// systems to `path` are removed as well.
void removeStaleTempFiles(const std::filesystem::path& path, std::chrono::seconds age) {
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(age.count());
    std::error_code error;
    for (std::filesystem::directory_iterator it(folderOf(path), error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        // mkostemp's six characters follow the prefix.
        if (name.size() != prefix.size() + 6 || name.rfind(prefix, 0) != 0) continue;
        struct stat info {};
        // The comparison is strict: at time 1000 with an age of 60, a file last changed at 940
        // stays and one from 939 goes. Links and folders with a matching name are left alone.
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_mtime < cutoff)
            ::unlink(it->path().c_str());
    }
}

}  // namespace drav::platform
