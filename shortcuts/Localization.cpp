/*
 * Finds interface texts by scanning a small constant table and hands each caller a string of its
 * own, with no file or changeable state involved.
 */
#include "shortcuts/Localization.h"

#include <utility>

namespace drav::GlobalShortcuts {

std::string localized(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> texts[] = {
        {"record_shortcut", "Задать сочетание"},
        {"press_shortcut", "Нажмите клавиши"},
        {"keyboard_shortcut_used_by_menu_item", "Это сочетание уже занято пунктом меню «%@»."},
        {"keyboard_shortcut_used_by_system", "Это сочетание занято системой."},
        {"keyboard_shortcuts_can_be_changed",
         "Системные сочетания можно переназначить в настройках клавиатуры."},
        {"ok", "ОК"},
        {"force_use_shortcut", "Всё равно использовать"},
        {"keyboard_shortcut_disallowed",
         "Сочетание с одной клавишей Option система не примет. Добавьте Command или Control."},
        {"space_key", "пробел"},
    };
    // Names are compared exactly, case included, and the first match ends the scan: "ok" is held
    // against five other names before the sixth row returns its text.
    for (const auto& [name, text] : texts)
        if (name == key) return std::string(text);
    return std::string(key);
}

}  // namespace drav::GlobalShortcuts
