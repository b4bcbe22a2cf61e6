/*
 * Translates modifier sets by walking constant tables and collecting the partner of each bit
 * found. One table serves both Carbon directions and the glyphs, so a row added there changes all
 * three and its position sets the glyph order. The view layer's set has a table of its own.
 */
#include "shortcuts/Modifiers.h"

namespace drav::GlobalShortcuts {
namespace {

using Flag = platform::LocalEvent::ModifierFlag;

struct ModifierRow {
    std::int64_t carbon;
    ModifierFlags flag;
    const char* glyph;
};

// In glyph order.
constexpr ModifierRow modifierRows[] = {
    {CarbonModifier::controlKey, Flag::control, "\u2303"},
    {CarbonModifier::optionKey, Flag::option, "\u2325"},
    {CarbonModifier::shiftKey, Flag::shift, "\u21E7"},
    {CarbonModifier::cmdKey, Flag::command, "\u2318"},
    {CarbonModifier::function, Flag::function, "\U0001F310\uFE0E"},
};

}  // namespace

// 0x300 matches the shift and cmd rows and gives Flag::shift | Flag::command. 0x400 (alphaLock)
// has no row, so 0x500 gives Flag::command alone.
ModifierFlags carbonToCocoaModifiers(std::int64_t carbonModifiers) {
    ModifierFlags flags = 0;
    for (const auto& row : modifierRows)
        if (carbonModifiers & row.carbon) flags |= row.flag;
    return flags;
}

std::int64_t cocoaToCarbonModifiers(ModifierFlags flags) {
    std::int64_t carbon = 0;
    for (const auto& row : modifierRows)
        if (flags & row.flag) carbon |= row.carbon;
    return carbon;
}

// Needs its own table because Caps Lock and Numeric Pad have a counterpart here but no row in
// modifierRows.
EventModifiers toEventModifiers(ModifierFlags flags) {
    const std::pair<ModifierFlags, EventModifiers> table[] = {
        {Flag::capsLock, EventModifier::capsLock}, {Flag::command, EventModifier::command},
        {Flag::control, EventModifier::control},   {Flag::numericPad, EventModifier::numericPad},
        {Flag::option, EventModifier::option},     {Flag::shift, EventModifier::shift},
        {Flag::function, EventModifier::function},
    };
    EventModifiers modifiers = 0;
    for (const auto& [flag, modifier] : table)
        if (flags & flag) modifiers |= modifier;
    return modifiers;
}

// Row order, not bit order, decides the text: Command with Shift gives "⇧⌘".
std::string modifierGlyphs(ModifierFlags flags) {
    std::string glyphs;
    for (const auto& row : modifierRows)
        if (flags & row.flag) glyphs += row.glyph;
    return glyphs;
}

}  // namespace drav::GlobalShortcuts
