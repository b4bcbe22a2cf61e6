/*
 * Derives the application's folders from three root paths and creates its own ones on demand.
 * Getters for these go through privateFolder, which makes a missing folder and passes an existing
 * one to narrowOnce. The recordings folder in the temp root is claimed separately and falls back
 * to the data folder. The mutex guards the set of checked folders and the log flag, which the
 * const getters change.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

// Unset, empty and relative values all come back as an empty path, which the callers take as a
// sign to use their next choice.
std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::filesystem::path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME"); !home.empty()) return home;
    // The strings of `entry` point into this buffer, so it must live until pw_dir has been copied
    // into the returned path.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::filesystem::path withFallback(std::filesystem::path value,
                                   const std::filesystem::path& fallback) {
    return value.empty() ? fallback : value;
}

std::string octal(mode_t mode) {
    // The mask drops the file type bits, so 040755 prints as "0755"; four digits and the
    // terminator fit.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

Paths::Paths(Roots roots) : roots_(std::move(roots)) {}

std::filesystem::path Paths::privateFolder(const std::filesystem::path& path) const {
    std::error_code ignored;
    // Missing parents get the default mode, only the last folder gets 0700. If this fails, the
    // mkdir below fails too.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (::mkdir(path.c_str(), 0700) != 0 && errno == EEXIST) narrowOnce(path);
    return path;
}

// History, tokens and recordings live in these folders: nobody else may even list them.
void Paths::narrowOnce(const std::filesystem::path& folder) const {
    {
        std::lock_guard lock(mutex_);
        // The path is recorded before the check, so later calls skip it even if narrowing fails.
        if (!checked_.insert(folder).second) return;
    }
    struct stat info {};
    // lstat does not follow symbolic links, so a link is left alone, as is a folder of another
    // user or one already closed to others.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_mode & 077) == 0 || info.st_uid != ::geteuid())
        return;
    // Only bits are taken away: a folder the user made read-only stays read-only for us too.
    const mode_t narrowedMode = info.st_mode & 0700;
    // 0755 becomes 0700, and 0555 becomes 0500.
    const bool narrowed = ::chmod(folder.c_str(), narrowedMode) == 0;
    // Saved at once, because the calls that follow may overwrite errno.
    const int code = errno;
    // log() aborts when no platform is installed, while Paths itself works without one.
    if (!Platform::isInstalled()) return;
    if (narrowed) {
        log().info("Paths: " + folder.string() + " was open to others (mode " +
                   octal(info.st_mode) + "); narrowed to " + octal(narrowedMode));
    } else {
        log().error("Paths: cannot narrow " + folder.string() + " to " + octal(narrowedMode) +
                    ": error " + std::to_string(code));
    }
}

Paths::Roots Paths::rootsFromEnvironment() {
    return {
        withFallback(absoluteFromEnvironment("XDG_DATA_HOME"), homeDirectory() / ".local/share"),
        withFallback(absoluteFromEnvironment("XDG_CONFIG_HOME"), homeDirectory() / ".config"),
        withFallback(absoluteFromEnvironment("TMPDIR"), "/tmp"),
    };
}

std::filesystem::path Paths::dataDirectory() const {
    return privateFolder(roots_.dataHome / "Drav");
}

std::filesystem::path Paths::audioDirectory() const {
    // Going through dataDirectory gives "Drav" itself mode 0700; created as a mere parent it would
    // get the default mode.
    return privateFolder(dataDirectory() / "audio");
}

std::filesystem::path Paths::modelsDirectory() const {
    return privateFolder(dataDirectory() / "models");
}

std::filesystem::path Paths::previousApplicationDirectory() const {
    return roots_.dataHome / "Tessik";
}

std::filesystem::path Paths::configDirectory() const {
    return privateFolder(roots_.configHome / "Drav");
}

std::filesystem::path Paths::userDefaultsFile() const {
    return configDirectory() / "defaults.json";
}

std::filesystem::path Paths::temporaryDirectory() const {
    return roots_.temp;
}

std::filesystem::path Paths::recordingsDirectory() const {
    const auto shared = roots_.temp / ("drav-recordings-" + std::to_string(::geteuid()));
    // Empty means the folder is ours to use; otherwise this is the reason for the refusal.
    const std::string refused = claimPrivateFolder(shared);
    if (refused.empty()) return shared;
    bool firstTime = false;
    {
        std::lock_guard lock(mutex_);
        // exchange returns the old value, so just one caller sees false here, even when several
        // threads arrive together.
        firstTime = !std::exchange(recordingsRefusalLogged_, true);
    }
    if (firstTime && Platform::isInstalled())
        log().error("Paths: " + repairUtf8(refused) + "; recordings go to the data folder");
    return privateFolder(dataDirectory() / "recordings");
}

}  // namespace drav::platform
