#include <malloc.h>

#include "app/TessikApp.h"

int main(int argc, char** argv) {
    // Fixed malloc thresholds: one large buffer freed would otherwise raise them for good, and
    // freed memory would then stay with the process, growing with every dictation. Two arenas
    // are plenty for a main thread and a few workers.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 2);
    return drav::TessikApp::main(argc, argv);
}
