#pragma once

#include <filesystem>
#include <string>

namespace drav {

// The desktop entry that makes this program the handler of dravik:// URLs (sign-in callbacks).
// An installed program has one beside it (<prefix>/share/applications/app.dravik.drav.desktop for
// <prefix>/bin/drav) where desktops read entries. A program in a build tree has none, nor has one
// installed under a prefix desktops do not read, so it writes its own: "app.dravik.drav.desktop"
// in $XDG_DATA_HOME/applications (else ~/.local/share/applications), Exec this program quoted with
// the URL as its argument, registered with xdg-mime as the default. A per-user "drav.desktop" an
// earlier version wrote goes, and the new entry becomes the default in its place.
class DesktopEntry {
public:
    explicit DesktopEntry(std::filesystem::path program);

    // A program without an installed entry writes the per-user one when it differs from what is
    // there and registers it. An installed program writes nothing; it removes a per-user entry a
    // build-tree program left, which would hide the installed one (same name, NoDisplay) and
    // start that other program. Failures are logged.
    void install() const;

    std::filesystem::path file() const;
    std::string text() const;

    // The entry installed with `program` where desktops find it; empty when there is none.
    static std::filesystem::path installedFile(const std::filesystem::path& program);

private:
    void writeUserEntry() const;
    void registerAsDefault() const;
    // Removes the per-user entry at `path` when we wrote it; true when it was removed.
    bool removeOurEntry(const std::filesystem::path& path) const;

    std::filesystem::path program_;
};

}  // namespace drav
