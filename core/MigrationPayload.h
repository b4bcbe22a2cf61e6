#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"

namespace drav {

// The previous application's export ("migrate-drav.json"). Dates are ISO 8601 texts with a time
// zone and whole seconds; unknown keys are ignored; a missing required key or a value of another
// type makes the whole export unreadable (JsonError).
struct MigrationPayload {
    using Date = platform::json::Date;

    // The only format version we read.
    static constexpr std::int64_t supportedVersion = 1;

    struct SettingsSnapshot {
        bool useFnHotkey = true;
        bool useEmbeddedKey = true;
        std::string preset;  // applied only when it names a preset
        std::vector<std::string> useCases;
        std::string customModelId;
        bool showInDock = false;
        bool launchAtLogin = true;
        std::string cmdQBehavior;  // applied only when it names a behaviour
        bool onboardingCompleted = false;
        std::optional<Date> firstLaunchDate;
        double totalSpentUSD = 0;
        std::int64_t totalRequests = 0;
        std::optional<Date> lastRequestAt;

        static SettingsSnapshot fromJson(const platform::json::Value& value);
    };

    std::int64_t version = supportedVersion;
    Date exportedAt;
    std::string fromBundleId;
    std::optional<std::string> bearerToken;
    std::optional<std::string> deviceId;
    SettingsSnapshot settings;
    std::optional<std::string> historyDBPath;

    // Just the version of a parsed export, so a newer format is told apart before its other
    // keys, which may have changed, are decoded. Throws JsonError.
    static std::int64_t versionOf(const platform::json::Value& value);
    static MigrationPayload fromJson(const platform::json::Value& value);
};

}  // namespace drav
