/*
 * Translates Qt key codes, Qt modifier sets and X11 state masks into the key codes, special keys
 * and flag bits a LocalEvent carries. Keys go through constant hash tables built on first use,
 * with function keys computed by offset, while modifiers are translated bit by bit. The functions
 * are independent of each other: the caller asks for each part of an event separately and chooses
 * the modifier function that fits where its state came from.
 */
#include "platform/qt/QtKeyTable.h"

#include <Qt>
#include <unordered_map>

namespace drav::platform {
namespace {

using Special = LocalEvent::SpecialKey;

// Several Qt keys may share a code: Shift+Tab arrives as Key_Backtab although the Tab key was
// pressed, so both give 48. The codes name key positions while most Qt keys name characters, so
// the result is exact only for a US layout. Should a Qt key be listed twice, the map silently
// keeps one entry.
const std::unordered_map<int, std::uint16_t>& macKeys() {
    static const std::unordered_map<int, std::uint16_t> table{
        {Qt::Key_A, 0},         {Qt::Key_S, 1},          {Qt::Key_D, 2},
        {Qt::Key_F, 3},         {Qt::Key_H, 4},          {Qt::Key_G, 5},
        {Qt::Key_Z, 6},         {Qt::Key_X, 7},          {Qt::Key_C, 8},
        {Qt::Key_V, 9},         {Qt::Key_B, 11},         {Qt::Key_Q, 12},
        {Qt::Key_W, 13},        {Qt::Key_E, 14},         {Qt::Key_R, 15},
        {Qt::Key_Y, 16},        {Qt::Key_T, 17},         {Qt::Key_1, 18},
        {Qt::Key_2, 19},        {Qt::Key_3, 20},         {Qt::Key_4, 21},
        {Qt::Key_6, 22},        {Qt::Key_5, 23},         {Qt::Key_Equal, 24},
        {Qt::Key_9, 25},        {Qt::Key_7, 26},         {Qt::Key_Minus, 27},
        {Qt::Key_8, 28},        {Qt::Key_0, 29},         {Qt::Key_BracketRight, 30},
        {Qt::Key_O, 31},        {Qt::Key_U, 32},         {Qt::Key_BracketLeft, 33},
        {Qt::Key_I, 34},        {Qt::Key_P, 35},         {Qt::Key_Return, 36},
        {Qt::Key_L, 37},        {Qt::Key_J, 38},         {Qt::Key_Apostrophe, 39},
        {Qt::Key_K, 40},        {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42},
        {Qt::Key_Comma, 43},    {Qt::Key_Slash, 44},     {Qt::Key_N, 45},
        {Qt::Key_M, 46},        {Qt::Key_Period, 47},    {Qt::Key_Tab, 48},
        {Qt::Key_Backtab, 48},  {Qt::Key_Space, 49},     {Qt::Key_QuoteLeft, 50},
        {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53},   {Qt::Key_Enter, 76},
        {Qt::Key_F1, 122},      {Qt::Key_F2, 120},       {Qt::Key_F3, 99},
        {Qt::Key_F4, 118},      {Qt::Key_F5, 96},        {Qt::Key_F6, 97},
        {Qt::Key_F7, 98},       {Qt::Key_F8, 100},       {Qt::Key_F9, 101},
        {Qt::Key_F10, 109},     {Qt::Key_F11, 103},      {Qt::Key_F12, 111},
        {Qt::Key_F13, 105},     {Qt::Key_F14, 107},      {Qt::Key_F15, 113},
        {Qt::Key_F16, 106},     {Qt::Key_F17, 64},       {Qt::Key_F18, 79},
        {Qt::Key_F19, 80},      {Qt::Key_F20, 90},       {Qt::Key_Help, 114},
        {Qt::Key_Home, 115},    {Qt::Key_PageUp, 116},   {Qt::Key_Delete, 117},
        {Qt::Key_End, 119},     {Qt::Key_PageDown, 121}, {Qt::Key_Left, 123},
        {Qt::Key_Right, 124},   {Qt::Key_Down, 125},     {Qt::Key_Up, 126},
        {Qt::Key_Meta, 55},     {Qt::Key_Super_L, 55},   {Qt::Key_Super_R, 54},
        {Qt::Key_Shift, 56},    {Qt::Key_CapsLock, 57},  {Qt::Key_Alt, 58},
        {Qt::Key_Control, 59},  {Qt::Key_AltGr, 61},
    };
    return table;
}

// The function keys are left out because specialKeyOfQtKey computes them. Backspace is the
// deleteKey here and Delete the deleteForward, following the Mac names.
const std::unordered_map<int, char32_t>& specialKeys() {
    static const std::unordered_map<int, char32_t> table{
        {Qt::Key_Enter, Special::enter},
        {Qt::Key_Return, Special::carriageReturn},
        {Qt::Key_Tab, Special::tab},
        {Qt::Key_Backtab, Special::backTab},
        {Qt::Key_Backspace, Special::deleteKey},
        {Qt::Key_Delete, Special::deleteForward},
        {Qt::Key_Up, Special::upArrow},
        {Qt::Key_Down, Special::downArrow},
        {Qt::Key_Left, Special::leftArrow},
        {Qt::Key_Right, Special::rightArrow},
        {Qt::Key_Insert, Special::insert},
        {Qt::Key_Home, Special::home},
        {Qt::Key_End, Special::end},
        {Qt::Key_PageUp, Special::pageUp},
        {Qt::Key_PageDown, Special::pageDown},
        {Qt::Key_Print, Special::printScreen},
        {Qt::Key_ScrollLock, Special::scrollLock},
        {Qt::Key_Pause, Special::pause},
        {Qt::Key_SysReq, Special::sysReq},
        {Qt::Key_Menu, Special::menu},
        {Qt::Key_Clear, Special::clearLine},
        {Qt::Key_Help, Special::help},
    };
    return table;
}

}  // namespace

// Code 0 is a real answer (Key_A), so callers must test the optional and not the number.
// Key_Insert, for one, has no code here although it has a special key.
std::optional<std::uint16_t> macKeyOfQtKey(int qtKey) {
    const auto found = macKeys().find(qtKey);
    if (found == macKeys().end()) return std::nullopt;
    return found->second;
}

std::optional<char32_t> specialKeyOfQtKey(int qtKey) {
    // Relies on both ranges being contiguous and in the same order: Key_F5 gives Special::f1 + 4.
    // The range reaches F35 while macKeys ends at F20, so F21 has a special key but no key code.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return static_cast<char32_t>(Special::f1 + (qtKey - Qt::Key_F1));
    const auto found = specialKeys().find(qtKey);
    if (found == specialKeys().end()) return std::nullopt;
    return found->second;
}

// Num Lock counts as a modifier although neither flag function below has a bit for it; without it
// here its press would be reported as an ordinary key down.
bool isModifierKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// Bits without a counterpart, such as Mod2Mask (0x10) and the mouse button bits, are dropped. A
// state of 0x15 therefore gives shift and control only. The keypad has no bit here, so a caller
// must add numericPad from elsewhere.
std::uint64_t modifierFlagsOfX11State(unsigned state) {
    // ShiftMask, LockMask, ControlMask, Mod1Mask (Alt), Mod4Mask (Super).
    std::uint64_t flags = 0;
    if (state & 0x01) flags |= LocalEvent::shift;
    if (state & 0x02) flags |= LocalEvent::capsLock;
    if (state & 0x04) flags |= LocalEvent::control;
    if (state & 0x08) flags |= LocalEvent::option;
    if (state & 0x40) flags |= LocalEvent::command;
    return flags;
}

// Qt's modifiers carry no Caps Lock state, so this result never has capsLock, unlike the X11 one.
std::uint64_t modifierFlagsOfQtModifiers(int modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= LocalEvent::shift;
    if (modifiers & Qt::ControlModifier) flags |= LocalEvent::control;
    if (modifiers & Qt::AltModifier) flags |= LocalEvent::option;
    if (modifiers & Qt::MetaModifier) flags |= LocalEvent::command;
    if (modifiers & Qt::KeypadModifier) flags |= LocalEvent::numericPad;
    return flags;
}

}  // namespace drav::platform
