/*
 * Checks how a history entry is turned into JSON and back, and how its dates convert to and from
 * Unix seconds. The JSON tests start from one entry with all optionals filled in, then clear,
 * null, remove or replace values to show what the reader accepts. Written text is compared
 * exactly, so key order and escaping are part of the contract, while the reader must name the key
 * it refuses and the kind of error.
 */
#include <gtest/gtest.h>

#include "history/HistoryEntry.h"

namespace drav {
namespace {

namespace json = platform::json;

// Fills every optional, so a field lost on the way out or back breaks the round trip. The text and
// the path contain slashes, which the encoder writes as \/.
HistoryEntry fullEntry() {
    HistoryEntry entry;
    entry.id = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    entry.createdAt = *json::parseIsoDate("2026-01-15T12:00:00Z");
    entry.durationSec = 3.25;
    entry.text = "Привет/мир";
    entry.errorMessage = "ошибка";
    entry.modelUsed = "Точная";
    entry.costUSD = 0.0012;
    entry.promptTokens = 120;
    entry.completionTokens = 30;
    entry.appContext = "Firefox";
    entry.category = TextCategory::emails;
    entry.audioPath = "/home/u/.local/share/Drav/audio/tessik-1.m4a";
    return entry;
}

TEST(HistoryEntryJson, WritesDeclaredKeysInOrderAndReadsBack) {
    const auto entry = fullEntry();
    EXPECT_EQ(json::encode(toJson(entry)),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","createdAt":"2026-01-15T12:00:00Z",)"
              R"("durationSec":3.25,"text":"Привет\/мир","errorMessage":"ошибка",)"
              R"("modelUsed":"Точная","costUSD":0.0012,"promptTokens":120,"completionTokens":30,)"
              R"("appContext":"Firefox","category":"emails",)"
              R"("audioPath":"\/home\/u\/.local\/share\/Drav\/audio\/tessik-1.m4a"})");
    EXPECT_EQ(historyEntryFromJson(toJson(entry)), entry);
}

TEST(HistoryEntryJson, AbsentOptionalsAreLeftOutAndReadAsAbsent) {
    HistoryEntry entry = fullEntry();
    entry.errorMessage.reset();
    entry.modelUsed.reset();
    entry.costUSD.reset();
    entry.promptTokens.reset();
    entry.completionTokens.reset();
    entry.appContext.reset();
    entry.category.reset();
    entry.audioPath.reset();
    const auto text = json::encode(toJson(entry));
    EXPECT_EQ(text,
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","createdAt":"2026-01-15T12:00:00Z",)"
              R"("durationSec":3.25,"text":"Привет\/мир"})");
    EXPECT_EQ(historyEntryFromJson(json::parse(text)), entry);
    // Null optionals read as absent too.
    auto withNulls = json::parse(text);
    // Writing and reading differ here: an absent optional is never written as null, but a null
    // that is read counts as absent.
    withNulls["category"] = nullptr;
    withNulls["costUSD"] = nullptr;
    EXPECT_EQ(historyEntryFromJson(withNulls), entry);
}

TEST(HistoryEntryJson, RefusesMissingRequiredKeysAndValuesOfTheWrongKind) {
    const auto valid = toJson(fullEntry());
    // Required keys are removed one by one, then single values are spoiled. Fractional seconds and
    // a time without a zone are invalid values, whereas a number for the date is the wrong type.
    // An unknown category is refused here, though HistoryDB reads such a row and leaves the
    // category empty.
    const struct {
        const char* key;
        json::Value value;  // null: the key is removed
        json::JsonError::Kind kind;
    } cases[] = {
        {"id", nullptr, json::JsonError::Kind::missingKey},
        {"createdAt", nullptr, json::JsonError::Kind::missingKey},
        {"durationSec", nullptr, json::JsonError::Kind::missingKey},
        {"text", nullptr, json::JsonError::Kind::missingKey},
        {"id", "not-a-uuid", json::JsonError::Kind::invalidValue},
        {"createdAt", "2026-01-15T12:00:00.5Z", json::JsonError::Kind::invalidValue},
        {"createdAt", "2026-01-15T12:00:00", json::JsonError::Kind::invalidValue},
        {"createdAt", 790000000.0, json::JsonError::Kind::wrongType},
        {"category", "poems", json::JsonError::Kind::invalidValue},
        {"promptTokens", 1.5, json::JsonError::Kind::invalidValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.value.dump());
        // A new copy for each case, so there is one defect at a time and the reported key can only
        // be that one.
        auto broken = valid;
        if (c.value.is_null()) {
            broken.erase(c.key);
        } else {
            broken[c.key] = c.value;
        }
        try {
            historyEntryFromJson(broken);
            ADD_FAILURE() << "read without error";
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.kind, c.kind);
            EXPECT_EQ(error.key, c.key);
        }
    }
}

TEST(HistoryEntryJson, AcceptsZoneOffsetsAndIntegerDurations) {
    auto value = toJson(fullEntry());
    // 15:00 at +03:00 is 12:00 UTC, the same instant as in fullEntry().
    value["createdAt"] = "2026-01-15T15:00:00+03:00";
    value["durationSec"] = 4;
    const auto entry = historyEntryFromJson(value);
    EXPECT_EQ(entry.createdAt, fullEntry().createdAt);
    EXPECT_EQ(entry.durationSec, 4.0);
}

TEST(HistoryEntryDates, UnixSecondsRoundTripAndRefuseWhatIsNoDate) {
    const auto date = *json::parseIsoDate("2026-01-15T12:00:00Z");
    EXPECT_EQ(unixSeconds(date), 1768478400.0);
    // A quarter of a second has an exact binary form, so the result can be compared for equality.
    EXPECT_EQ(dateFromUnixSeconds(1768478400.25), date + std::chrono::milliseconds(250));
    EXPECT_EQ(dateFromUnixSeconds(0), HistoryEntry::Date{});
    // 1e300 is a finite number but far outside the range of the date type, so a check for infinity
    // and NaN alone would let it through.
    for (const double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        EXPECT_FALSE(dateFromUnixSeconds(bad)) << bad;
    }
}

}  // namespace
}  // namespace drav
