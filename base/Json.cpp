#include "base/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/Numbers.h"
#include "base/Text.h"

namespace drav::platform::json {
namespace {

// Larger integers written with a fraction or an exponent may already have been rounded.
constexpr double largestExactInteger = 9007199254740992.0;

// Dates further than this from 2001 do not fit the clock's nanosecond range.
constexpr double largestReferenceSeconds = 8e9;

const Date referenceDate{std::chrono::seconds(978307200)};

std::string integerText(auto number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

class Writer {
public:
    Writer(bool pretty, bool sortKeys) : pretty_(pretty), sortKeys_(sortKeys) {}

    std::string take() { return std::move(out_); }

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
            case Value::value_t::binary:
            case Value::value_t::discarded:
                throw JsonError(JsonError::Kind::notEncodable, "двоичные данные");
        }
    }

private:
    void writeDouble(double number) {
        if (!std::isfinite(number)) {
            throw JsonError(JsonError::Kind::notEncodable, "число " + formatShortest(number));
        }
        // Doubles keep their point ("0.0"), so a double field never reads back as an integer.
        out_ += formatShortest(number);
    }

    void writeString(std::string_view text) {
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
        newLine(depth - 1);
        out_ += ']';
    }

    void writeObject(const Value& object, int depth) {
        checkDepth(depth);
        if (object.empty()) {
            out_ += "{}";
            return;
        }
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
constexpr std::size_t valuesBetweenCancelChecks = 1 << 14;

// The index of the quote that ends the string whose opening quote is at `open`, or the text's
// size when it never ends. A quote ends it unless an odd run of backslashes stands before it.
std::size_t endOfString(std::string_view text, std::size_t open) {
    std::size_t from = open + 1;
    while (true) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string_view::npos) return text.size();
        std::size_t backslashes = 0;
        while (quote - backslashes > open + 1 && text[quote - backslashes - 1] == '\\') {
            ++backslashes;
        }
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
    std::size_t values = 1;
    int depth = 0;
    std::size_t nextCancelCheck = bytesBetweenCancelChecks;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i >= nextCancelCheck) {
            cancel.throwIfCancelled();
            nextCancelCheck = i + bytesBetweenCancelChecks;
        }
        switch (text[i]) {
            case '"':
                i = endOfString(text, i);
                break;
            case '[':
            case '{': {
                if (++depth > maxNestingDepth) throw malformed("слишком глубокая вложенность");
                std::size_t next = i + 1;
                while (next < text.size() && isJsonSpace(text[next])) ++next;
                if (next < text.size() && text[next] != ']' && text[next] != '}') ++values;
                break;
            }
            case ']':
            case '}':
                --depth;
                break;
            case ',':
                ++values;
                break;
            default:
                break;
        }
        if (values > maxValueCount) throw malformed("слишком много значений");
    }
}

// Builds the tree from the parser's events in one pass. Objects collect their members first and
// become ordered maps when they close, so a repeated key is found through an index instead of a
// scan of every member before it.
class TreeBuilder {
public:
    explicit TreeBuilder(const CancelToken& cancel) : cancel_(cancel) {}

    Value take() { return std::move(root_); }

    bool null() { return add(Value()); }
    bool boolean(bool value) { return add(Value(value)); }
    bool number_integer(Value::number_integer_t value) { return add(Value(value)); }
    bool number_unsigned(Value::number_unsigned_t value) { return add(Value(value)); }
    bool number_float(Value::number_float_t value, const std::string&) {
        return add(Value(value));
    }
    // The parser clears its buffer before the next token, so the text may be taken.
    bool string(std::string& value) { return add(Value(std::move(value))); }
    bool binary(Value::binary_t&) { throw malformed("двоичные данные"); }

