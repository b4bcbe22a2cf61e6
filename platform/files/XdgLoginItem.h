#pragma once

#include <filesystem>
#include <string>

#include "platform/LoginItem.h"

namespace drav::platform {

// An XDG autostart entry "drav.desktop" in the autostart folder of $XDG_CONFIG_HOME (else
// ~/.config) whose Exec is this program, quoted. A program inside a build tree is never
// registered: the entry would break as soon as the tree is rebuilt or removed.
class XdgLoginItem : public LoginItem {
public:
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
    // True when a folder holding the program, or one above it, holds a CMake cache.
    static bool isInBuildTree(const std::filesystem::path& program);

private:
    std::string entryText() const;

    std::filesystem::path program_;
    std::filesystem::path entryFile_;
};

}  // namespace drav::platform
