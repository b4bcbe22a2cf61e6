#pragma once

namespace drav {

// The program: one instance per user (a later start hands over "reopen" or its URL and ends),
// Qt on X11, the desktop platform, the delegate's launch, then the event loop until a quit.
// SIGTERM, SIGINT and SIGHUP quit without asking, once the dictation in progress is kept; a lost
// X display ends it with status 1 after the same.
struct TessikApp {
    static int main(int argc, char** argv);
};

}  // namespace drav
