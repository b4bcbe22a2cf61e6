/*
 * Reads JSON text into Value trees, writes trees back as text, and converts single values to typed
 * data and dates. Parsing takes two passes: checkShape bounds nesting and value count, then Reader
 * checks the grammar and sends events to a TreeBuilder that assembles the tree; both passes look
 * at the cancel token. Encoding walks the tree recursively with a Writer. Failures are thrown as
 * JsonError, except in the date helpers that return an optional, which the asIsoDate and
 * asReferenceDate accessors turn into errors.
 */
#include "base/Json.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

#include "base/Calendar.h"
#include "base/Numbers.h"
#include "base/Text.h"

namespace drav::platform::json {
namespace {

// Larger integers written with a fraction or an exponent may already have been rounded.
constexpr double largestExactInteger = 9007199254740992.0;

// Dates further than this from 2001 do not fit the clock's nanosecond range.
constexpr double largestReferenceSeconds = 8e9;

// 2001-01-01T00:00:00 UTC: 11323 days of 86400 seconds after 1970.
const Date referenceDate{std::chrono::seconds(978307200)};

std::string integerText(auto number) {
    // The longest 64-bit integers take 20 characters, sign included. to_chars adds no terminator,
    // so the string ends at result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

class Writer {
public:
    Writer(bool pretty, bool sortKeys) : pretty_(pretty), sortKeys_(sortKeys) {}

    // Moves the text out, so it is called once, after write.
    std::string take() { return std::move(out_); }

    // depth is the number of containers around the value: 0 for the root, 1 for the elements of a
    // root array. Containers pass on depth + 1, which checkDepth tests before going deeper.
    void write(const Value& value, int depth) {
        switch (value.type()) {
            case Value::value_t::null:
                out_ += "null";
                break;
            case Value::value_t::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                break;
            case Value::value_t::number_integer:
                out_ += integerText(value.get<std::int64_t>());
                break;
            case Value::value_t::number_unsigned:
                out_ += integerText(value.get<std::uint64_t>());
                break;
            case Value::value_t::number_float:
                writeDouble(value.get<double>());
                break;
            case Value::value_t::string:
                writeString(value.get_ref<const std::string&>());
                break;
            case Value::value_t::array:
                writeArray(value, depth + 1);
                break;
            case Value::value_t::object:
                writeObject(value, depth + 1);
                break;
            // The library's value type has these two kinds, but JSON has no form for them.
            case Value::value_t::binary:
            case Value::value_t::discarded:
                throw JsonError(JsonError::Kind::notEncodable, "двоичные данные");
        }
    }

private:
    void writeDouble(double number) {
        // JSON has no NaN or infinity, so they are refused instead of turning into null.
        if (!std::isfinite(number)) {
            throw JsonError(JsonError::Kind::notEncodable, "число " + formatShortest(number));
        }
        // Doubles keep their point ("0.0"), so a double field never reads back as an integer.
        out_ += formatShortest(number);
    }

    void writeString(std::string_view text) {
        // Declared outside the if because text then views it until the loop ends. Broken UTF-8 is
        // repaired, not refused, so the output stays readable for the strict Reader.
        std::string repaired;
        if (!isValidUtf8(text)) {
            repaired = repairUtf8(text);
            text = repaired;
        }
        static constexpr char hexDigits[] = "0123456789abcdef";
        out_ += '"';
        for (const char c : text) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                // JSON allows a bare slash too; Reader accepts both forms.
                case '/':
                    out_ += "\\/";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    // Without the cast, bytes of multi-byte characters would be negative where
                    // char is signed and would look like control characters. Byte 0x1B is written
                    // as u001b after the backslash.
                    if (static_cast<unsigned char>(c) < 0x20) {
                        out_ += "\\u00";
                        out_ += hexDigits[c >> 4];
                        out_ += hexDigits[c & 0xF];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    void checkDepth(int depth) const {
        // The same limit and the same count as in checkShape, with the root container at 1, so the
        // encoder writes no nesting that the parser refuses. It also bounds the recursion.
        if (depth > maxNestingDepth) {
            throw JsonError(JsonError::Kind::notEncodable, "слишком глубокая вложенность");
        }
    }

    void newLine(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void writeArray(const Value& array, int depth) {
        checkDepth(depth);
        // An empty container stays on one line in pretty output too.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) out_ += ',';
            first = false;
            newLine(depth);
            write(element, depth);
        }
        // One level less, so the bracket lines up with the start of the line that opened the
        // array.
        newLine(depth - 1);
        out_ += ']';
    }

    void writeObject(const Value& object, int depth) {
        checkDepth(depth);
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        // Pointers let the members be sorted without copying keys or values. Without sortKeys_
        // they keep the order in which the object holds them.
        std::vector<std::pair<const std::string*, const Value*>> members;
        members.reserve(object.size());
        for (const auto& [key, value] : object.items()) members.emplace_back(&key, &value);
        if (sortKeys_) {
            // std::string compares its chars as unsigned: UTF-8 byte order.
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first) out_ += ',';
            first = false;
            newLine(depth);
            writeString(*key);
            out_ += pretty_ ? " : " : ":";
            write(*value, depth);
        }
        newLine(depth - 1);
        out_ += '}';
    }

    bool pretty_;
    bool sortKeys_;
    std::string out_;
};

// Returns -1 unless both characters are digits, so signs and spaces are refused too. The caller
// makes sure that at + 1 lies inside the text.
int twoDigits(std::string_view text, std::size_t at) {
    const char high = text[at];
    const char low = text[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
    return (high - '0') * 10 + (low - '0');
}

JsonError malformed(std::string detail) {
    return JsonError(JsonError::Kind::malformed, std::move(detail));
}

// How much of a text passes between two looks at the cancel token.
constexpr std::size_t bytesBetweenCancelChecks = 1 << 20;
// Counted in values added to the tree: one look per 16384.
constexpr std::size_t valuesBetweenCancelChecks = 1 << 14;

// The index of the quote that ends the string whose opening quote is at `open`, or the text's
// size when it never ends. A quote ends it unless an odd run of backslashes stands before it.
std::size_t endOfString(std::string_view text, std::size_t open) {
    std::size_t from = open + 1;
    while (true) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos) return text.size();
        std::size_t backslashes = 0;
        // The count stops at the character after the opening quote, so it cannot run out of the
        // string.
        while (quote - backslashes > open + 1 && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
        // An even run is made of escaped backslashes, which leaves the quote unescaped; an odd run
        // escapes the quote, and the search goes on behind it.
        if (backslashes % 2 == 0) return quote;
        from = quote + 1;
    }
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Refuses too deep a nesting and too many values by looking at the brackets and commas outside
// strings, before anything is built. For well-formed JSON the count is exact: the root, plus
// for each non-empty container one value more than its commas. Anything else the parser refuses
// afterwards.
void checkShape(std::string_view text, const CancelToken& cancel) {
    // Starts at 1 for the root. For [1,{"a":2}] the "[" makes it 2, the comma 3 and the "{" 4: the
    // array, 1, the object and 2.
    std::size_t values = 1;
    int depth = 0;
    std::size_t nextCancelCheck = bytesBetweenCancelChecks;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i can jump over a long string, so the next mark is set from where it landed and not from
        // the old mark.
        if (i >= nextCancelCheck) {
            cancel.throwIfCancelled();
            nextCancelCheck = i + bytesBetweenCancelChecks;
        }
        switch (text[i]) {
            case '"':
                // Leaves i on the closing quote, which the loop then steps over; for a string
                // without an end, the loop stops.
                i = endOfString(text, i);
                break;
            case '[':
            case '{': {
                if (++depth > maxNestingDepth) throw malformed("слишком глубокая вложенность");
                // Looks past white space, so "[ ]" counts as empty.
                std::size_t next = i + 1;
                while (next < text.size() && isJsonSpace(text[next])) ++next;
                if (next < text.size() && text[next] != ']' && text[next] != '}') ++values;
                break;
            }
            case ']':
            case '}':
                // A stray closer can take this below zero and let later brackets go deeper, but
                // Reader stops at the stray closer before it gets to them.
                --depth;
                break;
            case ',':
                ++values;
                break;
            default:
                break;
        }
        // Tested inside the loop, so the scan stops as soon as the limit is passed.
        if (values > maxValueCount) throw malformed("слишком много значений");
    }
}

// Builds the tree from the reader's events in one pass. Objects collect their members first and
// become ordered maps when they close, so a repeated key is found through an index instead of a
// scan of every member before it.
class TreeBuilder {
public:
    explicit TreeBuilder(const CancelToken& cancel) : cancel_(cancel) {}

    // Holds the whole tree only after Reader::read has returned.
    Value take() { return std::move(root_); }

    // Scalars and closed containers both arrive here. With nothing open the value is the root;
    // otherwise it goes to the innermost open container.
    void add(Value value) {
        if (++added_ % valuesBetweenCancelChecks == 0) cancel_.throwIfCancelled();
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (OpenContainer& parent = open_.back(); parent.isObject) {
            // Uses up the pending key, so key() has to come before each member's value.
            parent.members.emplace_back(std::move(parent.key), std::move(value));
        } else {
            parent.array.get_ref<Value::array_t&>().push_back(std::move(value));
        }
    }

    void startObject() { open_.push_back(OpenContainer{true, {}, {}, {}}); }
    void key(std::string name) { open_.back().key = std::move(name); }
    void endObject() {
        // Taken off the stack before add, which must see the parent as the innermost container and
        // not the object being closed.
        OpenContainer closed = std::move(open_.back());
        open_.pop_back();
        add(objectOf(std::move(closed.members)));
    }
    void startArray() { open_.push_back(OpenContainer{false, Value::array(), {}, {}}); }
    void endArray() {
        // Moved out first, because pop_back destroys the entry.
        Value closed = std::move(open_.back().array);
        open_.pop_back();
        add(std::move(closed));
    }

private:
    // array serves arrays; members and key serve objects, where key is the name still waiting for
    // its value.
    struct OpenContainer {
        bool isObject;
        Value array;
        std::vector<std::pair<std::string, Value>> members;
        std::string key;
    };

    // A repeated key keeps its first position and takes its last value: {"a":1,"b":2,"a":3}
    // becomes {"a":3,"b":2}.
    static Value objectOf(std::vector<std::pair<std::string, Value>> members) {
        Value object = Value::object();
        auto& map = object.get_ref<Value::object_t&>();
        map.reserve(members.size());
        KeyIndex index(members.size());
        for (auto& [name, value] : members) {
            if (Value* earlier = index.find(map, name)) {
                *earlier = std::move(value);
                continue;
            }
            // Appends to the underlying container directly, without a second key search: the index
            // has just shown that the name is new.
            map.Container::emplace_back(std::move(name), std::move(value));
            // Has to follow the append, since it indexes the map's last member.
            index.add(map);
        }
        return object;
    }

    // Where each key of an object under construction sits: small objects are searched member by
    // member, larger ones through an open-addressing table of member positions.
    class KeyIndex {
    public:
        explicit KeyIndex(std::size_t members) {
            // slots_ stays empty for up to 16 members, which tells find and add to do without the
            // table.
            if (members <= largestScannedObject) return;
            // A power of two at least twice the member count: 17 members give 64 slots. At most
            // half the slots fill up, so a probe meets an empty one and ends.
            std::size_t size = 1;
            while (size < 2 * members) size *= 2;
            slots_.assign(size, empty);
        }

        Value* find(Value::object_t& map, std::string_view name) const {
            if (slots_.empty()) {
                for (auto& [key, value] : map) {
                    if (key == name) return &value;
                }
                return nullptr;
            }
            // Steps to the next slot on a collision and wraps round at the end of the table. The
            // first empty slot proves that the key is absent.
            for (std::size_t slot = first(name);; slot = (slot + 1) & (slots_.size() - 1)) {
                if (slots_[slot] == empty) return nullptr;
                auto& member = map.begin()[slots_[slot]];
                if (member.first == name) return &member.second;
            }
        }

        // Indexes the member just appended.
        void add(const Value::object_t& map) {
            if (slots_.empty()) return;
            std::size_t slot = first(map.back().first);
            while (slots_[slot] != empty) slot = (slot + 1) & (slots_.size() - 1);
            // A position, not a pointer, so it does not depend on where the members lie in memory.
            slots_[slot] = map.size() - 1;
        }

    private:
        static constexpr std::size_t largestScannedObject = 16;
        // No member can have this position.
        static constexpr std::size_t empty = std::numeric_limits<std::size_t>::max();

        std::size_t first(std::string_view name) const {
            // The mask picks a slot inside the table because its size is a power of two.
            return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
        }

        std::vector<std::size_t> slots_;
    };

    // Held by reference, so the token must outlive the builder.
    const CancelToken& cancel_;
    std::vector<OpenContainer> open_;
    Value root_;
    std::size_t added_ = 0;
};

// The length of the well-formed UTF-8 sequence at `at` (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    // Past the end this gives 0, which is outside the continuation ranges, so a sequence cut off
    // by the end of the text is refused without extra bounds checks.
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const auto between = [](unsigned b, unsigned low, unsigned high) {
        return b >= low && b <= high;
    };
    const unsigned lead = byte(0);
    // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms.
    if (between(lead, 0xC2, 0xDF)) return between(byte(1), 0x80, 0xBF) ? 2 : 0;
    if (between(lead, 0xE0, 0xEF)) {
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // begin a surrogate.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return between(byte(1), low, high) && between(byte(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (between(lead, 0xF0, 0xF4)) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return between(byte(1), low, high) && between(byte(2), 0x80, 0xBF) &&
                       between(byte(3), 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    // ASCII ends up here too; readString handles bytes below 0x80 before it asks.
    return 0;
}

// Numbers are read the same whatever locale the user's settings gave the process.
locale_t cLocale() {
    // Created once, on first use, and kept for the rest of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Reads JSON text (RFC 8259, strings in well-formed UTF-8, a leading byte order mark skipped)
// into the builder without recursion. Integers without fraction or exponent become unsigned
// (or, when negative, signed) 64-bit values while they fit, every other number a double.
class Reader {
public:
    // Keeps a view and a reference, so the text and the builder must outlive the reader.
    Reader(std::string_view text, TreeBuilder& builder) : text_(text), builder_(builder) {}

    void read() {
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        // Says whether a value is due; if not, the innermost container must go on with a comma or
        // its own closer. For [1,2] it is true after "[", false after 1, true after the comma and
        // false after 2; then "]" empties open_ and the loop ends.
        bool valueNext = true;
        while (true) {
            if (valueNext) {
                valueNext = readValue();
                continue;
            }
            if (open_.empty()) break;
            skipSpace();
            const bool inObject = open_.back();
            const char c = next();
            if (c == ',') {
                // A comma commits to another member or element. In "{"a":1,}" readKey fails at the
                // brace, and in "[1,]" readNumber fails at the bracket.
                if (inObject) readKey();
                valueNext = true;
            } else if (c == (inObject ? '}' : ']')) {
                open_.pop_back();
                if (inObject) {
                    builder_.endObject();
                } else {
                    builder_.endArray();
                }
            } else {
                // next() has already stepped past the offending character.
                fail(pos_ - 1);
            }
        }
        skipSpace();
        // Nothing but white space may follow the root value.
        if (pos_ != text_.size()) fail(pos_);
    }

private:
    [[noreturn]] static void fail(std::size_t at) {
        // Offsets count from 0, the message from 1.
        throw malformed("ошибка в байте " + std::to_string(at + 1));
    }

    char next() {
        if (pos_ >= text_.size()) fail(pos_);
        return text_[pos_++];
    }

    bool nextIs(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    void expect(char c) {
        if (next() != c) fail(pos_ - 1);
    }

    void skipSpace() {
        while (pos_ < text_.size() && isJsonSpace(text_[pos_])) ++pos_;
    }

    // A scalar is read whole; a container is opened, and true means its first value is next.
    bool readValue() {
        skipSpace();
        const char c = next();
        switch (c) {
            case '{':
                builder_.startObject();
                skipSpace();
                // An empty container is closed here and does not enter open_, since the main loop
                // would expect a key or a value after the opening bracket.
                if (nextIs('}')) {
                    ++pos_;
                    builder_.endObject();
                    return false;
                }
                open_.push_back(true);
                // The first key is read here, later ones after their comma, so the builder has a
                // name before each value.
                readKey();
                return true;
            case '[':
                builder_.startArray();
                skipSpace();
                if (nextIs(']')) {
                    ++pos_;
                    builder_.endArray();
                    return false;
                }
                open_.push_back(false);
                return true;
            case '"':
                builder_.add(Value(readString()));
                return false;
            case 't':
                // The first letter is already consumed, so the rest is compared.
                readLiteral("rue");
                builder_.add(Value(true));
                return false;
            case 'f':
                readLiteral("alse");
                builder_.add(Value(false));
                return false;
            case 'n':
                readLiteral("ull");
                builder_.add(Value());
                return false;
            default:
                // Whatever is left must be a number. It is read again from its first character,
                // and readDigits fails there if that is neither a digit nor a minus.
                readNumber(pos_ - 1);
                return false;
        }
    }

    void readKey() {
        skipSpace();
        expect('"');
        builder_.key(readString());
        skipSpace();
        expect(':');
    }

    void readLiteral(std::string_view rest) {
        // Near the end of the text substr returns fewer characters, which then compare unequal.
        if (text_.substr(pos_, rest.size()) != rest) fail(pos_);
        pos_ += rest.size();
    }

    void readDigits() {
        // Wants at least one digit, which refuses "-", "1." and "1e".
        if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') fail(pos_);
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }

    void readNumber(std::size_t start) {
        pos_ = start;
        const bool negative = nextIs('-');
        if (negative) ++pos_;
        // A leading zero stands alone: "012" reads as 0, and the "1" is then refused as an
        // unexpected character.
        if (nextIs('0')) {
            ++pos_;
        } else {
            readDigits();
        }
        // Decided by the notation, not the value: "1.0" and "1e3" become doubles, which the
        // integer accessor still accepts when they are whole.
        bool integral = true;
        if (nextIs('.')) {
            ++pos_;
            readDigits();
            integral = false;
        }
        if (nextIs('e') || nextIs('E')) {
            ++pos_;
            if (nextIs('+') || nextIs('-')) ++pos_;
            readDigits();
            integral = false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (integral) {
            // Too large for 64 bits: read as a double, like any other number.
            if (negative) {
                std::int64_t number = 0;
                if (std::from_chars(first, last, number).ec == std::errc()) {
                    builder_.add(Value(number));
                    return;
                }
            } else {
                // 18446744073709551615 still fits; one more makes from_chars report a range error,
                // and the number falls through to the double below.
                std::uint64_t number = 0;
                if (std::from_chars(first, last, number).ec == std::errc()) {
                    builder_.add(Value(number));
                    return;
                }
            }
        }
        // strtod_l needs a terminated string, which a view into the text cannot promise.
        const std::string literal(first, last);
        const double number = strtod_l(literal.c_str(), nullptr, cLocale());
        // 1e400 overflows to infinity, which Writer could not write back, so it is refused here.
        if (!std::isfinite(number)) throw malformed("число вне допустимого диапазона");
        builder_.add(Value(number));
    }

    std::uint32_t readHexQuad() {
        if (text_.size() - pos_ < 4) fail(pos_);
        std::uint32_t value = 0;
        const auto result =
            std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
        // from_chars stops at the first character that is not hexadecimal, so success is not
        // enough: on "12G4" it would return 0x12 after two characters.
        if (result.ec != std::errc() || result.ptr != text_.data() + pos_ + 4) fail(pos_);
        pos_ += 4;
        return value;
    }

    void readEscape(std::string& out) {
        const char c = next();
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return;
            case 'b':
                out += '\b';
                return;
            case 'f':
                out += '\f';
                return;
            case 'n':
                out += '\n';
                return;
            case 'r':
                out += '\r';
                return;
            case 't':
                out += '\t';
                return;
            case 'u':
                break;
            default:
                fail(pos_ - 1);
        }
        const std::size_t at = pos_;
        std::uint32_t codePoint = readHexQuad();
        // A low surrogate cannot come first.
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) fail(at);
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            // A high surrogate means nothing without the low one right after it.
            if (text_.substr(pos_, 2) != "\\u") fail(pos_);
            pos_ += 2;
            const std::uint32_t low = readHexQuad();
            // Points back at the start of the second group of four digits.
            if (low < 0xDC00 || low > 0xDFFF) fail(pos_ - 4);
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, codePoint);
    }

    // After the opening quote. Runs of plain text are copied at once.
    std::string readString() {
        std::string out;
        while (true) {
            const std::size_t runStart = pos_;
            while (pos_ < text_.size()) {
                const auto byte = static_cast<unsigned char>(text_[pos_]);
                if (byte >= 0x80) {
                    // Raw characters are checked here, so a finished string holds well-formed
                    // UTF-8.
                    const std::size_t length = utf8SequenceLength(text_, pos_);
                    if (length == 0) fail(pos_);
                    pos_ += length;
                } else if (byte >= 0x20 && byte != '"' && byte != '\\') {
                    ++pos_;
                } else {
                    break;
                }
            }
            out.append(text_.data() + runStart, pos_ - runStart);
            // The run ended at a quote, a backslash, a control character or the end of the text;
            // next() fails on the last of these.
            const char c = next();
            if (c == '"') return out;
            if (c != '\\') fail(pos_ - 1);  // a control character
            readEscape(out);
        }
    }

    std::string_view text_;
    TreeBuilder& builder_;
    std::size_t pos_ = 0;
    // Mirrors the builder's stack of open containers, except for the empty ones closed inside
    // readValue.
    std::vector<bool> open_;  // true for an object
};
}  // namespace

JsonError::JsonError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}

std::string JsonError::description() const {
    // An empty key or detail leaves no trace in the message, neither quotes nor colon.
    const std::string named = key.empty() ? std::string() : " «" + key + "»";
    const std::string why = detail.empty() ? std::string() : ": " + detail;
    switch (kind) {
        case Kind::malformed:
            return "Не удалось разобрать JSON" + why;
        case Kind::missingKey:
            return "В JSON нет значения" + named;
        case Kind::wrongType:
            return "Значение" + named + " в JSON неверного типа" + why;
        case Kind::invalidValue:
            return "Недопустимое значение" + named + " в JSON" + why;
        case Kind::notEncodable:
            return "Значение нельзя записать в JSON" + why;
    }
    return "Ошибка JSON";
}

void JsonError::nameKeyIfUnnamed(std::string_view name) {
    // The first name given stays, so an outer caller that adds its own key while the error passes
    // through does not hide the inner one.
    if (key.empty()) key = name;
}

std::string encode(const Value& value) {
    Writer writer(false, false);
    writer.write(value, 0);
    return writer.take();
}

// Sorted keys make the text independent of the order in which members were added.
std::string encodePrettySorted(const Value& value) {
    Writer writer(true, true);
    writer.write(value, 0);
    return writer.take();
}

Value parse(std::string_view text) {
    // A fresh token that nobody else holds, so this parse is not cancelled.
    return parse(text, CancelToken());
}

Value parse(std::string_view text, const CancelToken& cancel) {
    // Comes first, so a text over the limits is refused before memory goes into a tree.
    checkShape(text, cancel);
    TreeBuilder builder(cancel);
    Reader(text, builder).read();
    return builder.take();
}

template <>
std::int64_t as<std::int64_t>(const Value& value) {
    // Tested first because the library's is_number_integer is true for unsigned values as well,
    // and a large one would wrap to a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonError(JsonError::Kind::invalidValue, "целое вне 64 бит");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 gives 3, while 3.5 and 1e16 are refused.
        if (number != std::trunc(number) || std::fabs(number) > largestExactInteger) {
            throw JsonError(JsonError::Kind::invalidValue, "нужно целое число");
        }
        return static_cast<std::int64_t>(number);
    }
    throw JsonError(JsonError::Kind::wrongType, "нужно целое число");
}

template <>
double as<double>(const Value& value) {
    // Integers pass too; those beyond 2^53 may be rounded.
    if (!value.is_number()) throw JsonError(JsonError::Kind::wrongType, "нужно число");
    return value.get<double>();
}

template <>
std::string as<std::string>(const Value& value) {
    if (!value.is_string()) throw JsonError(JsonError::Kind::wrongType, "нужна строка");
    return value.get<std::string>();
}

template <>
bool as<bool>(const Value& value) {
    if (!value.is_boolean()) throw JsonError(JsonError::Kind::wrongType, "нужно true или false");
    return value.get<bool>();
}

// Returns its argument, so the result lives no longer than the value passed in.
const Value& asObject(const Value& value) {
    if (!value.is_object()) throw JsonError(JsonError::Kind::wrongType, "нужен объект");
    return value;
}

const Value& asArray(const Value& value) {
    if (!value.is_array()) throw JsonError(JsonError::Kind::wrongType, "нужен массив");
    return value;
}

Date asIsoDate(const Value& value) {
    const auto date = parseIsoDate(as<std::string>(value));
    // A value that is not a string has already failed as wrongType; this is a string in the wrong
    // form.
    if (!date) throw JsonError(JsonError::Kind::invalidValue, "нужна дата ISO 8601");
    return *date;
}

Date asReferenceDate(const Value& value) {
    const auto date = dateFromReferenceSeconds(as<double>(value));
    if (!date) throw JsonError(JsonError::Kind::invalidValue, "дата вне допустимого диапазона");
    return *date;
}

const Value& requiredValue(const Value& object, std::string_view key) {
    // A null member counts as missing here, and a value that is not an object throws wrongType.
    const Value* value = optionalValue(object, key);
    if (!value) {
        JsonError error(JsonError::Kind::missingKey);
        error.key = key;
        throw error;
    }
    return *value;
}

const Value* optionalValue(const Value& object, std::string_view key) {
    const auto found = asObject(object).find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    // Points into the object and is valid while that member stays in place.
    return &*found;
}

std::string isoDateText(Date date) {
    using namespace std::chrono;
    // Drops the fraction by rounding down, also before 1970: half a second before it becomes
    // 23:59:59 on 31 December 1969.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd(day);
    const hh_mm_ss time(seconds - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<Date> parseIsoDate(std::string_view text) {
    // 2026-01-15T12:00:00Z or 2026-01-15T12:00:00+03:00
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    // The length test above keeps the fixed positions within the text.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int century = twoDigits(text, 0);
    const int yearInCentury = twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    const int hour = twoDigits(text, 11);
    const int minute = twoDigits(text, 14);
    const int second = twoDigits(text, 17);
    // Second 60 is refused, so leap seconds do not pass. Month and day were tested for digits
    // alone; ok() below checks them against the calendar.
    if (century < 0 || yearInCentury < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        const int offsetHours = twoDigits(text, 20);
        const int offsetRest = twoDigits(text, 23);
        if ((sign != '+' && sign != '-') || text[22] != ':' || offsetHours < 0 ||
            offsetHours > 23 || offsetRest < 0 || offsetRest > 59) {
            return std::nullopt;
        }
        offsetMinutes = (offsetHours * 60 + offsetRest) * (sign == '-' ? -1 : 1);
    }
    using namespace std::chrono;
    const year_month_day ymd{year(century * 100 + yearInCentury),
                             std::chrono::month(static_cast<unsigned>(month)),
                             std::chrono::day(static_cast<unsigned>(day))};
    // Refuses days such as 2026-02-29.
    if (!ymd.ok()) return std::nullopt;
    const auto local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
    // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00:00+03:00 has
    // 180 minutes and gives 09:00:00 UTC. Years outside the clock's range give none.
    return clockTime(local - minutes(offsetMinutes));
}

double referenceSeconds(Date date) {
    // Negative for dates before 2001.
    return std::chrono::duration<double>(date - referenceDate).count();
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    // Tested before the conversion, because a double too large for the clock's integer ticks has
    // no defined result. The limit is about 253 years either side of 2001.
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds) {
        return std::nullopt;
    }
    // Rounds to the nearest tick; cutting off would shift a date whose seconds the double holds
    // slightly too low.
    return referenceDate +
           std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace drav::platform::json
