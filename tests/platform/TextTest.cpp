#include <gtest/gtest.h>

#include "platform/Text.h"

namespace drav::platform {
namespace {

using Pieces = std::vector<std::string>;

struct TrimCase {
    std::string text;
    std::string whitespaceAndNewlines;
    std::string spacesAndTabs;
};

TEST(Text, TrimsWhitespaceAndNewlinesOrOnlySpacesAndTabs) {
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t\n ", "", "\n"},
        {"  sk-or-v1 \n", "sk-or-v1", "sk-or-v1 \n"},
        // No-break spaces and the ideographic space are space separators; U+2028 and U+0085 are
        // line breaks; CR LF at the end stays for the spaces-and-tabs trim.
        {"\t\u00A0ключ\u3000\r\n", "ключ", "ключ\u3000\r\n"},
        {"\u2028a b\u0085", "a b", "\u2028a b\u0085"},
        // Inside characters are untouched; the zero-width space is no white space.
        {" a \t b ", "a \t b", "a \t b"},
        {"\u200Bkey\u200B", "\u200Bkey\u200B", "\u200Bkey\u200B"},
        // A combining mark after a space is not white space: the trim stops there.
        {" \u0301x ", "\u0301x", "\u0301x"},
        // Ill-formed bytes are kept, not trimmed.
        {" \xFF ", "\xFF", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
        EXPECT_EQ(trimSpacesAndTabs(c.text), c.spacesAndTabs);
    }
}

TEST(Text, TrimsPunctuationAndWhitespaceAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"code.", "code"},
        {"\nnotes\n", "notes"},
        {"«ideas»", "ideas"},
        {"— tasks —", "tasks"},
        {"“docs”!", "docs"},
        {"*emails*", "emails"},
        {"docs: про документацию", "docs: про документацию"},
        // Symbols are not punctuation: "+" is a math symbol, "`" a modifier symbol.
        {"+code+", "+code+"},
        {"`code`", "`code`"},
        {"...", ""},
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(trimWhitespaceNewlinesAndPunctuation(text), trimmed);
    }
}

TEST(Text, SplitsAtWhitespaceAndNewlinesDroppingEmptyPieces) {
    const std::pair<std::string, Pieces> cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"что-то случилось — вот", {"что-то", "случилось", "—", "вот"}},
        {"  one\t\ttwo\r\nthree\u2028four\u00A0five\u0085six  ",
         {"one", "two", "three", "four", "five", "six"}},
        {"v2.0, 2024 год", {"v2.0,", "2024", "год"}},
        // A space carrying a combining mark is one character, and a separator.
        {"a \u0301b", {"a", "b"}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(splitAtWhitespaceAndNewlines(text), pieces);
    }
}

TEST(Text, CountsWhitespaceSeparatedPiecesAsTheSplitDoes) {
    const std::string cases[] = {
        "",
        " \t\r\n ",
        "что-то случилось — вот «цитата» … и т. д.",
        "  one\t\ttwo\r\nthree\u2028four\u00A0five\u0085six\u3000seven\u202Feight  ",
        "a \u0301b",                                  // a mark on a space: one separator character
        "cafe\u0301 ok",                              // a mark inside a word
        "👩\u200D💻 пишет код 👍🏽",  // joined emoji and a skin tone
        "🇷🇺 флаг",                                    // regional indicators pair up
        "한국어 텍스트",                              // Hangul syllables and jamo
        "\u0600 ١٢",           // a prepended sign takes the space into its character
        "bad \xFF bytes\xC3",  // ill-formed UTF-8
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(countPiecesBetweenWhitespaceAndNewlines(text),
                  splitAtWhitespaceAndNewlines(text).size());
    }
    EXPECT_EQ(countPiecesBetweenWhitespaceAndNewlines("  один два\n\nтри  "), 3u);
}

