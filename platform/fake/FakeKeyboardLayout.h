#pragma once

#include <map>

#include "platform/KeyboardLayout.h"

namespace drav::platform {

// A US layout for the letter, digit and punctuation keys, changeable per key; setNoLayout()
// stands for a system without an ASCII-capable layout.
class FakeKeyboardLayout : public KeyboardLayout {
public:
    FakeKeyboardLayout();

    std::optional<std::string> textOfKey(std::uint16_t keyCode) const override;

    void setText(std::uint16_t keyCode, std::optional<std::string> text);
    void setNoLayout(bool none) { noLayout_ = none; }

private:
    std::map<std::uint16_t, std::optional<std::string>> texts_;
    bool noLayout_ = false;
};

}  // namespace drav::platform
