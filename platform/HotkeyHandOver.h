#pragma once

#include <string_view>

namespace drav::platform {

// A compositor binding's key press or release, handed to the running instance: the bindings run
// the small hand-over program (or `drav` itself) with one of these arguments, which passes the
// word over the instance channel and ends. Plain C++ on purpose: the hand-over program links
// nothing else, so the key costs a process start, not a program start.
struct HotkeyHandOver {
    // The hand-over program, installed beside `drav` (the build names its target the same).
    static constexpr const char* programName = "drav-hotkey";
    static constexpr const char* pressArgument = "--press";
    static constexpr const char* releaseArgument = "--release";

    // The instance channel's word for a binding's argument; none for any other argument.
    static const char* messageOf(std::string_view argument);
    // Hands the word over at once (the key is already down: a program that is not running cannot
    // start in time for it). The exit status: 0 when the running instance took it, else 1 with
    // the reason on stderr, in the words of `program`.
    static int run(const char* program, const char* message);
};

}  // namespace drav::platform
