#pragma once

#include <string>

namespace drav {

// One tip card of the HUD. Equal cards compare equal field by field: the HUD animates only when
// the card really changes.
struct NudgeContent {
    std::string icon;  // a symbol image name, such as "hand.tap" or "sparkles"
    std::string title;
    std::string body;
    std::string hotkey;  // the record hotkey's label that the body mentions

    bool operator==(const NudgeContent&) const = default;
};

}  // namespace drav
