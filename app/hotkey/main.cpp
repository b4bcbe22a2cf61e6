// The hand-over the compositor's key bindings run on the hotkey's press and release: it passes the
// word to the running program and ends, without loading the program's libraries.
#include <cstdio>

#include "platform/HotkeyHandOver.h"

int main(int argc, char** argv) {
    using drav::platform::HotkeyHandOver;
    const char* message = argc == 2 ? HotkeyHandOver::messageOf(argv[1]) : nullptr;
    if (!message) {
        std::fprintf(stderr, "usage: %s %s | %s\n", argv[0], HotkeyHandOver::pressArgument,
                     HotkeyHandOver::releaseArgument);
        return 2;
    }
    return HotkeyHandOver::run(argv[0], message);
}
