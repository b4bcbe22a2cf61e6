/*
 * Turns a binding's argument into a word of the instance channel and sends it, reporting the
 * outcome as an exit status.
 */
#include "platform/HotkeyHandOver.h"

#include <cstdio>
#include <string>

#include "platform/InstanceChannel.h"

namespace drav::platform {

const char* HotkeyHandOver::messageOf(std::string_view argument) {
    if (argument == pressArgument) return InstanceChannel::hotkeyPressMessage;
    if (argument == releaseArgument) return InstanceChannel::hotkeyReleaseMessage;
    return nullptr;
}

int HotkeyHandOver::run(const char* program, const char* message) {
    std::string error;
    const auto folder = InstanceChannel::folder(&error);
    // Zero patience means a single connection attempt; `error` holds the reason from whichever of
    // the two calls failed.
    if (folder && InstanceChannel::send(*folder, message, &error, std::chrono::milliseconds(0)))
        return 0;
    std::fprintf(stderr, "%s: the hotkey needs the running program: %s\n", program, error.c_str());
    return 1;
}

}  // namespace drav::platform
