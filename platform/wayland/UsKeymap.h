#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drav::platform {

// Key symbols as a US keyboard gives them, for names that must not change with the user's layout
// (shortcut triggers, the FN stand-in's key name). Key codes are evdev codes.

// The symbol of the key without Shift; none for codes the keymap leaves empty.
std::optional<std::uint32_t> usKeysymOfEvdevCode(std::uint16_t evdevCode);
// The key that gives the named symbol ("Control_R", "F13") without or with Shift, among the
// ordinary key codes; none for an unknown name or a symbol no such key gives.
std::optional<std::uint16_t> evdevCodeOfUsKeysymName(const std::string& name);

}  // namespace drav::platform
