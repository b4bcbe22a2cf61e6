#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace drav::platform {

// Unicode text rules over UTF-8. "Character" means a user-perceived character (an extended
// grapheme cluster), as users count them; a character is classified by its first code point, so
// a letter with combining marks is a letter and CR LF is one line break.
//
// Trimming works on code points: it removes the characters of a set from both ends and leaves
// everything between untouched.

// Removes white space and line breaks (the Unicode White_Space property: spaces, tabs, U+000A to
// U+000D, U+0085, U+2028, U+2029, no-break spaces) from both ends. The one trim every key uses.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Removes tabs and space separators (general category Zs) from both ends; line breaks stay.
std::string trimSpacesAndTabs(std::string_view text);

// Removes white space, line breaks and punctuation (general category P: connectors, dashes,
// brackets, quotes, guillemets, other punctuation) from both ends.
std::string trimWhitespaceNewlinesAndPunctuation(std::string_view text);

// The pieces between characters that are white space or line breaks, empty pieces dropped: the
// word split of every word count.
std::vector<std::string> splitAtWhitespaceAndNewlines(std::string_view text);
// How many pieces splitAtWhitespaceAndNewlines returns, without building them: the word count
// of the HUD, taken on every redraw.
std::size_t countPiecesBetweenWhitespaceAndNewlines(std::string_view text);

// The pieces between `separator`s, empty ones kept ("a::b" is "a", "", "b"; "" is none): the
// colon-separated lists of the environment.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// The maximal runs of characters that are letters (Alphabetic) or numbers (any Numeric_Type).
std::vector<std::string> runsOfLettersAndDigits(std::string_view text);

// The pieces between characters that are not letters: digits, punctuation, hyphens and white
// space all split; combining marks stay with the letter they follow.
std::vector<std::string> splitAtNonLetters(std::string_view text);

// The pieces of splitAtNonLetters(lowercased(text)) with their characterCount, found in one
// pass over the text: the statistics run this over the whole history. The buffers are reused
// from one text to the next, so the runs are valid until the next call.
class LowercasedLetterRuns {
public:
    struct Run {
        std::string_view text;
        std::size_t characters;
    };

    const std::vector<Run>& of(std::string_view text);

private:
    struct Bounds {
        std::size_t begin;
        std::size_t end;
        std::size_t characters;
    };
    std::string letters_;
    std::vector<Bounds> bounds_;
    std::vector<Run> runs_;
};

// For every character whose first code point is a decimal digit of any script (Numeric_Type
// Decimal: "7", "٧", "७"), that digit as ASCII, in order. Other numerals (fractions,
// superscripts, circled numbers) and everything else are left out.
std::string decimalDigitsAsAscii(std::string_view text);

// Full Unicode lower-case mapping without locale-specific rules (Cyrillic included).
std::string lowercased(std::string_view text);

// The number of user-perceived characters.
std::size_t characterCount(std::string_view text);

// The first `count` user-perceived characters (the whole text when it is shorter); never cuts
// through an emoji sequence or a letter with its marks.
std::string firstCharacters(std::string_view text, std::size_t count);

// The last `count` user-perceived characters (the whole text when it is shorter), cut the same
// way.
std::string lastCharacters(std::string_view text, std::size_t count);

bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Replaces each ill-formed sequence (each maximal subpart, as the Unicode standard recommends)
// with U+FFFD; valid text comes back unchanged.
std::string repairUtf8(std::string_view bytes);

// Every occurrence of each non-empty secret replaced with "***", also where JSON wrote its "/"
// as "\/". Server texts that may quote our key or token pass through this before they are
// logged, shown or kept; mask before cutting a text short, so no part of a secret is left.
std::string maskingSecrets(std::string_view text, std::initializer_list<std::string_view> secrets);

// C0 control characters and DEL written as \n, \r, \t or \u00XX (a backslash stays as it is):
// a server's text in a log line can then never start a line of its own.
std::string escapingControlCharacters(std::string_view text);

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int hexDigitValue(char c);

}  // namespace drav::platform
