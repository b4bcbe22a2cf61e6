#pragma once

#include <functional>

namespace drav {

// The toolkit ends the process with exit(1) from inside the event loop when the X display goes
// away (the session ended, the server stopped). The static destructors that exit() runs would
// then race the threads still using those objects. Once armed, such an exit saves what the
// program holds on the spot and ends the process at once with status 1, running nothing else.
class ExitGuard {
public:
    // `save` runs when an exit() that is not main's own return happens on the main thread. On
    // another thread the main thread's state is in use and nothing is saved: `onOtherThread`
    // runs (it must be thread-safe) and the process ends.
    // Arm on the main thread. An exit() there saves before any static destructor runs. For an
    // exit() on another thread, arming again (once the program has set up more) replaces both
    // and keeps the guard ahead of the destructors of what was set up in between.
    static void arm(std::function<void()> save, std::function<void()> onOtherThread);
    // The program is returning from main: exit() goes its usual way.
    static void disarm();
};

}  // namespace drav
