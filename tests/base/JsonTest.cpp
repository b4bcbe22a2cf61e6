/*
 * Pins down the JSON layer from bytes to typed records and back. Text goes through parse() into an
 * ordered Value, and decoders such as required(), optional(), arrayOf() and mapOf() turn that into
 * C++ types; encode() and encodePrettySorted() go the other way. Failures surface as a JsonError
 * whose kind tells unreadable text, a missing key, a wrong type, a bad value and an unencodable
 * value apart, and errorOf() hands that error to the test. Most tests are tables of literals, with
 * SCOPED_TRACE naming the row that failed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <limits>

#include "base/Json.h"
#include "tests/support/JsonShapes.h"

namespace drav::platform::json {
namespace {

using namespace std::chrono;
using Kind = JsonError::Kind;

// Runs `decode` and returns the JsonError it throws; fails the test when it throws nothing.
template <class Decode>
JsonError errorOf(Decode decode) {
    try {
        decode();
    } catch (const JsonError& error) {
        return error;
    }
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs;
    // gtest's fatal macros work in void functions alone. The malformed error below is a filler,
    // and the test has already failed by then, even if it expects that kind.
    ADD_FAILURE() << "no JsonError thrown";
    return JsonError(Kind::malformed);
}

TEST(JsonEncode, ChatRequestBytesMatchTheWireFormExactly) {
    const Value request = {
        {"model", "preset:fast-audio"},
        {"messages",
         Value::array(
             {{{"role", "user"},
               {"content",
                Value::array({{{"type", "text"},
                               {"text", "Транскрибируй и почисти эту голосовую диктовку."}},
                              {{"type", "input_audio"},
                               {"input_audio", {{"data", "AAAA"}, {"format", "m4a"}}}}})}}})},
        {"temperature", 0.2},
        {"usage", {{"include", true}}},
    };
    const std::string expected =
        R"({"model":"preset:fast-audio","messages":[{"role":"user","content":[{"type":"text",)"
        R"("text":"Транскрибируй и почисти эту голосовую диктовку."},{"type":"input_audio",)"
        R"("input_audio":{"data":"AAAA","format":"m4a"}}]}],"temperature":0.2,)"
        R"("usage":{"include":true}})";
    // Compared as raw text and not as parsed JSON, because key order and number form are part of
    // what is being fixed here.
    EXPECT_EQ(encode(request), expected);
    // size() counts UTF-8 bytes, so each Cyrillic letter adds two.
    EXPECT_EQ(encode(request).size(), 295u);
}

TEST(JsonEncode, EscapesSlashesQuotesAndControlsAndKeepsUtf8Raw) {
    const std::pair<std::string, std::string> cases[] = {
        {"google/gemini-2.5-flash-lite", R"("google\/gemini-2.5-flash-lite")"},
        {"ab+/cd==", R"("ab+\/cd==")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0!", 5), R"("nul\u0000!")"},
        {"Привет 😀 \u2028", "\"Привет 😀 \u2028\""},
        {"bad\xFF byte\xE2\x82", "\"bad\uFFFD byte\uFFFD\""},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(encode(Value(text)), encoded);
    }
    // Keys take the same path as values: the slash is escaped and the bad byte replaced.
    EXPECT_EQ(encode(Value{{"a/b\xFF", 1}}), "{\"a\\/b\uFFFD\":1}");
}

TEST(JsonEncode, KeepsInsertionOrderAndWritesNumbersInShortestForm) {
    Value object;
    object["zeta"] = 1;
    object["alpha"] = Value::array({2, 3});
    object["mid"] = nullptr;
    EXPECT_EQ(encode(object), R"({"zeta":1,"alpha":[2,3],"mid":null})");

    // The stored type decides the form: a double keeps a fraction or an exponent (1.0, 1e+16), an
    // integer has neither. 0.1 + 0.2 needs 17 digits to read back as the same double, while 0.2
    // needs one. The last two rows are the ends of the 64-bit range, signed minimum and unsigned
    // maximum.
    const std::pair<Value, const char*> numbers[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {150.0, "150.0"},
        {0.2, "0.2"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-05, "1e-05"},
        {1e16, "1e+16"},
        {12, "12"},
        {-5, "-5"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    };
    for (const auto& [value, text] : numbers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(encode(value), text);
    }
}

// nlohmann's own dump() writes null for NaN and infinity, which would silently change the value;
// encode() has to report notEncodable instead.
TEST(JsonEncode, RefusesNumbersWithoutJsonForm) {
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        const auto error = errorOf([&] { encode(Value{{"temperature", value}}); });
        EXPECT_EQ(error.kind, Kind::notEncodable);
        EXPECT_FALSE(error.description().empty());
    }
}

TEST(JsonEncode, PrettySortedFormSortsEveryLevelByBytes) {
    Value insights;
    insights["totalWords"] = 12;
    // Byte order puts "Zebra" (0x5A) before "apple" (0x61), and the Cyrillic key last because its
    // UTF-8 lead byte is above all ASCII. Insertion order here is deliberately different.
    insights["topWords"] = {{"привет", 2}, {"Zebra", 1}, {"apple", 3}};
    insights["heatmap"] = Value::object();
    insights["avgWordsPerMinute"] = 0.0;
    // The object inside the array shows that sorting also reaches objects below arrays, while the
    // array's own elements keep their order.
    insights["list"] = Value::array({1, Value::array(), Value{{"b", 1}, {"a", "x/y"}}});
    const std::string expected =
        "{\n"
        "  \"avgWordsPerMinute\" : 0.0,\n"
        "  \"heatmap\" : {},\n"
        "  \"list\" : [\n"
        "    1,\n"
        "    [],\n"
        "    {\n"
        "      \"a\" : \"x\\/y\",\n"
        "      \"b\" : 1\n"
        "    }\n"
        "  ],\n"
        "  \"topWords\" : {\n"
        "    \"Zebra\" : 1,\n"
        "    \"apple\" : 3,\n"
        "    \"привет\" : 2\n"
        "  },\n"
        "  \"totalWords\" : 12\n"
        "}";
    EXPECT_EQ(encodePrettySorted(insights), expected);
    // Same content either way (plain nlohmann::json compares objects regardless of key order).
    EXPECT_EQ(nlohmann::json::parse(expected), nlohmann::json::parse(encode(insights)));
}

// Wraps the number 1 in `depth` arrays, so nested(3) is [[[1]]]. Value::array is spelled out
// because a braced list with a single element may be taken as a copy of that element instead of an
// array around it.
Value nested(int depth) {
    Value value = 1;
    for (int i = 0; i < depth; ++i) value = Value::array({std::move(value)});
    return value;
}

// Both directions accept exactly maxNestingDepth levels and refuse one more, so whatever encode()
// writes is not too deep for parse(). The error kind differs by direction: notEncodable when
// writing, malformed when reading. The 100000-level text must end in the same typed error, where
// unbounded recursion could exhaust the stack.
TEST(JsonEncode, NestingIsLimitedTheSameWayBothWays) {
    EXPECT_NO_THROW(encode(nested(maxNestingDepth)));
    EXPECT_EQ(errorOf([] { encode(nested(maxNestingDepth + 1)); }).kind, Kind::notEncodable);

    const auto text = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_NO_THROW(parse(text(maxNestingDepth)));
    EXPECT_EQ(errorOf([&] { parse(text(maxNestingDepth + 1)); }).kind, Kind::malformed);
    EXPECT_EQ(errorOf([&] { parse(text(100000)); }).kind, Kind::malformed);
}

TEST(JsonParse, MalformedTextGivesATypedError) {
    const std::string cases[] = {
        "",   "{",        "[1,]",        "{\"a\":1} x", "{'a':1}", "nul",
        "01", "\"\xFF\"", "\"\\ud800\"", "1e400",       "[1 2]",   "{\"a\" 1}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const auto error = errorOf([&] { parse(text); });
        EXPECT_EQ(error.kind, Kind::malformed);
        // rfind() with position 0 can match at the start alone, so this is a "begins with" check.
        EXPECT_EQ(error.description().rfind("Не удалось разобрать JSON", 0), 0u);
    }
}

// Uses nlohmann's parser as the reference: both must accept the first list with equal results and
// refuse the second. A change to parse() that makes it stricter or laxer than the library shows up
// here.
TEST(JsonParse, ReadsExactlyWhatNlohmannReads) {
    const std::string valid[] = {
        "0",
        "-0",
        "1.5",
        "-1.5e-3",
        "1E+2",
        "12.0",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e-400",
        "4.9e-324",
        R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")",
        "\"é😀\x7F\"",
        R"("\u0000")",
        " [ 1 , {\"a\" : [ ] } , null , true , false ] ",
        "\xEF\xBB\xBF{}",
        R"({"a":1,"b":[],"a":{"c":"d"}})",
    };
    for (const auto& text : valid) {
        SCOPED_TRACE(text);
        const Value ours = parse(text);
        const Value reference = Value::parse(text);
        // dump() alone would miss some differences: "-0" and "0" both print as 0, yet the library
        // stores the first as a signed and the second as an unsigned integer.
        EXPECT_EQ(ours.type(), reference.type());
        EXPECT_EQ(ours.dump(), reference.dump());
    }
    const std::string invalid[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":1,}",
        "[1 2]",
        "{'a':1}",
        "nul",
        "tru",
        "01",
        "-",
        "1.",
        ".5",
        "+1",
        "1e",
        "1e+",
        "\"\xFF\"",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE2\x82\"",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\x")",
        R"("\u12G4")",
        "\"a\nb\"",
        "\"abc",
        "[1]]",
        "{\"a\" 1}",
        "{1:2}",
        "NaN",
        "Infinity",
        "1e400",
        "-1e400",
        "[1,\n",
        "[] []",
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(errorOf([&] { parse(text); }).kind, Kind::malformed);
        // The base class is needed because the library reports 1e400 as out_of_range and syntax
        // errors as parse_error.
        EXPECT_THROW(Value::parse(text), Value::exception);
    }
}

TEST(JsonParse, ManyKeysKeepTheirOrderAndARepeatedKeyKeepsItsLastValue) {
    const Value many = parse(test::keysInOneObject(40'000));
    ASSERT_EQ(many.size(), 40'000u);
    EXPECT_EQ(many.begin().key(), "k0");
    EXPECT_EQ(as<std::int64_t>(requiredValue(many, "k39999")), 39'999);
    EXPECT_EQ(encode(many), test::keysInOneObject(40'000));

    // Small objects are searched member by member, large ones through an index: same rule.
    for (const std::size_t count : {3u, 40u}) {
        SCOPED_TRACE(count);
        std::string text = test::keysInOneObject(count);
        // Replaces the closing brace with a comma so that one more member can follow. With a count
        // of 3 the keys become k0, k1, k2, k1: the size stays 3, k1 stays second and its value
        // becomes "again".
        text.back() = ',';
        text += R"("k1":"again"})";
        const Value object = parse(text);
        EXPECT_EQ(object.size(), count);
        EXPECT_EQ(std::next(object.begin()).key(), "k1");
        EXPECT_EQ(required<std::string>(object, "k1"), "again");
    }
}

TEST(JsonParse, TooManyValuesAreRefusedBeforeTheyAreBuilt) {
    const auto zeros = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
        return text + "]";
    };
    // The array itself is one value.
    EXPECT_EQ(parse(zeros(maxValueCount - 1)).size(), maxValueCount - 1);
    // One element more than the accepted text above: maxValueCount zeros plus the array make
    // maxValueCount + 1 values.
    EXPECT_EQ(errorOf([&] { parse(zeros(maxValueCount)); }).detail, "слишком много значений");
    // Commas inside strings are text, not values.
    EXPECT_NO_THROW(parse("[\"" + std::string(2 * maxValueCount, ',') + "\\\"\"]"));

    // 31 MB of empty arrays in a key nobody reads: ten million values.
    std::string hostile = R"({"choices":[],"ignored":[)";
    while (hostile.size() < (31u << 20)) hostile += "[],";
    // The loop leaves a trailing comma, so a last empty array comes first, then the brackets that
    // close the list and the object. The text is valid JSON, and the value limit is the reason for
    // refusing it.
    hostile += "[]]}";
    rusage before{};
    // Measured after the text is built, so its own 31 MB are already in the baseline. ru_maxrss is
    // a high-water mark, in kB on Linux, which makes the limit below 200 MB.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(errorOf([&] { parse(hostile); }).detail, "слишком много значений");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kB of peak growth";
}

// How soon the cancelled decode stops, against the whole one, is bench/json_decode's figure.
TEST(JsonParse, ACancelStopsALongDecode) {
    CancelToken cancelled;
    cancelled.cancel();
    const std::string cases[] = {test::objectsInAnIgnoredKey(300'000),
                                 test::zerosInOneArray(300'000)};
    for (const auto& text : cases) {
        // Parsing without a token first proves that the text is valid and within the limits, so
        // the exception on the next line can come from nothing but the cancel.
        EXPECT_NO_THROW(parse(text));
        EXPECT_THROW(parse(text, cancelled), CancelledError);
    }
}

// One row of the integer table. When `value` is set the literal must decode to it and `failure` is
// not looked at; when it is empty, `failure` is the expected kind.
struct IntCase {
    const char* literal;
    std::optional<std::int64_t> value;
    Kind failure;
};

// What counts is the numeric value, not the spelling: 12.0 and 1e3 are whole and fit, so they
// decode to 12 and 1000. Fractions and numbers outside the int64 range are invalidValue, for
// instance 9223372036854775808, one above the maximum. Other JSON types are wrongType, and null is
// treated like an absent key.
TEST(JsonDecode, IntegerFieldsAreStrict) {
    const IntCase cases[] = {
        {"12", 12, {}},
        {"-12", -12, {}},
        {"0", 0, {}},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), {}},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), {}},
        {"12.0", 12, {}},
        {"1e3", 1000, {}},
        {"1.5", std::nullopt, Kind::invalidValue},
        {"-0.5", std::nullopt, Kind::invalidValue},
        {"9223372036854775808", std::nullopt, Kind::invalidValue},
        {"-9223372036854775809", std::nullopt, Kind::invalidValue},
        {"18446744073709551616", std::nullopt, Kind::invalidValue},
        {"1e19", std::nullopt, Kind::invalidValue},
        {"\"12\"", std::nullopt, Kind::wrongType},
        {"true", std::nullopt, Kind::wrongType},
        {"[1]", std::nullopt, Kind::wrongType},
        {"null", std::nullopt, Kind::missingKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const Value object = parse(std::string("{\"tokens\":") + c.literal + "}");
        if (c.value) {
            EXPECT_EQ(required<std::int64_t>(object, "tokens"), *c.value);
            continue;
        }
        const auto error = errorOf([&] { required<std::int64_t>(object, "tokens"); });
        EXPECT_EQ(error.kind, c.failure);
        EXPECT_EQ(error.key, "tokens");
        EXPECT_NE(error.description().find("«tokens»"), std::string::npos);
    }
}

TEST(JsonDecode, DoubleFieldsTakeIntegerLiteralsButNothingElse) {
    const std::pair<const char*, double> numbers[] = {
        {"1", 1.0},
        {"-3", -3.0},
        {"0.25", 0.25},
        {"1e-05", 1e-05},
        {"18446744073709551615", 18446744073709551615.0},
    };
    for (const auto& [literal, value] : numbers) {
        SCOPED_TRACE(literal);
        EXPECT_EQ(as<double>(parse(literal)), value);
    }
    // Here null is a wrongType, unlike in the integer table, because as() looks at a bare value
    // and knows no key that could be missing.
    for (const char* literal : {"\"1.0\"", "true", "null", "{}"}) {
        SCOPED_TRACE(literal);
        EXPECT_EQ(errorOf([&] { as<double>(parse(literal)); }).kind, Kind::wrongType);
    }
}

TEST(JsonDecode, StringsAndBoolsTakeOnlyTheirOwnType) {
    const Value object = parse(R"({"s":"да","b":false,"n":1,"t":"true"})");
    EXPECT_EQ(required<std::string>(object, "s"), "да");
    EXPECT_FALSE(required<bool>(object, "b"));
    EXPECT_EQ(errorOf([&] { required<std::string>(object, "n"); }).kind, Kind::wrongType);
    EXPECT_EQ(errorOf([&] { required<bool>(object, "n"); }).kind, Kind::wrongType);
    EXPECT_EQ(errorOf([&] { required<bool>(object, "t"); }).kind, Kind::wrongType);
    // Looking up a key in something that is not an object is a wrongType, not a missingKey.
    EXPECT_EQ(errorOf([&] { required<std::string>(parse("[]"), "s"); }).kind, Kind::wrongType);
}

struct Usage {
    std::int64_t promptTokens;
    std::optional<double> cost;
};

// Braces evaluate from left to right, so prompt_tokens is read before cost and is the key reported
// when both are bad.
Usage decodeUsage(const Value& value) {
    const Value& object = asObject(value);
    return {required<std::int64_t>(object, "prompt_tokens"), optional<double>(object, "cost")};
}

TEST(JsonDecode, RecordDecodersIgnoreUnknownKeysAndTreatNullAsAbsent) {
    const Value reply = parse(R"({
        "id": "gen-1", "extra": {"deep": [1, {"x": null}]},
        "usage": {"prompt_tokens": 7, "cost": null, "unknown": "yes"},
        "choices": [{"usage": {"prompt_tokens": 1, "cost": 0.5}}]
    })");
    // The reply holds two "usage" objects; 7 and not 1 shows that the lookup stays at the top
    // level and does not search inside "choices".
    const auto usage = required(reply, "usage", decodeUsage);
    EXPECT_EQ(usage.promptTokens, 7);
    EXPECT_FALSE(usage.cost);
    EXPECT_FALSE(optional<std::string>(reply, "absent"));
    EXPECT_FALSE(optional(reply, "missing", decodeUsage));

    const auto choices = required(reply, "choices", [](const Value& v) {
        return arrayOf(v,
                       [](const Value& choice) { return required(choice, "usage", decodeUsage); });
    });
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].cost, 0.5);
}

TEST(JsonDecode, FailuresNameTheInnermostKey) {
    const Value reply =
        parse(R"({"usage":{"prompt_tokens":"7"},"list":[{"prompt_tokens":1},{"cost":1}],)"
              R"("counts":{"docs":3,"code":"2"},"text":5})");
    auto error = errorOf([&] { required(reply, "usage", decodeUsage); });
    EXPECT_EQ(error.kind, Kind::wrongType);
    EXPECT_EQ(error.key, "prompt_tokens");

    // The first element decodes and the second has no prompt_tokens, so one bad element fails the
    // whole array.
    error = errorOf(
        [&] { required(reply, "list", [](const Value& v) { return arrayOf(v, decodeUsage); }); });
    EXPECT_EQ(error.kind, Kind::missingKey);
    EXPECT_EQ(error.key, "prompt_tokens");

    // optional() forgives an absent or null key, not a value of the wrong type.
    error = errorOf([&] { optional<std::string>(reply, "text"); });
    EXPECT_EQ(error.key, "text");

    // The value of "usage" is itself the wrong type, an object where an array is wanted. No inner
    // key is involved, so the error names "usage".
    error = errorOf(
        [&] { required(reply, "usage", [](const Value& v) { return arrayOf(v, as<bool>); }); });
    EXPECT_EQ(error.kind, Kind::wrongType);
    EXPECT_EQ(error.key, "usage");

    error = errorOf([&] {
        required(reply, "counts", [](const Value& v) { return mapOf(v, as<std::int64_t>); });
    });
    // In a map the entry's own key is the innermost one, so "code" is reported and not "counts".
    EXPECT_EQ(error.key, "code");
}

TEST(JsonDecode, ReadsObjectsAsMaps) {
    const Value object = parse(R"({"counts":{"docs":3,"code":2}})");
    const auto counts =
        required(object, "counts", [](const Value& v) { return mapOf(v, as<std::int64_t>); });
    EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"code", 2}, {"docs", 3}}));
}

const Date noonJanuary15 = sys_days{2026y / 1 / 15} + 12h;

TEST(JsonDates, IsoTextReadsOffsetsAndRefusesFractions) {
    // The offset is subtracted to get UTC: 15:00 at +03:00 and 07:30 at -04:30 are both 12:00, and
    // 02:00 on the 16th at +14:00 is noon on the 15th. The refused rows show how narrow the form
    // is: no fraction, not even .000, a capital T and Z, a colon in the offset, two digits per
    // field and a real calendar date.
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"2026-01-15T12:00:00Z", noonJanuary15},
        {"2026-01-15T15:00:00+03:00", noonJanuary15},
        {"2026-01-15T07:30:00-04:30", noonJanuary15},
        {"2026-01-16T02:00:00+14:00", noonJanuary15},
        {"2024-02-29T23:59:59Z", sys_days{2024y / 2 / 29} + 23h + 59min + 59s},
        {"2026-01-15T12:00:00.5Z", std::nullopt},
        {"2026-01-15T12:00:00.000Z", std::nullopt},
        {"2026-01-15T12:00:00.000+03:00", std::nullopt},
        {"2026-01-15 12:00:00Z", std::nullopt},
        {"2026-01-15T12:00:00", std::nullopt},
        {"2026-01-15T12:00:00+0300", std::nullopt},
        {"2026-01-15T12:00:00z", std::nullopt},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-01-15T24:00:00Z", std::nullopt},
        {"2026-01-15T12:60:00Z", std::nullopt},
        {"2026-01-15T12:00:60Z", std::nullopt},
        {"2026-01-15T12:00:00+24:00", std::nullopt},
        {"2026-1-15T12:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, date] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseIsoDate(text), date);
    }
}

// Dates the clock's nanoseconds cannot hold used to wrap around ("2300-..." read as 1715).
TEST(JsonDates, IsoDatesOutsideTheClocksRangeAreRefusedNotWrapped) {
    // A signed 64-bit count of nanoseconds spans about 9223372036.85 s either side of 1970, so the
    // last whole second is 23:47:16 and the first is 00:12:44. The range applies after the offset:
    // 02:47:16+03:00 on 12 April is that last second and passes, while 23:47:16-00:01 is a minute
    // later and does not.
    const std::pair<const char*, bool> cases[] = {
        {"1600-01-01T00:00:00Z", false},
        {"1677-09-21T00:12:43Z", false},
        {"1677-09-21T00:12:44Z", true},
        {"2262-04-11T23:47:16Z", true},
        {"2262-04-12T02:47:16+03:00", true},
        {"2262-04-11T23:47:17Z", false},
        {"2262-04-11T23:47:16-00:01", false},
        {"2300-01-01T00:00:00Z", false},
        {"9999-12-31T23:59:59Z", false},
        {"9999-12-31T23:59:59+14:00", false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text);
        const auto date = parseIsoDate(text);
        ASSERT_EQ(date.has_value(), accepted);
        if (accepted) {
            EXPECT_EQ(parseIsoDate(isoDateText(*date)), date);
        }
    }
    const auto error =
        errorOf([] { required(parse(R"({"d":"2300-01-01T00:00:00Z"})"), "d", asIsoDate); });
    EXPECT_EQ(error.kind, JsonError::Kind::invalidValue);
}

TEST(JsonDates, IsoTextIsWrittenInUtcWithWholeSeconds) {
    EXPECT_EQ(isoDateText(noonJanuary15), "2026-01-15T12:00:00Z");
    // The fraction is cut off, not rounded: 999 ms do not move the text to the next second.
    EXPECT_EQ(isoDateText(noonJanuary15 + 999ms), "2026-01-15T12:00:00Z");
    EXPECT_EQ(isoDateText(sys_days{1999y / 12 / 31} + 23h + 59min + 59s), "1999-12-31T23:59:59Z");

    const Value object = {{"generatedAt", isoDateText(noonJanuary15)}};
    EXPECT_EQ(encode(object), R"({"generatedAt":"2026-01-15T12:00:00Z"})");
    EXPECT_EQ(required(object, "generatedAt", asIsoDate), noonJanuary15);
    const auto error =
        errorOf([] { required(parse(R"({"d":"2026-01-15T12:00:00.1Z"})"), "d", asIsoDate); });
    EXPECT_EQ(error.kind, Kind::invalidValue);
    EXPECT_EQ(error.key, "d");
}

TEST(JsonDates, ReferenceSecondsCountFrom2001) {
    EXPECT_EQ(referenceSeconds(sys_days{2001y / 1 / 1}), 0.0);
    // 9145.5 days of 86400 s after 2001-01-01. Dates before 2001, like 1970 below, come out
    // negative.
    EXPECT_EQ(referenceSeconds(noonJanuary15), 790171200.0);
    EXPECT_EQ(referenceSeconds(sys_days{1970y / 1 / 1}), -978307200.0);

    const double withFraction = 790171200.123456;
    const auto date = dateFromReferenceSeconds(withFraction);
    ASSERT_TRUE(date);
    // Exact equality holds because doubles of this size are about 1.2e-7 s apart, much coarser
    // than the clock's nanoseconds, so rounding to a nanosecond and back finds the same double.
    EXPECT_EQ(referenceSeconds(*date), withFraction);

    // A quarter of a second is exact in binary, so the encoded text ends in .25 without stray
    // digits.
    const Value stored = {{"measuredAt", referenceSeconds(noonJanuary15 + 250ms)}};
    EXPECT_EQ(encode(stored), R"({"measuredAt":790171200.25})");
    EXPECT_EQ(required(parse(encode(stored)), "measuredAt", asReferenceDate),
              noonJanuary15 + 250ms);
    EXPECT_EQ(required(parse(R"({"d":790171200})"), "d", asReferenceDate), noonJanuary15);

    // 1e12 seconds are over 31000 years, far beyond the roughly 292 years the clock covers on each
    // side of 1970. Such input must give no date, since converting an out-of-range double to an
    // integer is undefined behaviour.
    for (const double seconds : {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 1e12, -1e12, 1e300}) {
        SCOPED_TRACE(seconds);
        EXPECT_FALSE(dateFromReferenceSeconds(seconds));
    }
    // 1e300 is a valid JSON number, so parse() accepts it and the date decoder is what refuses it.
    EXPECT_EQ(errorOf([] { asReferenceDate(parse("1e300")); }).kind, Kind::invalidValue);
}

}  // namespace
}  // namespace drav::platform::json
