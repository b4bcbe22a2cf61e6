#pragma once

#include <string>

namespace drav {

// What a start of `drav` is asked to do, read from its arguments before anything else starts: the
// help and the version are answered without a window and without reaching the running instance.
struct CommandLine {
    enum class Action {
        start,   // run, or hand `url` (possibly empty) to the instance already running
        hotkey,  // hand a compositor binding's key press or release to the running instance
        help,
        version,
        invalid,  // `error` says why; exit status 2
    };

    Action action = Action::start;
    std::string url;                      // start: a dravik:// URL or any other argument given
    const char* hotkeyMessage = nullptr;  // hotkey: the instance channel's word
    std::string error;                    // invalid

    static CommandLine parse(int argc, const char* const* argv);
    // The text --help prints.
    static std::string usage();
    // The line --version prints.
    static std::string versionLine();
};

}  // namespace drav
