#pragma once

#include <filesystem>
#include <string>

namespace drav {

// The desktop entry that makes this program the handler of dravik:// URLs (sign-in callbacks):
// "drav.desktop" in $XDG_DATA_HOME/applications (else ~/.local/share/applications), Exec this
// program quoted with the URL as its argument, registered with xdg-mime as the default.
class DesktopEntry {
public:
    explicit DesktopEntry(std::filesystem::path program);

    // Writes the entry when it differs from what is there and registers it; failures are logged.
    void install() const;

    std::filesystem::path file() const;
    std::string text() const;

private:
    std::filesystem::path program_;
};

}  // namespace drav
