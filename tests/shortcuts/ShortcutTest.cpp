/*
 * Pins the observable behaviour of shortcut values: how they are built from key codes, flags,
 * events or JSON, and how they are turned into labels, menu text and view shortcuts. The tests
 * that need key characters create a FakePlatform first, and its keyboard layout then answers the
 * lookups until the test ends. The remaining tests are pure conversions and need no platform. The
 * last test checks the named keys and the special-key table against each other, since labels and
 * menu text depend on both.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "base/Json.h"
#include "platform/fake/FakePlatform.h"
#include "shortcuts/Key.h"
#include "shortcuts/Shortcut.h"
#include "shortcuts/SpecialKey.h"

namespace drav::GlobalShortcuts {
namespace {

using platform::LocalEvent;
namespace Carbon = CarbonModifier;

// The full set of modifiers a constructed Shortcut keeps. Caps Lock (alphaLock) is left out on
// purpose, because construction strips it.
constexpr std::int64_t allFive =
    Carbon::controlKey | Carbon::optionKey | Carbon::shiftKey | Carbon::cmdKey | Carbon::function;

TEST(Shortcut, DescriptionIsGlyphsInControlOptionShiftCommandFunctionOrderThenTheKeyLabel) {
    platform::FakePlatform fake;
    struct Case {
        std::int64_t keyCode;
        std::int64_t modifiers;
        const char* text;
    };
    const Case cases[] = {
        {122, 0, "F1"},
        {96, 0, "F5"},
        {36, allFive, "\u2303\u2325\u21E7\u2318\U0001F310\uFE0E\u21A9"},
        // Glyph order does not follow the order of the bits.
        {1, Carbon::cmdKey | Carbon::shiftKey, "\u21E7\u2318S"},
        {49, Carbon::controlKey | Carbon::optionKey, "\u2303\u2325Пробел"},
        {0, Carbon::function | Carbon::controlKey, "\u2303\U0001F310\uFE0EA"},
        {91, 0, "8\u20E3"},
        {114, Carbon::cmdKey, "\u2318?\u20DD"},
        // A key the layout gives no character.
        {52, Carbon::cmdKey, "\u2318\uFFFD"},
        // Beyond 16 bits: no layout lookup at all.
        {70000, 0, "\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyCode << " / " << c.modifiers);
        EXPECT_EQ(Shortcut(c.keyCode, c.modifiers).description(), c.text);
    }
}

// The same Shortcut object is asked again after each layout change, so a label cached inside it
// would fail here. The layout's text is upper-cased, and U+FFFD stands in when there is no layout
// or when the text is not one character: "ss" is two, while e plus a combining accent counts as
// one.
TEST(Shortcut, DescriptionFollowsTheLayoutOfTheMomentAndNeedsExactlyOneCharacter) {
    platform::FakePlatform fake;
    const Shortcut shortcut(Key::letterS.rawValue, Carbon::cmdKey);
    EXPECT_EQ(shortcut.description(), "\u2318S");
    fake.keyboardLayout().setText(1, "ы");
    EXPECT_EQ(shortcut.description(), "\u2318Ы");
    fake.keyboardLayout().setText(1, "ss");
    EXPECT_EQ(shortcut.description(), "\u2318\uFFFD");
    fake.keyboardLayout().setText(1, "e\u0301");  // one character of two code points
    EXPECT_EQ(shortcut.description(), "\u2318E\u0301");
    fake.keyboardLayout().setNoLayout(true);
    EXPECT_EQ(shortcut.description(), "\u2318\uFFFD");
}

TEST(Shortcut, ConstructionKeepsOnlyTheFiveModifiersWhileDecodingKeepsWhatWasStored) {
    // 0x500 is Command (0x100) plus Caps Lock (0x400). Construction drops the second bit, but
    // decoding the same number, 1280, keeps both, so the two values compare unequal. Code that
    // looks up decoded shortcuts by equality must allow for this.
    const Shortcut constructed(0, 0x500);
    EXPECT_EQ(constructed.carbonModifiers(), 0x100);
    const Shortcut decoded = Shortcut::decode(R"({"carbonKeyCode":0,"carbonModifiers":1280})");
    EXPECT_EQ(decoded.carbonModifiers(), 1280);
    EXPECT_NE(decoded, constructed);

    // This constructor takes event flags, not Carbon bits, and converts them. Unlike fromEvent, it
    // lets the function flag through.
    const Shortcut fromFlags(Key::letterA, LocalEvent::command | LocalEvent::function);
    EXPECT_EQ(fromFlags.carbonModifiers(), Carbon::cmdKey | Carbon::function);
}

TEST(Shortcut, CodedFormRoundTripsAndRefusesIncompleteOrWronglyTypedObjects) {
    const Shortcut commandA(0, Carbon::cmdKey);
    const Shortcut back = Shortcut::decode(commandA.encoded());
    EXPECT_EQ(back, commandA);
    // Equal shortcuts must hash equally, or unordered containers would miss a shortcut that was
    // stored and read back.
    EXPECT_EQ(std::hash<Shortcut>{}(back), std::hash<Shortcut>{}(commandA));
    // The exact text matters, as it is the stored form: 2304 is 0x900, Option (0x800) plus Command
    // (0x100).
    EXPECT_EQ(Shortcut(49, 2304).encoded(), R"({"carbonKeyCode":49,"carbonModifiers":2304})");
    // Member order, white space and extra members do not matter.
    EXPECT_EQ(Shortcut::decode(R"( { "x": [1], "carbonModifiers" : 2304, "carbonKeyCode": 49 } )"),
              Shortcut(49, 2304));

    // In order: a missing member, a number written as a string, a fraction, 2 to the power of 64
    // (too large for a 64-bit integer), an array, an empty object, a bare number and empty text.
    // They all end in the same JsonError, so a caller needs one handler for malformed JSON and for
    // well-formed JSON of the wrong shape.
    const char* refused[] = {
        R"({"carbonKeyCode":0})",
        R"({"carbonKeyCode":0,"carbonModifiers":"256"})",
        R"({"carbonKeyCode":1.5,"carbonModifiers":256})",
        R"({"carbonKeyCode":0,"carbonModifiers":18446744073709551616})",
        R"([0,256])",
        "{}",
        "5",
        "",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Shortcut::decode(text), platform::json::JsonError);
    }
}

TEST(Shortcut, FromEventTakesKeyEventsWithoutCapsLockNumericPadOrFunction) {
    const LocalEvent keyDown{LocalEvent::keyDown, 1,
                             LocalEvent::command | LocalEvent::capsLock | LocalEvent::function |
                                 LocalEvent::numericPad | LocalEvent::shift};
    // Five flags go in and two come out, Command and Shift. The function flag is dropped here even
    // though a Shortcut can hold it.
    const auto shortcut = Shortcut::fromEvent(keyDown);
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(*shortcut, Shortcut(1, Carbon::cmdKey | Carbon::shiftKey));
    // A key release produces a shortcut just as a press does. Mouse events and bare modifier
    // changes give an empty result, so callers must test it before use.
    EXPECT_TRUE(Shortcut::fromEvent({LocalEvent::keyUp, 1, 0}));
    EXPECT_FALSE(Shortcut::fromEvent({LocalEvent::leftMouseUp, 0, LocalEvent::command}));
    EXPECT_FALSE(Shortcut::fromEvent({LocalEvent::flagsChanged, 55, LocalEvent::command}));
}

TEST(Shortcut, ModifierVocabulariesConvertBitByBit) {
    // Caps Lock and the stray bit 0x80 go in beside the five modifiers and leave no trace in the
    // result.
    EXPECT_EQ(carbonToCocoaModifiers(allFive | Carbon::alphaLock | 0x80),
              LocalEvent::control | LocalEvent::option | LocalEvent::shift | LocalEvent::command |
                  LocalEvent::function);
    EXPECT_EQ(cocoaToCarbonModifiers(LocalEvent::capsLock | LocalEvent::numericPad | 0x1), 0);
    // The round trip is lossless for the five modifiers, which is what lets a shortcut move
    // between the two vocabularies without changing.
    EXPECT_EQ(cocoaToCarbonModifiers(carbonToCocoaModifiers(allFive)), allFive);
    // The event-modifier vocabulary is wider: Caps Lock and the numeric pad survive here, though
    // the Carbon conversion above drops them. The unknown bit 0x1 still disappears.
    EXPECT_EQ(toEventModifiers(LocalEvent::capsLock | LocalEvent::numericPad |
                               LocalEvent::function | LocalEvent::command | 0x1),
              EventModifier::capsLock | EventModifier::numericPad | EventModifier::function |
                  EventModifier::command);
    EXPECT_EQ(modifierGlyphs(0), "");
}

TEST(Shortcut, MenuKeyEquivalentsComeFromTheTableForSpecialKeysAndNeverForTheKeypad) {
    platform::FakePlatform fake;
    // The layout would give the keypad a character; the table wins.
    fake.keyboardLayout().setText(83, "1");
    EXPECT_FALSE(Shortcut(83, 0).keyEquivalentForMenu());
    // Function keys have no printable character, so the table supplies a private-use code point:
    // U+F708 for F5, and U+F704 for F1 in the next test.
    EXPECT_EQ(Shortcut(96, 0).keyEquivalentForMenu(), "\uF708");
    EXPECT_EQ(Shortcut(49, 0).keyEquivalentForMenu(), " ");
    // Menu text stays lower case, while description() shows the same key as "S". A capital would
    // be read as an added Shift by the menu search.
    EXPECT_EQ(Shortcut(1, 0).keyEquivalentForMenu(), "s");
    EXPECT_FALSE(Shortcut(52, 0).keyEquivalentForMenu());
}

TEST(Shortcut, ViewShortcutHasNoKeyForKeypadOrCharacterlessKeys) {
    platform::FakePlatform fake;
    EXPECT_FALSE(Shortcut(83, Carbon::cmdKey).toSwiftUI());
    EXPECT_FALSE(Shortcut(52, Carbon::cmdKey).toSwiftUI());
    // The function modifier passes through to the view shortcut, and the key is the lower-case
    // menu text rather than the label.
    EXPECT_EQ(Shortcut(1, Carbon::cmdKey | Carbon::function).toSwiftUI(),
              (KeyboardShortcut{"s", EventModifier::command | EventModifier::function}));
    EXPECT_EQ(Shortcut(36, 0).toSwiftUI(), (KeyboardShortcut{"\r", 0}));
    EXPECT_EQ(Shortcut(122, 0).toSwiftUI(), (KeyboardShortcut{"\uF704", 0}));
}

TEST(Shortcut, MenuSearchGoesDepthFirstAndTreatsACapitalAsShift) {
    platform::FakePlatform fake;
    using platform::MenuItem;
    // "Первый" and "Второй" both mean Command-Shift-S, one through its capital letter and the
    // other through an explicit Shift flag. Their order decides which one is found.
    const std::vector<MenuItem> menu{
        {"Файл", "", 0, {{"Сохранить", "s", LocalEvent::command, {}}}},
        {"Правка",
         "",
         0,
         {{"Вид", "", 0, {{"Глубоко", "d", LocalEvent::command | LocalEvent::option, {}}}},
          {"Первый", "S", LocalEvent::command, {}},
          {"Второй", "s", LocalEvent::command | LocalEvent::shift, {}}}},
        {"Цифра", "1", LocalEvent::command, {}},
    };
    // An empty title stands for a null result, meaning that no item uses the combination.
    auto titleOf = [&](const Shortcut& shortcut) -> std::string {
        const MenuItem* item = shortcut.takenByMainMenu(menu);
        return item ? item->title : "";
    };
    EXPECT_EQ(titleOf(Shortcut(1, Carbon::cmdKey)), "Сохранить");
    EXPECT_EQ(titleOf(Shortcut(2, Carbon::cmdKey | Carbon::optionKey)), "Глубоко");
    // "Сохранить" is visited first but lacks Shift, so the search moves on. "Первый" then matches
    // as s plus Shift, which ends the search before "Второй".
    EXPECT_EQ(titleOf(Shortcut(1, Carbon::cmdKey | Carbon::shiftKey)), "Первый");
    EXPECT_EQ(titleOf(Shortcut(1, Carbon::controlKey)), "");
    // The keypad 1 has no menu text, so it never matches the main-row "1".
    EXPECT_EQ(titleOf(Shortcut(83, Carbon::cmdKey)), "");
    EXPECT_EQ(titleOf(Shortcut(18, Carbon::cmdKey)), "Цифра");
}

TEST(Keys, NamedConstantsAreDistinctAndEverySpecialKeyHasItsCode) {
    std::set<std::int64_t> codes;
    int count = 0;
// Counts the entries and collects their codes side by side. If two names shared a code, the count
// would stay at 113 while the set came out smaller.
#define DRAV_COLLECT(name, code) \
    ++count;                     \
    codes.insert(Key::name.rawValue);
    DRAV_GLOBAL_SHORTCUTS_KEYS(DRAV_COLLECT)
#undef DRAV_COLLECT
    EXPECT_EQ(count, 113);
    EXPECT_EQ(codes.size(), 113u);

    EXPECT_EQ(Key(0), Key::letterA);
    EXPECT_EQ(Key(10).rawValue, 10);
    EXPECT_EQ(std::hash<Key>{}(Key(91)), std::hash<Key>{}(Key::keypad8));

    // The special-key table and the named keys must agree on every code.
    const std::pair<SpecialKey, Key> shared[] = {
        {SpecialKey::return_, Key::return_},
        {SpecialKey::delete_, Key::delete_},
        {SpecialKey::deleteForward, Key::deleteForward},
        {SpecialKey::end, Key::end},
        {SpecialKey::escape, Key::escape},
        {SpecialKey::help, Key::help},
        {SpecialKey::home, Key::home},
        {SpecialKey::space, Key::space},
        {SpecialKey::tab, Key::tab},
        {SpecialKey::pageUp, Key::pageUp},
        {SpecialKey::pageDown, Key::pageDown},
        {SpecialKey::upArrow, Key::upArrow},
        {SpecialKey::rightArrow, Key::rightArrow},
        {SpecialKey::downArrow, Key::downArrow},
        {SpecialKey::leftArrow, Key::leftArrow},
        {SpecialKey::f1, Key::f1},
        {SpecialKey::f13, Key::f13},
        {SpecialKey::f20, Key::f20},
        {SpecialKey::keypad0, Key::keypad0},
        {SpecialKey::keypad8, Key::keypad8},
        {SpecialKey::keypad9, Key::keypad9},
        {SpecialKey::keypadClear, Key::keypadClear},
        {SpecialKey::keypadEnter, Key::keypadEnter},
        {SpecialKey::keypadPlus, Key::keypadPlus},
    };
    // Both directions are checked, since a wrong entry in either lookup would give a key the wrong
    // label or menu text.
    for (const auto& [special, key] : shared) {
        EXPECT_EQ(keyCodeOf(special), key.rawValue);
        EXPECT_EQ(keyCodeToSpecialKey(key.rawValue), special);
    }
    // The list above covers 24 special keys. This total over all codes below 256 also notices an
    // entry added to or lost from the rest of the table.
    int specials = 0;
    for (std::int64_t code = 0; code < 256; ++code) specials += keyCodeToSpecialKey(code) ? 1 : 0;
    EXPECT_EQ(specials, 53);
    EXPECT_FALSE(keyCodeToSpecialKey(Key::letterA.rawValue));
}

}  // namespace
}  // namespace drav::GlobalShortcuts
