#pragma once

#include <vector>

#include "platform/KeyEventPoster.h"

namespace drav::test {

// What the text injector posts for a paste: V down and up with the command flag.
inline const std::vector<platform::KeyEventPoster::KeyEvent> pasteKeystroke = {
    {platform::KeyEventPoster::keyCodeV, true, platform::KeyEventPoster::commandFlag},
    {platform::KeyEventPoster::keyCodeV, false, platform::KeyEventPoster::commandFlag}};

}  // namespace drav::test
