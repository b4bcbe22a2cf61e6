#include <malloc.h>
#include <signal.h>

#include <cstdlib>

#include "app/TessikApp.h"

// Runs before the OpenMP runtime linked into the program starts and reads its wait policy:
// whisper.cpp's threads then wait for each other without spinning. The user's own setting wins.
__attribute__((constructor(101))) static void askForPassiveOpenMpWaiting() {
    setenv("OMP_WAIT_POLICY", "passive", 0);
}

int main(int argc, char** argv) {
    // A peer that goes away (the X server, a local client, a host) must end a write with an
    // error, not end the program.
    signal(SIGPIPE, SIG_IGN);
    // Fixed malloc thresholds: one large buffer freed would otherwise raise them for good, and
    // freed memory would then stay with the process, growing with every dictation. Two arenas
    // are plenty for a main thread and a few workers.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);
    return drav::TessikApp::main(argc, argv);
}
