/*
 * Checks the plain functions that decide what the settings column contains: the cards for a
 * preset, the hotkey rows for a mode and the texts of a preset tile. They return values, so no
 * widget or platform is needed.
 */
#include <gtest/gtest.h>

#include "ui/panes/SettingsColumn.h"

namespace drav {
namespace {

using Card = SettingsCard;

TEST(SettingsColumn, TheLocalModelCardSitsAfterThePresetsOnlyForTheLocalPreset) {
    const std::vector<Card> withLocal = {Card::header,     Card::hotkey,    Card::preset,
                                         Card::localModel, Card::keySource, Card::permissions,
                                         Card::window,     Card::contact};
    const std::vector<Card> withoutLocal = {Card::header,    Card::hotkey,      Card::preset,
                                            Card::keySource, Card::permissions, Card::window,
                                            Card::contact};
    // Running through all presets means that one added to the list later is expected to have no
    // local model card until this test says otherwise. Whole vectors are compared, so a card in
    // the wrong place fails just as a missing one does.
    for (PipelinePreset preset : allPipelinePresets) {
        SCOPED_TRACE(std::string(rawValue(preset)));
        EXPECT_EQ(settingsColumn(preset),
                  preset == PipelinePreset::local ? withLocal : withoutLocal);
    }
}

TEST(SettingsColumn, FnModeShowsItsStatusAndCustomModeTheRecorderWithItsHint) {
    // True stands for the Fn mode. The mode picker stays first and the gesture text last in both
    // modes; only the rows between them change.
    EXPECT_EQ(hotkeyRows(true), (std::vector<HotkeyRow>{HotkeyRow::modePicker, HotkeyRow::fnStatus,
                                                        HotkeyRow::gestureText}));
    EXPECT_EQ(hotkeyRows(false),
              (std::vector<HotkeyRow>{HotkeyRow::modePicker, HotkeyRow::shortcut,
                                      HotkeyRow::shortcutHint, HotkeyRow::gestureText}));
}

TEST(SettingsColumn, OnlyTheLocalTileHasAFootnote) {
    for (PipelinePreset preset : allPipelinePresets) {
        SCOPED_TRACE(std::string(rawValue(preset)));
        const auto tile = presetTile(preset);
        EXPECT_FALSE(tile.title.empty());
        // Works both ways: the local tile must have a footnote and every other tile must have
        // none.
        EXPECT_EQ(tile.footnote.empty(), preset != PipelinePreset::local);
    }
    EXPECT_EQ(presetTile(PipelinePreset::fast).emoji, "\U0001F680");
    EXPECT_EQ(presetTile(PipelinePreset::local).footnote,
              "Без траты токенов, без интернета, полностью конфиденциально");
}

}  // namespace
}  // namespace drav
