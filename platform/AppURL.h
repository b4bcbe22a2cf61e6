#pragma once

#include <string>
#include <string_view>

namespace drav::platform {

// A URL handed to the program (a start with a URL argument, or one passed on by a later start)
// is posted on the notification center under this name, with the URL under "url".
inline constexpr const char* openURLNotification = "DravikOpenURL";

// Whether a handed-over URL is taken: scheme "dravik", at most 8 KiB, valid UTF-8, no control
// characters.
bool isAcceptableAppURL(std::string_view url);
// The URL without its query and fragment, which may carry codes and tokens: for log lines.
std::string urlForLog(std::string_view url);

}  // namespace drav::platform
