/*
 * Names the record hotkey for display; Fn mode wins even when a combination is recorded, which is
 * then not looked up.
 */
#include "core/HotkeyDisplayName.h"

#include "core/SettingsStore.h"
#include "shortcuts/Name.h"

namespace drav {

std::string hotkeyDisplayName(const SettingsStore& settings) {
    if (settings.useFnHotkey().get()) return "FN";
    if (const auto shortcut = GlobalShortcuts::tessikRecordAlternative().shortcut())
        return shortcut->description();
    return "горячую клавишу записи";
}

}  // namespace drav