TEST(Text, FindsRunsOfLettersAndDigits) {
    const std::pair<std::string, Pieces> cases[] = {
        {"", {}},
        {"Привет, мир! 2024 год — что-то", {"Привет", "мир", "2024", "год", "что", "то"}},
        {"v2.0", {"v2", "0"}},
        // Numbers of every kind: a vulgar fraction, an Arabic-Indic digit, a superscript.
        {"½ ٣ x²", {"½", "٣", "x²"}},
        // Decomposed accents stay inside their letters.
        {"e\u0301te\u0301 cafe\u0301!", {"e\u0301te\u0301", "cafe\u0301"}},
        {"😀 👍🏽 ...", {}},
    };
    for (const auto& [text, runs] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(runsOfLettersAndDigits(text), runs);
    }
}

TEST(Text, SplitsAtNonLettersKeepingMarksWithTheirLetter) {
    const std::pair<std::string, Pieces> cases[] = {
        {"Что-то случилось в 2024году", {"Что", "то", "случилось", "в", "году"}},
        {"abc123def", {"abc", "def"}},
        {"cafe\u0301-bar_baz", {"cafe\u0301", "bar", "baz"}},
        {"ёлка\tйод", {"ёлка", "йод"}},
        // Letter numbers such as the Roman twelve are alphabetic, hence letters.
        {"XⅫX", {"XⅫX"}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(splitAtNonLetters(text), pieces);
    }
    // Word lengths count characters: "cafe" plus a combining accent is four.
    EXPECT_EQ(characterCount("cafe\u0301"), 4u);
    EXPECT_EQ(characterCount("который"), 7u);
}

TEST(Text, LowerCasesCyrillicAndLatin) {
    const std::pair<std::string, std::string> cases[] = {
        {"ПРИВЕТ Мир ЁЖ", "привет мир ёж"},
        {"DOCS", "docs"},
        {"ÀÉÎ Straße", "àéî straße"},
        {"İ", "i\u0307"},  // the full mapping, without Turkish rules
        {"Уже lower 123", "уже lower 123"},
    };
    for (const auto& [text, lower] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(lowercased(text), lower);
    }
}

TEST(Text, CutsWholeCharactersThroughEmojiSequencesAndMarks) {
    const std::string family = "👨\u200D👩\u200D👧\u200D👦";
    const std::string thumbsUpWithTone = "👍🏽";
    struct Case {
        std::string text;
        std::size_t count;
        std::string first;
    };
    const Case cases[] = {
        {family + "abc", 1, family},
        {family + "abc", 2, family + "a"},
        {thumbsUpWithTone + thumbsUpWithTone, 1, thumbsUpWithTone},
        {"🇷🇺🇺🇸", 1, "🇷🇺"},
        {"e\u0301e\u0301", 1, "e\u0301"},
        {"a\r\nb", 2, "a\r\n"},
        {"привет", 3, "при"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(firstCharacters(c.text, c.count), c.first);
    }
    EXPECT_EQ(characterCount(family), 1u);
    EXPECT_EQ(characterCount("a\r\nb"), 3u);
    EXPECT_EQ(characterCount(""), 0u);
}

TEST(Text, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
    const std::string r = "\uFFFD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"é😀", "é😀"},
        {"\xFF", r},
        {"a\xC3", "a" + r},                     // cut after the lead byte
        {"\xE2\x82x", r + "x"},                 // one subpart, one replacement
        {"\xF0\x9F\x98", r},                    // a four-byte sequence cut short
        {"\xC0\xAF", r + r},                    // overlong "/"
        {"\xED\xA0\x80", r + r + r},            // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
        {"ok\x80\x80ok", "ok" + r + r + "ok"},  // stray continuation bytes
    };
    for (const auto& [bytes, repaired] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(repairUtf8(bytes), repaired);
        EXPECT_EQ(isValidUtf8(bytes), bytes == repaired);
        EXPECT_TRUE(isValidUtf8(repairUtf8(bytes)));
    }
}

}  // namespace
}  // namespace drav::platform
