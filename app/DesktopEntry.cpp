#include "app/DesktopEntry.h"

#include <cstdlib>

#include "base/AppError.h"
#include "base/Log.h"
#include "platform/Launcher.h"
#include "platform/Platform.h"
#include "platform/Files.h"
#include "platform/files/XdgLoginItem.h"

namespace drav {

DesktopEntry::DesktopEntry(std::filesystem::path program) : program_(std::move(program)) {}

std::filesystem::path DesktopEntry::file() const {
    std::filesystem::path home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        home = data;
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        home = std::filesystem::path(user) / ".local/share";
    }
    return home / "applications" / "drav.desktop";
}

std::string DesktopEntry::text() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Dravik\n"
           "Exec=" +
           platform::XdgLoginItem::execLine(program_) +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/dravik;\n";
}

void DesktopEntry::install() const {
    const auto path = file();
    if (path.is_relative()) return;  // no home to install into
    try {
        std::error_code missing;
        if (std::filesystem::exists(path, missing) && platform::readFile(path) == text()) return;
        std::filesystem::create_directories(path.parent_path());
        platform::writeFileAtomically(path, text());
    } catch (const AppError& error) {
        platform::log().error("DesktopEntry: " + error.description());
        return;
    } catch (const std::filesystem::filesystem_error& error) {
        platform::log().error(std::string("DesktopEntry: ") + error.what());
        return;
    }
    std::string error;
    if (!platform::launchDetached({"xdg-mime", "default", "drav.desktop", "x-scheme-handler/dravik"},
                                  &error))
        platform::log().error("DesktopEntry: " + error);
}

}  // namespace drav
