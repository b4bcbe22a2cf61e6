/*
 * Holds the user's settings and spend figures in memory as published properties and mirrors them
 * in the user defaults. The constructor reads each stored value once, with a fallback for what is
 * missing or unreadable. After that most setters go through assign, which signals the change,
 * writes the defaults and then sets the property; a few use announce, which leaves the defaults
 * alone. Spend is added up in recordSpend, which also keeps a total per month that exists only in
 * the defaults. The launch-at-login setting additionally drives the system's login item, whose
 * last failure is published too.
 */
#include "core/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/LoginItem.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"

namespace drav {
namespace {

using platform::UserDefaults;

// These strings are the names under which values lie in the user defaults, so changing one makes a
// value saved under the old name unreachable and the setting falls back to its default.
constexpr const char* apiKeyKey = "openrouter_api_key";
constexpr const char* customModelIdKey = "custom_model_id";
constexpr const char* useEmbeddedKeyKey = "use_embedded_key";
constexpr const char* presetKey = "pipeline_preset";
constexpr const char* useCasesKey = "use_cases";
constexpr const char* onboardingCompletedKey = "onboarding_done_v2";
constexpr const char* showInDockKey = "show_in_dock";
constexpr const char* useFnHotkeyKey = "use_fn_hotkey";
constexpr const char* launchAtLoginKey = "launch_at_login";
constexpr const char* totalSpentKey = "total_spent_usd";
constexpr const char* totalRequestsKey = "total_requests";
constexpr const char* lastRequestAtKey = "last_request_at";
constexpr const char* lastIdleNudgeAtKey = "last_idle_nudge_at";
constexpr const char* lastLongHoldTipAtKey = "last_long_hold_tip_at";
constexpr const char* lastShortTapTipAtKey = "last_short_tap_tip_at";
constexpr const char* cmdQBehaviorKey = "cmd_q_behavior";
// Unlike the names above, this is not a defaults key but the notification posted when the hotkey
// choice is set.
constexpr const char* hotkeyModeChanged = "TessikHotkeyModeChanged";

UserDefaults& defaults() {
    return platform::userDefaults();
}

// Only a stored Boolean counts; anything else under these keys means the default, true.
bool storedBoolOrTrue(const char* key) {
    return defaults().boolValue(key).valueOr(true);
}

// Reads an enum stored as text. A missing value and a text that fromRaw doesn't know both give the
// fallback, so a value dropped from the enum can't stop the settings from loading.
template <class E>
E storedRawOr(const char* key, E fallback) {
    const auto text = defaults().stringValue(key);
    if (!text) return fallback;
    return fromRaw<E>(*text).value_or(fallback);
}

// A spend total that is not a number (stored by a broken build or by hand) would poison every
// later sum: it reads as 0, and the next write heals the stored value.
double storedSpend(const std::string& key) {
    const double value = defaults().convertedDouble(key);
    return std::isfinite(value) ? value : 0;
}

// Texts that match no use case are skipped while the rest are kept, and duplicates collapse in the
// set. A missing array gives an empty set.
std::set<UseCase> storedUseCases() {
    std::set<UseCase> useCases;
    const auto texts = defaults().stringArrayValue(useCasesKey);
    if (!texts) return useCases;
    for (const auto& text : *texts)
        if (const auto useCase = fromRaw<UseCase>(text)) useCases.insert(*useCase);
    return useCases;
}

// An empty date removes the key, so the next start reads no date instead of the old one.
void storeDate(const char* key, const std::optional<SettingsStore::Date>& date) {
    if (date)
        defaults().setDate(key, *date);
    else
        defaults().remove(key);
}

// "monthly_spent." and the month of `date` in the user's time zone, "yyyy-MM".
std::string monthlySpentKey(SettingsStore::Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The fixed text takes 14 characters, and 48 leaves room even for the longest int values in
    // both numbers.
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 give "monthly_spent.2025-03". The
    // zero padding keeps the key of a month the same length.
    std::snprintf(text, sizeof text, "monthly_spent.%04d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1);
    return text;
}

// A program run from its build tree is never registered, on purpose: the entry would break with
// the next build.
bool refusedForBuildTree(const std::exception_ptr& failure) {
    // The type behind an exception_ptr can only be examined by throwing it again. The pointer must
    // not be null; the caller passes the exception it is just handling. Anything other than a
    // LoginItemError counts as a real failure.
    try {
        std::rethrow_exception(failure);
    } catch (const platform::LoginItemError& error) {
        return error.kind == platform::LoginItemError::Kind::runningFromBuildTree;
    } catch (...) {
    }
    return false;
}

}  // namespace

// The properties are filled directly, so loading emits no change signal, writes nothing back and
// doesn't touch the login item.
SettingsStore::SettingsStore()
    : apiKey_(defaults().stringValue(apiKeyKey).valueOr("")),
      customModelId_(defaults().stringValue(customModelIdKey).valueOr("")),
      useEmbeddedKey_(storedBoolOrTrue(useEmbeddedKeyKey)),
      preset_(storedRawOr(presetKey, PipelinePreset::fast)),
      useCases_(storedUseCases()),
      onboardingCompleted_(defaults().convertedBool(onboardingCompletedKey)),
      showInDock_(defaults().convertedBool(showInDockKey)),
      useFnHotkey_(storedBoolOrTrue(useFnHotkeyKey)),
      launchAtLogin_(storedBoolOrTrue(launchAtLoginKey)),
      totalSpentUSD_(storedSpend(totalSpentKey)),
      totalRequests_(defaults().convertedInteger(totalRequestsKey)),
      lastRequestAt_(defaults().dateValue(lastRequestAtKey).optional()),
      lastIdleNudgeAt_(defaults().dateValue(lastIdleNudgeAtKey).optional()),
      lastLongHoldTipAt_(defaults().dateValue(lastLongHoldTipAtKey).optional()),
      lastShortTapTipAt_(defaults().dateValue(lastShortTapTipAtKey).optional()),
      cmdQBehavior_(storedRawOr(cmdQBehaviorKey, CmdQBehavior::ask)) {}

// The key is written before the value changes, so an observer of the new value that looks into
// the defaults finds it there too.
template <class T, class Write>
void SettingsStore::assign(platform::Published<T>& property, T value, Write write) {
    // Observers are told before anything changes, so they can still read the old value here. There
    // is no comparison with the old value: setting the same one again signals and writes again.
    objectWillChange.emit();
    // The value is written while it is still whole, since the next step moves it away. If the
    // write throws, the property keeps its old value.
    write(value);
    property.set(std::move(value));
}

// Changes the value in memory only. A caller that wants it to survive a restart must write the
// defaults itself, as recordSpend and markRequest do.
template <class T>
void SettingsStore::announce(platform::Published<T>& property, T value) {
    objectWillChange.emit();
    property.set(std::move(value));
}

void SettingsStore::setApiKey(std::string value) {
    assign(apiKey_, std::move(value), [](const auto& v) { defaults().setString(apiKeyKey, v); });
}

void SettingsStore::setCustomModelId(std::string value) {
    assign(customModelId_, std::move(value),
           [](const auto& v) { defaults().setString(customModelIdKey, v); });
}

void SettingsStore::setUseEmbeddedKey(bool value) {
    assign(useEmbeddedKey_, value, [](bool v) { defaults().setBool(useEmbeddedKeyKey, v); });
}

void SettingsStore::setPreset(PipelinePreset value) {
    assign(preset_, value,
           [](PipelinePreset v) { defaults().setString(presetKey, std::string(rawValue(v))); });
}

void SettingsStore::setUseCases(std::set<UseCase> value) {
    assign(useCases_, std::move(value), [](const std::set<UseCase>& v) {
        std::vector<std::string> texts;
        for (const auto useCase : v) texts.emplace_back(rawValue(useCase));
        // The set is ordered by enum value; sorting the texts makes the stored array independent
        // of the order in which the enum lists its cases.
        std::sort(texts.begin(), texts.end());
        defaults().setStringArray(useCasesKey, texts);
    });
}

void SettingsStore::setOnboardingCompleted(bool value) {
    assign(onboardingCompleted_, value,
           [](bool v) { defaults().setBool(onboardingCompletedKey, v); });
}

void SettingsStore::setShowInDock(bool value) {
    assign(showInDock_, value, [](bool v) { defaults().setBool(showInDockKey, v); });
}

void SettingsStore::setUseFnHotkey(bool value) {
    assign(useFnHotkey_, value, [](bool v) { defaults().setBool(useFnHotkeyKey, v); });
    // Posted after assign, so a listener that reads the property or the defaults finds the new
    // choice.
    platform::notificationCenter().post(hotkeyModeChanged);
}

void SettingsStore::setLaunchAtLogin(bool value) {
    assign(launchAtLogin_, value, [](bool v) { defaults().setBool(launchAtLoginKey, v); });
    // Must follow assign, because it takes the wanted state from the property. If the system
    // refuses, the setting stays as the user chose it and the failure is published beside it.
    applyLaunchAtLogin();
}

void SettingsStore::setTotalSpentUSD(double value) {
    announce(totalSpentUSD_, value);
}

void SettingsStore::setTotalRequests(std::int64_t value) {
    announce(totalRequests_, value);
}

void SettingsStore::setLastRequestAt(std::optional<Date> value) {
    announce(lastRequestAt_, value);
}

void SettingsStore::storeTotalSpentUSD(double value) {
    // Keeps the stored total finite, matching what storedSpend accepts when it is read back.
    if (!std::isfinite(value)) value = 0;
    assign(totalSpentUSD_, value, [](double v) { defaults().setDouble(totalSpentKey, v); });
}

void SettingsStore::storeTotalRequests(std::int64_t value) {
    assign(totalRequests_, value,
           [](std::int64_t v) { defaults().setInteger(totalRequestsKey, v); });
}

void SettingsStore::storeLastRequestAt(Date value) {
    assign(lastRequestAt_, std::optional<Date>(value),
           [](const std::optional<Date>& v) { storeDate(lastRequestAtKey, v); });
}

void SettingsStore::setLastIdleNudgeAt(std::optional<Date> value) {
    assign(lastIdleNudgeAt_, value,
           [](const std::optional<Date>& v) { storeDate(lastIdleNudgeAtKey, v); });
}

void SettingsStore::setLastLongHoldTipAt(std::optional<Date> value) {
    assign(lastLongHoldTipAt_, value,
           [](const std::optional<Date>& v) { storeDate(lastLongHoldTipAtKey, v); });
}

void SettingsStore::setLastShortTapTipAt(std::optional<Date> value) {
    assign(lastShortTapTipAt_, value,
           [](const std::optional<Date>& v) { storeDate(lastShortTapTipAtKey, v); });
}

void SettingsStore::setCmdQBehavior(CmdQBehavior value) {
    assign(cmdQBehavior_, value,
           [](CmdQBehavior v) { defaults().setString(cmdQBehaviorKey, std::string(rawValue(v))); });
}

// Adds one request to the running totals, the last-request time and the current month. With a
// total of 1.25 and a month at 0.25, a cost of 0.5 leaves 1.75 and 0.75.
void SettingsStore::recordSpend(const UsageInfo& usage) {
    // A cost that is not a number would poison the totals for good; the request still counts.
    double cost = usage.costUSD;
    if (!std::isfinite(cost)) {
        platform::log().error("SettingsStore: cost is not a finite number, counted as 0");
        cost = 0;
    }
    announce(totalSpentUSD_, totalSpentUSD_.get() + cost);
    const auto requests = totalRequests_.get();
    // At the largest 64-bit value the count stays put, since adding one would overflow a signed
    // integer, which is undefined behaviour.
    announce(totalRequests_,
             requests == std::numeric_limits<std::int64_t>::max() ? requests : requests + 1);
    markRequest();
    // The totals are written from the properties after both have changed, so an observer called
    // during announce still finds the previous totals in the defaults.
    defaults().setDouble(totalSpentKey, totalSpentUSD_.get());
    defaults().setInteger(totalRequestsKey, totalRequests_.get());

    const auto monthKey = monthlySpentKey(platform::clock().now());
    // The month total is read, raised and written in the defaults alone. A month without an entry
    // has to start at 0, and a stored value that isn't finite also counts as 0, so the new month
    // needs no reset step.
    defaults().setDouble(monthKey, storedSpend(monthKey) + cost);
}

void SettingsStore::markRequest() {
    // One reading of the clock serves both memory and defaults, so the two can't differ.
    const auto now = platform::clock().now();
    announce(lastRequestAt_, std::optional<Date>(now));
    defaults().setDate(lastRequestAtKey, now);
}

// Brings the system's login item in line with the setting. It compares with the current status
// first, so calling it again when both already agree registers or unregisters nothing.
void SettingsStore::applyLaunchAtLogin() {
    using Status = platform::LoginItem::Status;
    auto& item = platform::loginItem();
    const auto status = item.status();
    try {
        if (launchAtLogin_.get()) {
            // An item still waiting for approval is not enabled, so it is registered again here,
            // whereas switching off removes it in either state.
            if (status != Status::enabled) {
                item.registerItem();
                platform::log().info("Launch at login: registered");
            }
        } else if (status == Status::enabled || status == Status::requiresApproval) {
            item.unregisterItem();
            platform::log().info("Launch at login: unregistered");
        }
        // Reached only when nothing threw. An earlier failure is cleared, and without one
        // observers are spared a needless signal.
        if (launchAtLoginFailure_.get()) announce(launchAtLoginFailure_, {});
    } catch (...) {
        const auto failure = std::current_exception();
        const auto description = describe(failure);
        if (!refusedForBuildTree(failure)) {
            platform::log().error((launchAtLogin_.get() ? "Launch at login register failed: "
                                                        : "Launch at login unregister failed: ") +
                                  description);
        } else if (!buildTreeNoted_) {
            // Nothing failed: a note for the developer, once a run.
            platform::log().info("Launch at login: not registered: " + description);
            buildTreeNoted_ = true;
        }
        // Published on every failure, including the build-tree refusal whose log note appears just
        // once.
        announce(launchAtLoginFailure_, std::optional<std::string>(description));
    }
}

// These texts are the stored form of the choice and are read back by fromRaw, so changing one
// turns a saved choice into the default, ask.
std::string_view rawValue(SettingsStore::CmdQBehavior behavior) {
    switch (behavior) {
        case SettingsStore::CmdQBehavior::ask:
            return "ask";
        case SettingsStore::CmdQBehavior::minimize:
            return "minimize";
        case SettingsStore::CmdQBehavior::quit:
            return "quit";
    }
    // Reached only by a value outside the enum, for instance one made by a cast.
    return "ask";
}

template <>
std::optional<SettingsStore::CmdQBehavior> fromRaw<SettingsStore::CmdQBehavior>(
    std::string_view raw) {
    // Searching through rawValue keeps the texts in one place. The match is exact: "Quit" gives
    // nothing, and storedRawOr then falls back to ask.
    for (const auto behavior : allCmdQBehaviors)
        if (rawValue(behavior) == raw) return behavior;
    return std::nullopt;
}

// Gives the model id to use in place of the default choice, or none. The maker's backend rules out
// a custom id whatever was typed; otherwise surrounding white space is dropped, so " a/b " becomes
// "a/b" and a field of blanks counts as empty.
std::optional<std::string> effectiveCustomModelId(bool usesMakersBackend,
                                                  std::string_view customModelId) {
    if (usesMakersBackend) return std::nullopt;
    auto trimmed = platform::trimWhitespaceAndNewlines(customModelId);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace drav