    bool start_object(std::size_t) {
        open_.push_back(Container{true, {}, {}, {}});
        return true;
    }
    bool key(std::string& name) {
        open_.back().key = std::move(name);
        return true;
    }
    bool end_object() {
        Container closed = std::move(open_.back());
        open_.pop_back();
        return add(objectOf(std::move(closed.members)));
    }
    bool start_array(std::size_t) {
        open_.push_back(Container{false, Value::array(), {}, {}});
        return true;
    }
    bool end_array() {
        Value closed = std::move(open_.back().array);
        open_.pop_back();
        return add(std::move(closed));
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        if (dynamic_cast<const nlohmann::detail::out_of_range*>(&error)) {
            throw malformed("число вне допустимого диапазона");
        }
        throw malformed("ошибка в байте " + std::to_string(position));
    }

private:
    struct Container {
        bool isObject;
        Value array;
        std::vector<std::pair<std::string, Value>> members;
        std::string key;
    };

    bool add(Value value) {
        if (++added_ % valuesBetweenCancelChecks == 0) cancel_.throwIfCancelled();
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (Container& parent = open_.back(); parent.isObject) {
            parent.members.emplace_back(std::move(parent.key), std::move(value));
        } else {
            parent.array.get_ref<Value::array_t&>().push_back(std::move(value));
        }
        return true;
    }

    static Value objectOf(std::vector<std::pair<std::string, Value>> members) {
        // Small objects are searched directly; larger ones through an index.
        constexpr std::size_t largestScannedObject = 16;
        Value object = Value::object();
        auto& map = object.get_ref<Value::object_t&>();
        map.reserve(members.size());
        std::unordered_map<std::string_view, std::size_t> index;
        const bool indexed = members.size() > largestScannedObject;
        for (auto& [name, value] : members) {
            std::size_t at = map.size();
            if (indexed) {
                if (const auto found = index.find(name); found != index.end()) at = found->second;
            } else {
                for (std::size_t i = 0; i < map.size(); ++i) {
                    if (map.begin()[i].first == name) at = i;
                }
            }
            if (at < map.size()) {
                map.begin()[at].second = std::move(value);
                continue;
            }
            map.Container::emplace_back(std::move(name), std::move(value));
            // The map never grows past its reserve, so its keys stay where they are.
            if (indexed) index.emplace(map.back().first, at);
        }
        return object;
    }

    const CancelToken& cancel_;
    std::vector<Container> open_;
    Value root_;
    std::size_t added_ = 0;
};
}  // namespace

JsonError::JsonError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}

std::string JsonError::description() const {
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
    if (key.empty()) key = name;
}

std::string encode(const Value& value) {
    Writer writer(false, false);
    writer.write(value, 0);
    return writer.take();
}

std::string encodePrettySorted(const Value& value) {
    Writer writer(true, true);
    writer.write(value, 0);
    return writer.take();
}

Value parse(std::string_view text) {
    return parse(text, CancelToken());
}

Value parse(std::string_view text, const CancelToken& cancel) {
    checkShape(text, cancel);
    TreeBuilder builder(cancel);
    Value::sax_parse(text.begin(), text.end(), &builder);
    return builder.take();
}

template <>
std::int64_t as<std::int64_t>(const Value& value) {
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
        if (number != std::trunc(number) || std::fabs(number) > largestExactInteger) {
            throw JsonError(JsonError::Kind::invalidValue, "нужно целое число");
        }
        return static_cast<std::int64_t>(number);
    }
    throw JsonError(JsonError::Kind::wrongType, "нужно целое число");
}

template <>
double as<double>(const Value& value) {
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
    if (!date) throw JsonError(JsonError::Kind::invalidValue, "нужна дата ISO 8601");
    return *date;
}

Date asReferenceDate(const Value& value) {
    const auto date = dateFromReferenceSeconds(as<double>(value));
    if (!date) throw JsonError(JsonError::Kind::invalidValue, "дата вне допустимого диапазона");
    return *date;
}

const Value& requiredValue(const Value& object, std::string_view key) {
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
    return &*found;
}

std::string isoDateText(Date date) {
    using namespace std::chrono;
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
    if (!ymd.ok()) return std::nullopt;
    const auto local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second);
    return Date(local - minutes(offsetMinutes));
}

double referenceSeconds(Date date) {
    return std::chrono::duration<double>(date - referenceDate).count();
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds) {
        return std::nullopt;
    }
    return referenceDate +
           std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace drav::platform::json
