/*
 * Decides from plain values which cards and hotkey rows the settings show and which texts a
 * preset's tile carries, without touching a widget.
 */
#include "ui/panes/SettingsColumn.h"

namespace drav {

std::vector<SettingsCard> settingsColumn(PipelinePreset preset) {
    std::vector<SettingsCard> column{SettingsCard::header, SettingsCard::hotkey,
                                     SettingsCard::preset};
    // Added between the two blocks so that it lands right after the preset card: eight cards for
    // the local preset, seven for the others.
    if (preset == PipelinePreset::local) column.push_back(SettingsCard::localModel);
    column.insert(column.end(), {SettingsCard::keySource, SettingsCard::permissions,
                                 SettingsCard::window, SettingsCard::contact});
    return column;
}

std::vector<HotkeyRow> hotkeyRows(bool useFnHotkey) {
    if (useFnHotkey) return {HotkeyRow::modePicker, HotkeyRow::fnStatus, HotkeyRow::gestureText};
    return {HotkeyRow::modePicker, HotkeyRow::shortcut, HotkeyRow::shortcutHint,
            HotkeyRow::gestureText};
}

PresetTile presetTile(PipelinePreset preset) {
    switch (preset) {
        case PipelinePreset::fast:
            return {"\U0001F680", "Быстрая", "Самая быстрая модель на данный момент", ""};
        case PipelinePreset::cheap:
            return {"\U0001F4B0", "Эконом", "STT + дешёвый cleanup, два запроса", ""};
        case PipelinePreset::precise:
            return {"\U0001F3AF", "Точная", "Топ качество распознавания", ""};
        case PipelinePreset::local:
            return {"\U0001F512", "Локально", "whisper.cpp на устройстве, без интернета",
                    "Без траты токенов, без интернета, полностью конфиденциально"};
    }
    // A value the switch doesn't list gets a tile with four empty texts.
    return {};
}

}  // namespace drav
