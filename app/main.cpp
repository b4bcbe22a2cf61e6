#include <cstdlib>

#include "app/TessikApp.h"

// Runs before the OpenMP runtime linked into the program starts and reads its wait policy:
// whisper.cpp's threads then wait for each other without spinning. The user's own setting wins.
__attribute__((constructor(101))) static void askForPassiveOpenMpWaiting() {
    setenv("OMP_WAIT_POLICY", "passive", 0);
}

int main(int argc, char** argv) { return drav::TessikApp::main(argc, argv); }
