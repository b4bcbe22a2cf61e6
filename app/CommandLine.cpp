/*
 * Sorts a start's arguments into one action and builds the texts that the help and version options
 * print. Parsing looks at the arguments alone, prints nothing and starts nothing, so the caller
 * has to act on the returned value. Just one argument is accepted, and a mistake comes back as an
 * invalid action with its message.
 */
#include "app/CommandLine.h"

#include "app/BundleInfo.h"
#include "platform/HotkeyHandOver.h"

namespace drav {

using platform::HotkeyHandOver;

CommandLine CommandLine::parse(int argc, const char* const* argv) {
    CommandLine line;
    // No argument, or an empty argv, keeps the defaults: action start with an empty url.
    if (argc < 2) return line;
    const std::string first = argv[1];
    // Tested before the options, so "--help --version" is invalid too; the message names the
    // second argument, "--version".
    if (argc > 2) {
        line.action = Action::invalid;
        line.error = "unexpected argument '" + std::string(argv[2]) + "'";
    } else if (first == "--help" || first == "-h") {
        line.action = Action::help;
    } else if (first == "--version") {
        line.action = Action::version;
    } else if (const char* message = HotkeyHandOver::messageOf(first)) {
        line.action = Action::hotkey;
        // The pointer is kept without copying its text, so messageOf must return text that
        // outlives the local string it was given.
        line.hotkeyMessage = message;
    } else if (first.starts_with("-")) {
        line.action = Action::invalid;
        line.error = "unknown option '" + first + "'";
    } else {
        line.url = first;
    }
    return line;
}

std::string CommandLine::usage() {
    return "Usage: drav [dravik://...]\n"
           "       drav --press | --release\n"
           "       drav --help | --version\n"
           "\n"
           "Voice dictation: hold the hotkey, speak, release it, and the text is pasted into the\n"
           "focused program. One instance runs per user: a second start brings its window\n"
           "forward, or hands it the dravik:// link, and ends.\n"
           "\n"
           "  dravik://...        a link from a sign-in page, for the running program\n"
           "  --press, --release  the hotkey's press and release, from compositor key bindings\n"
           "                      (sway); " +
           std::string(HotkeyHandOver::programName) +
           " with the same argument does it\n"
           "                      without starting the program\n"
           "  --help              print this help\n"
           "  --version           print the version\n"
           "\n"
           "Environment:\n"
           "  DRAV_FN_KEY         the X keysym name of the key that stands in for FN\n"
           "                      (default Control_R)\n"
           "  DRAV_MIC_FILE       an audio file recorded instead of the microphone\n"
           "  DRAV_UPDATE_FEED    the appcast read for updates\n"
           "  DRAV_WEB_HOST, DRAV_SPEECH_HOST, DRAV_OPENROUTER_HOST, DRAV_YANDEX_OAUTH_HOST\n"
           "                      the outside hosts, each replaceable with an origin such as\n"
           "                      http://127.0.0.1:8080\n";
}

std::string CommandLine::versionLine() {
    const auto info = BundleInfo::main();
    // Version "1.4.0" with build "7" gives "drav 1.4.0 (build 7)"; an unstamped build gives "drav
    // unknown (build unknown)".
    return "drav " + info.version() + " (build " + info.build() + ")\n";
}

}  // namespace drav
