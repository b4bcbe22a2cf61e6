#pragma once

#include <filesystem>
#include <string>

#include "platform/LoginItem.h"

namespace drav::platform {

// An XDG autostart entry "app.dravik.drav.desktop" in the autostart folder of $XDG_CONFIG_HOME
// (else ~/.config) whose Exec is this program, quoted, and whose TryExec is the program, so the
// desktop skips it once the program is uninstalled. A program inside a build tree is never
// registered: the entry would break as soon as the tree is rebuilt or removed. An entry of ours
// under the name earlier versions used ("drav.desktop") takes the new name the first time the
// item is used, or goes when the new one is already there.
class XdgLoginItem : public LoginItem {
public:
    // Our desktop entries are named after the AppStream id; earlier versions used the command's
    // name.
    static constexpr const char* entryName = "app.dravik.drav.desktop";
    static constexpr const char* oldEntryName = "drav.desktop";

    // This program, as /proc/self/exe names it.
    XdgLoginItem();
    // `program` empty: this program's path is unknown.
    explicit XdgLoginItem(std::filesystem::path program);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    const std::filesystem::path& entryFile() const { return entryFile_; }

    // The Exec value that starts `program`, quoted and escaped for a desktop entry file.
    static std::string execLine(const std::filesystem::path& program);
    // The TryExec value for `program`: its path as the file's string escapes write it.
    static std::string tryExecLine(const std::filesystem::path& program);
    // True when a folder holding the program, or one above it, holds a CMake cache.
    static bool isInBuildTree(const std::filesystem::path& program);

private:
    std::string entryText() const;
    void adoptOldEntry() const;

    std::filesystem::path program_;
    std::filesystem::path entryFile_;
};

}  // namespace drav::platform
