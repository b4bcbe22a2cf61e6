#pragma once

#include <string>

namespace drav {

class SettingsStore;

// How tips and the idle nudge name the record hotkey: "FN" in Fn mode, else the combination
// recorded under tessikRecordAlternative (read afresh each time), else a general phrase.
std::string hotkeyDisplayName(const SettingsStore& settings);

}  // namespace drav
