#pragma once

#include <memory>
#include <string>

#include "platform/KeyboardLayout.h"

struct xkb_context;
struct xkb_keymap;

namespace drav::platform {

// Key caps from an xkb keymap, taken in its first ASCII-capable group (so a Russian layout next to
// a US one still labels letters in Latin). Without a display the keymap is compiled from rule
// names; empty names take xkbcommon's defaults and the XKB_DEFAULT_* variables.
class XkbKeyboardLayout : public KeyboardLayout {
public:
    struct Names {
        std::string rules;
        std::string model;
        std::string layout;  // "us", "us,ru"
        std::string variant;
        std::string options;
    };

    explicit XkbKeyboardLayout(const Names& names = {});
    ~XkbKeyboardLayout() override;

    // None for every key when the keymap could not be compiled.
    std::optional<std::string> textOfKey(std::uint16_t keyCode) const override;
    bool hasKeymap() const { return keymap_ != nullptr; }

private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    unsigned group_ = 0;
};

}  // namespace drav::platform
