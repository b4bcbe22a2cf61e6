/*
 * Converts history entries to and from JSON objects, and their times to and from seconds since
 * 1970. The two JSON functions share the same keys, so a key renamed in one must be renamed in the
 * other. Both time functions go through the platform's reference date and shift by the same
 * constant, which makes them inverses.
 */
#include "history/HistoryEntry.h"

namespace drav {
namespace json = platform::json;

namespace {

// 1970-01-01 lies this many seconds before the platform's reference date, 2001-01-01.
constexpr double referenceDateInUnixSeconds = 978307200;

// Text that does not parse becomes a JsonError, so the whole entry is refused instead of getting a
// substitute id.
platform::Uuid uuidFromJson(const json::Value& value) {
    const auto parsed = platform::Uuid::parse(json::as<std::string>(value));
    if (!parsed) throw json::JsonError(json::JsonError::Kind::invalidValue, "неверный UUID");
    return *parsed;
}

}  // namespace

// The reference date itself has 0 reference seconds and gives 978307200.
double unixSeconds(HistoryEntry::Date date) {
    return json::referenceSeconds(date) + referenceDateInUnixSeconds;
}

// 978307200 gives reference second 0, the start of 2001. The result is empty when the platform's
// conversion refuses the value.
std::optional<HistoryEntry::Date> dateFromUnixSeconds(double seconds) {
    return json::dateFromReferenceSeconds(seconds - referenceDateInUnixSeconds);
}

json::Value toJson(const HistoryEntry& entry) {
    json::Value object = json::Value::object();
    object["id"] = entry.id.text();
    object["createdAt"] = json::isoDateText(entry.createdAt);
    object["durationSec"] = entry.durationSec;
    object["text"] = entry.text;
    // The tests ask whether a value is set, not whether it is zero: a cost of 0 is written, an
    // unknown cost leaves no key.
    if (entry.errorMessage) object["errorMessage"] = *entry.errorMessage;
    if (entry.modelUsed) object["modelUsed"] = *entry.modelUsed;
    if (entry.costUSD) object["costUSD"] = *entry.costUSD;
    if (entry.promptTokens) object["promptTokens"] = *entry.promptTokens;
    if (entry.completionTokens) object["completionTokens"] = *entry.completionTokens;
    if (entry.appContext) object["appContext"] = *entry.appContext;
    if (entry.category) object["category"] = std::string(rawValue(*entry.category));
    if (entry.audioPath) object["audioPath"] = *entry.audioPath;
    return object;
}

HistoryEntry historyEntryFromJson(const json::Value& value) {
    // Called for its check alone; the result is dropped.
    json::asObject(value);
    HistoryEntry entry;
    entry.id = json::required(value, "id", uuidFromJson);
    entry.createdAt = json::required(value, "createdAt", json::asIsoDate);
    entry.durationSec = json::required<double>(value, "durationSec");
    entry.text = json::required<std::string>(value, "text");
    entry.errorMessage = json::optional<std::string>(value, "errorMessage");
    entry.modelUsed = json::optional<std::string>(value, "modelUsed");
    entry.costUSD = json::optional<double>(value, "costUSD");
    entry.promptTokens = json::optional<std::int64_t>(value, "promptTokens");
    entry.completionTokens = json::optional<std::int64_t>(value, "completionTokens");
    entry.appContext = json::optional<std::string>(value, "appContext");
    entry.category = json::optional(value, "category", enumFromJson<TextCategory>);
    entry.audioPath = json::optional<std::string>(value, "audioPath");
    return entry;
}

}  // namespace drav
