#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace drav::test {

// A private X server for a test: Xvfb on a display number it picks itself, stopped at the end.
class XvfbServer {
public:
    // Whether Xvfb can be run at all; tests skip without it.
    static bool isInstalled();

    // Starts the server with one screen of `screen` ("640x480x24": width, height, depth) and
    // waits until it accepts clients; throws std::runtime_error otherwise.
    explicit XvfbServer(const std::string& screen = "640x480x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& displayName() const { return displayName_; }
    // Ends the server now, as a crash would.
    void stop();

private:
    pid_t pid_ = -1;
    std::string displayName_;
};

// Whether a program of that name is on the PATH.
bool programExists(const std::string& name);

// Runs a program (looked up on the PATH) with its output discarded and returns its exit status;
// -1 when it could not be started or did not end normally.
int runProgram(const std::vector<std::string>& arguments);

}  // namespace drav::test
