/*
 * Gives access to the built-in whisper.cpp, if there is one, and turns its log pieces into whole
 * lines of the program's log.
 */
#include "speech/WhisperLibrary.h"

#include <string>

#include "base/Log.h"
#include "platform/Platform.h"
#include "base/Text.h"

namespace drav {

#ifdef DRAV_HAVE_WHISPER
std::shared_ptr<WhisperLibrary> makeWhisperCppLibrary();
#endif

// The static is created on the first call and shared by all later callers.
std::shared_ptr<WhisperLibrary> installedWhisperLibrary() {
#ifdef DRAV_HAVE_WHISPER
    static const std::shared_ptr<WhisperLibrary> library = makeWhisperCppLibrary();
    return library;
#else
    return nullptr;
#endif
}

void writeWhisperLibraryLog(WhisperLibrary::LogLevel level, std::string_view text) {
    using Level = WhisperLibrary::LogLevel;
    struct Pending {
        std::string text;
        Level level = Level::info;
    };
    thread_local Pending pending;

    // The first piece of a line sets its level: an error "a" followed by a continuation "b\n" is
    // logged as the error "ab".
    if (pending.text.empty() && level != Level::continuation) pending.level = level;
    pending.text.append(text);
    std::string::size_type end;
    while ((end = pending.text.find('\n')) != std::string::npos) {
        std::string line = pending.text.substr(0, end);
        pending.text.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that arrives before the platform has a log is dropped, not kept for later.
        if (pending.level != Level::debug && !line.empty() && platform::Platform::isInstalled() &&
            platform::Platform::current().log) {
            line = "whisper.cpp: " + platform::repairUtf8(line);
            if (pending.level == Level::error)
                platform::log().error(line);
            else
                platform::log().info(line);
        }
    }
}

}  // namespace drav
