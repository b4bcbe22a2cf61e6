/*
 * Cuts the text of a JSON object into raw key and value pieces without interpreting them, and
 * finds integers too large for int64. Both functions drive one forward-only scanner that knows
 * just strings, brackets and separators. Whether a piece is valid JSON is left to the parser, so
 * one malformed value need not spoil its neighbours.
 */
#include "platform/files/JsonObjectMembers.h"

#include <charconv>
#include <cstdint>

namespace drav::platform {
namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }
    // The NUL at the end matches no JSON delimiter, so callers can test for one without a bounds
    // check.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    std::size_t position() const { return at_; }
    std::string_view since(std::size_t start) const { return text_.substr(start, at_ - start); }

    void skipSpace() {
        while (!atEnd() && isJsonSpace(text_[at_])) ++at_;
    }
    bool take(char expected) {
        if (peek() != expected) return false;
        ++at_;
        return true;
    }

    // At an opening quote: moves past the closing one.
    bool skipString() {
        for (++at_; at_ < text_.size(); ++at_) {
            if (text_[at_] == '\\') {
                // Steps over the escaped character, so the inner quote in "a\"b" does not end the
                // string.
                ++at_;
            } else if (text_[at_] == '"') {
                ++at_;
                return true;
            }
        }
        return false;
    }

    // Moves past one value: a string, a bracketed container (brackets counted outside strings,
    // whether they match is the parser's business) or a bare word up to a separator.
    bool skipValue() {
        int depth = 0;
        while (!atEnd()) {
            const char c = text_[at_];
            if (c == '"') {
                if (!skipString()) return false;
                if (depth == 0) return true;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // This bracket closes the enclosing object and stays for the caller to take. In
                // {"a":} the value therefore comes out empty, and the parser rejects it later.
                if (depth == 0) return true;
                if (--depth == 0) {
                    ++at_;
                    return true;
                }
            } else if (depth == 0 && (c == ',' || isJsonSpace(c))) {
                return true;
            }
            ++at_;
        }
        // An open container at the end of the text fails; a bare word there passes, but the caller
        // then misses its closing brace.
        return depth == 0;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<RawJsonMember>> splitJsonObjectMembers(std::string_view text) {
    Scanner scanner(text);
    std::vector<RawJsonMember> members;
    scanner.skipSpace();
    if (!scanner.take('{')) return std::nullopt;
    scanner.skipSpace();
    if (!scanner.take('}')) {
        for (;;) {
            const auto keyStart = scanner.position();
            // A trailing comma fails here: in {"a":1,} the scanner finds a brace where a key must
            // start. An empty object skips the loop and gives an empty list, not nullopt.
            if (scanner.peek() != '"' || !scanner.skipString()) return std::nullopt;
            RawJsonMember member;
            member.key = scanner.since(keyStart);
            scanner.skipSpace();
            if (!scanner.take(':')) return std::nullopt;
            scanner.skipSpace();
            const auto valueStart = scanner.position();
            if (!scanner.skipValue()) return std::nullopt;
            member.value = scanner.since(valueStart);
            members.push_back(std::move(member));
            scanner.skipSpace();
            if (scanner.take('}')) break;
            if (!scanner.take(',')) return std::nullopt;
            scanner.skipSpace();
        }
    }
    scanner.skipSpace();
    if (!scanner.atEnd()) return std::nullopt;
    return members;
}

bool hasIntegerBeyond64Bits(std::string_view json) {
    Scanner scanner(json);
    while (!scanner.atEnd()) {
        const char c = scanner.peek();
        if (c == '"') {
            // Digits inside strings do not count, and an unterminated string is left for the
            // parser to report.
            if (!scanner.skipString()) return false;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            scanner.take(c);
            continue;
        }
        const auto start = scanner.position();
        while (!scanner.atEnd() &&
               std::string_view("+-0123456789.eE").find(scanner.peek()) != std::string_view::npos)
            scanner.take(scanner.peek());
        const auto number = scanner.since(start);
        // A fraction or exponent makes the number a double, so 1e30 passes. The plain integer
        // 9223372036854775808 is one above the int64 maximum and makes from_chars report out of
        // range.
        if (number.find_first_of(".eE") != std::string_view::npos) continue;
        std::int64_t value = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result.ec == std::errc::result_out_of_range) return true;
    }
    return false;
}

}  // namespace drav::platform
