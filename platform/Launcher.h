#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace drav::platform {

// Starts a program (looked up on the PATH) with these arguments, without a shell, and does not
// wait for it; a thread of its own collects it when it ends and then calls `onExit` there with
// its exit status (128 + the signal's number when a signal ended it). False, with `error` set,
// when it could not be started; `onExit` is then never called.
bool launchDetached(const std::vector<std::string>& arguments, std::string* error = nullptr,
                    std::function<void(int exitStatus)> onExit = {});

// Whether `url` may be passed to a URL opener as one argument: a scheme followed by ":", no
// leading "-" (which a program would read as an option), no control characters or spaces.
bool isOpenableURL(std::string_view url);

}  // namespace drav::platform
