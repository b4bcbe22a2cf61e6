#pragma once

#include <string>
#include <vector>

#include "speech/PipelinePreset.h"

namespace drav {

// What the settings pane shows, worked out without Qt.
enum class SettingsCard {
    header,
    hotkey,
    preset,
    localModel,
    keySource,
    permissions,
    window,
    contact
};
// The column top to bottom: the local-model card only while the preset is local.
std::vector<SettingsCard> settingsColumn(PipelinePreset preset);

enum class HotkeyRow { modePicker, fnStatus, shortcut, shortcutHint, gestureText };
// The hotkey card's rows: the Fn status, or the shortcut recorder with its hint.
std::vector<HotkeyRow> hotkeyRows(bool useFnHotkey);

// One preset tile's texts; the footnote is empty for the cloud presets.
struct PresetTile {
    std::string emoji;
    std::string title;
    std::string caption;
    std::string footnote;
};
PresetTile presetTile(PipelinePreset preset);

}  // namespace drav
