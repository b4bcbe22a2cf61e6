#include "app/DesktopEntry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/AppError.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Launcher.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/files/XdgLoginItem.h"

namespace drav {
namespace {

using platform::XdgLoginItem;
constexpr const char* entryName = XdgLoginItem::entryName;

// The entry's text with its Exec line left out: what every per-user entry we write shares,
// whichever program wrote it.
std::string withoutExecLine(const std::string& text) {
    std::string rest;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The end lies past the newline, so a dropped line takes its newline along:
        // "A\nExec=x\nB\n" becomes "A\nB\n". A last line without a newline ends at the text's end,
        // which also stops the loop.
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, 5, "Exec=") != 0) rest.append(text, start, end - start);
        start = end;
    }
    return rest;
}

// Debian's xdg-open outside a desktop session takes Exec's first word for the program, quotes and
// all: a path that needs no quotes goes without them.
std::string execProgram(const std::filesystem::path& program) {
    const std::string text = program.string();
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-/._+").find(c) != std::string_view::npos;
    });
    // The empty check is needed because all_of is true for an empty string. "/opt/drav/bin/drav"
    // is returned as it is, while a path with a space goes through execLine.
    return plain && !text.empty() ? text : platform::XdgLoginItem::execLine(program);
}

// Whether desktops and xdg-open find entries under `share`: the user's data folder, or one of
// $XDG_DATA_DIRS (else /usr/local/share and /usr/share).
bool desktopsReadEntriesFrom(const std::filesystem::path& share) {
    std::vector<std::filesystem::path> folders{platform::Paths::rootsFromEnvironment().dataHome};
    // An empty XDG_DATA_DIRS counts as unset. Relative folders in the list are skipped.
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    for (const auto folder :
         platform::splitAt(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':'))
        if (folder.starts_with('/')) folders.emplace_back(folder);
    for (const auto& folder : folders) {
        std::error_code error;
        // Compares the folders themselves, not their spelling, so a symlink or a trailing slash
        // still matches. A folder that does not exist sets the error and yields false, and the
        // search goes on.
        if (std::filesystem::equivalent(folder, share, error)) return true;
    }
    return false;
}

}  // namespace

DesktopEntry::DesktopEntry(std::filesystem::path program) : program_(std::move(program)) {}

std::filesystem::path DesktopEntry::file() const {
    std::filesystem::path home;
    // A relative XDG_DATA_HOME is ignored in favour of HOME. With neither usable, home stays empty
    // and the result is a relative path, which install() takes as the sign to do nothing.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        home = data;
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        home = std::filesystem::path(user) / ".local/share";
    }
    return home / "applications" / entryName;
}

std::string DesktopEntry::text() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Dravik\n"
           "Exec=" +
           execProgram(program_) +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/dravik;\n";
}

std::filesystem::path DesktopEntry::installedFile(const std::filesystem::path& program) {
    const auto bin = program.parent_path();
    // The layout has to be <prefix>/bin: /usr/bin/drav looks in /usr/share/applications, while
    // /home/me/build/drav has no installed entry.
    if (bin.filename() != "bin") return {};
    const auto share = bin.parent_path() / "share";
    auto entry = share / "applications" / entryName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry, error)) return {};
    return desktopsReadEntriesFrom(share) ? entry : std::filesystem::path();
}

void DesktopEntry::install() const {
    if (file().is_relative()) return;  // no home to install into
    // Runs in both cases, since the old name may be left over whichever entry is used now.
    const bool renamed = removeOurEntry(file().parent_path() / XdgLoginItem::oldEntryName);
    if (installedFile(program_).empty()) {
        writeUserEntry();
    } else {
        // The Exec line is left out of the comparison, so this also removes an entry that starts a
        // different copy of the program.
        removeOurEntry(file());
        // The user's default still names the entry just removed: the installed one takes over.
        if (renamed) registerAsDefault();
    }
}

void DesktopEntry::writeUserEntry() const {
    const auto path = file();
    try {
        std::error_code missing;
        // Returning here also skips the registration, so a start with an unchanged entry leaves
        // the user's current choice of handler alone. A moved program changes the Exec line, and
        // so writes and registers again.
        if (std::filesystem::exists(path, missing) && platform::readFile(path) == text()) return;
        // A new user may have no applications folder yet. This call throws filesystem_error, hence
        // the second handler below.
        std::filesystem::create_directories(path.parent_path());
        platform::writeFileAtomically(path, text());
    } catch (const AppError& error) {
        platform::log().error("DesktopEntry: " + error.description());
        return;
    } catch (const std::filesystem::filesystem_error& error) {
        platform::log().error(std::string("DesktopEntry: ") + error.what());
        return;
    }
    registerAsDefault();
}

void DesktopEntry::registerAsDefault() const {
    std::string error;
    // xdg-mime takes the entry's file name, not its path, so the entry must already be in a folder
    // desktops search when this runs.
    if (!platform::launchDetached({"xdg-mime", "default", entryName, "x-scheme-handler/dravik"},
                                  &error))
        platform::log().error("DesktopEntry: " + error);
}

bool DesktopEntry::removeOurEntry(const std::filesystem::path& path) const {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return false;
    try {
        // A user's own entry of that name stays: only the one a build-tree program wrote goes.
        if (withoutExecLine(platform::readFile(path)) != withoutExecLine(text())) return false;
    } catch (const AppError& error) {
        platform::log().error("DesktopEntry: " + error.description());
        return false;
    }
    // ENOENT means the file vanished after the existence check; the aim is met, so it counts as
    // removed and returns true.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        platform::log().error("DesktopEntry: could not remove " + path.string() + ": " +
                              std::strerror(errno));
        return false;
    }
    platform::log().info("DesktopEntry: removed " + path.string() +
                         ", left by a build-tree program or an earlier version");
    return true;
}

}  // namespace drav
