#include "app/TessikApp.h"

int main(int argc, char** argv) { return drav::TessikApp::main(argc, argv); }
