#pragma once

namespace drav {

// The program: one instance per user (a later start hands over "reopen" or its URL and ends),
// Qt on X11, the desktop platform, the delegate's launch, then the event loop until a quit.
// SIGTERM, SIGINT and SIGHUP quit without asking.
struct TessikApp {
    static int main(int argc, char** argv);
};

}  // namespace drav
