/*
 * Decodes a parsed export into a MigrationPayload. Each key is pulled out by name with the type it
 * must have, and the first missing required key or wrong type throws, so a caller gets a complete
 * payload or none. versionOf can be called alone beforehand, and fromJson runs it again as its own
 * first step.
 */
#include "core/MigrationPayload.h"

namespace drav {
namespace json = platform::json;

MigrationPayload::SettingsSnapshot MigrationPayload::SettingsSnapshot::fromJson(
    const json::Value& value) {
    // Called for its type check alone; the result is not used. A settings value that is no object
    // fails here, before any key is looked up.
    json::asObject(value);
    const auto strings = [](const json::Value& array) {
        return json::arrayOf(array, json::as<std::string>);
    };
    SettingsSnapshot snapshot;
    snapshot.useFnHotkey = json::required<bool>(value, "useFnHotkey");
    snapshot.useEmbeddedKey = json::required<bool>(value, "useEmbeddedKey");
    snapshot.preset = json::required<std::string>(value, "preset");
    snapshot.useCases = json::required(value, "useCases", strings);
    snapshot.customModelId = json::required<std::string>(value, "customModelId");
    snapshot.showInDock = json::required<bool>(value, "showInDock");
    snapshot.launchAtLogin = json::required<bool>(value, "launchAtLogin");
    snapshot.cmdQBehavior = json::required<std::string>(value, "cmdQBehavior");
    snapshot.onboardingCompleted = json::required<bool>(value, "onboardingCompleted");
    // An export without a first launch date leaves the field empty, and applySettings then writes
    // nothing for it.
    snapshot.firstLaunchDate = json::optional(value, "firstLaunchDate", json::asIsoDate);
    snapshot.totalSpentUSD = json::required<double>(value, "totalSpentUSD");
    snapshot.totalRequests = json::required<std::int64_t>(value, "totalRequests");
    snapshot.lastRequestAt = json::optional(value, "lastRequestAt", json::asIsoDate);
    return snapshot;
}

std::int64_t MigrationPayload::versionOf(const json::Value& value) {
    json::asObject(value);
    return json::required<std::int64_t>(value, "version");
}

MigrationPayload MigrationPayload::fromJson(const json::Value& value) {
    MigrationPayload payload;
    payload.version = versionOf(value);
    payload.exportedAt = json::required(value, "exportedAt", json::asIsoDate);
    payload.fromBundleId = json::required<std::string>(value, "fromBundleId");
    payload.bearerToken = json::optional<std::string>(value, "bearerToken");
    payload.deviceId = json::optional<std::string>(value, "deviceId");
    payload.settings = json::required(value, "settings", SettingsSnapshot::fromJson);
    payload.historyDBPath = json::optional<std::string>(value, "historyDBPath");
    return payload;
}

}  // namespace drav
