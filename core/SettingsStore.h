#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/RawValue.h"
#include "base/Signal.h"
#include "core/UseCase.h"
#include "platform/UserDefaults.h"
#include "speech/PipelinePreset.h"
#include "speech/SpeechResult.h"

namespace drav {

// The user's settings and the counters the program keeps about its own use, over the user
// defaults and nothing else. Each value is read once, at creation; each assignment writes its key
// at once, also when the value is the same, so the store and the defaults never disagree.
// Main thread only.
//
// Observation: objectWillChange fires before any published value changes (AppState re-announces
// it); each property's `changed` signal then carries the new value.
class SettingsStore {
public:
    // What Ctrl+Q does.
    enum class CmdQBehavior { ask, minimize, quit };
    using Date = platform::UserDefaults::Date;

    // Reads every key; writes nothing, posts nothing, touches no login item.
    SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    platform::Signal<> objectWillChange;

    // "openrouter_api_key": the user's own OpenRouter key.
    const platform::Published<std::string>& apiKey() const { return apiKey_; }
    void setApiKey(std::string value);
    // "custom_model_id": a model the user typed for own-key use.
    const platform::Published<std::string>& customModelId() const { return customModelId_; }
    void setCustomModelId(std::string value);
    // "use_embedded_key": true sends dictations through the maker's backend with the account.
    const platform::Published<bool>& useEmbeddedKey() const { return useEmbeddedKey_; }
    void setUseEmbeddedKey(bool value);
    // "pipeline_preset".
    const platform::Published<PipelinePreset>& preset() const { return preset_; }
    void setPreset(PipelinePreset value);
    // "use_cases": stored as the raw values, sorted.
    const platform::Published<std::set<UseCase>>& useCases() const { return useCases_; }
    void setUseCases(std::set<UseCase> value);
    // "onboarding_done_v2".
    const platform::Published<bool>& onboardingCompleted() const { return onboardingCompleted_; }
    void setOnboardingCompleted(bool value);
    // "show_in_dock": the program shows a window-list icon.
    const platform::Published<bool>& showInDock() const { return showInDock_; }
    void setShowInDock(bool value);
    // "use_fn_hotkey": true records with the Fn key, false with the custom shortcut. Each
    // assignment then posts "TessikHotkeyModeChanged".
    const platform::Published<bool>& useFnHotkey() const { return useFnHotkey_; }
    void setUseFnHotkey(bool value);
    // "launch_at_login": each assignment then runs applyLaunchAtLogin.
    const platform::Published<bool>& launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLogin(bool value);

    // The spend counters: recordSpend and markRequest store them. Plain assignment changes only
    // the published value; the next start reads the stored one again.
    const platform::Published<double>& totalSpentUSD() const { return totalSpentUSD_; }
    void setTotalSpentUSD(double value);
    const platform::Published<std::int64_t>& totalRequests() const { return totalRequests_; }
    void setTotalRequests(std::int64_t value);
    const platform::Published<std::optional<Date>>& lastRequestAt() const { return lastRequestAt_; }
    void setLastRequestAt(std::optional<Date> value);
    // Counters taken over from elsewhere (the import): published and stored under their keys.
    void storeTotalSpentUSD(double value);
    void storeTotalRequests(std::int64_t value);
    void storeLastRequestAt(Date value);

    // When the idle nudge and the two gesture tips were last shown; nil removes the key.
    const platform::Published<std::optional<Date>>& lastIdleNudgeAt() const {
        return lastIdleNudgeAt_;
    }
    void setLastIdleNudgeAt(std::optional<Date> value);
    const platform::Published<std::optional<Date>>& lastLongHoldTipAt() const {
        return lastLongHoldTipAt_;
    }
    void setLastLongHoldTipAt(std::optional<Date> value);
    const platform::Published<std::optional<Date>>& lastShortTapTipAt() const {
        return lastShortTapTipAt_;
    }
    void setLastShortTapTipAt(std::optional<Date> value);

    // "cmd_q_behavior".
    const platform::Published<CmdQBehavior>& cmdQBehavior() const { return cmdQBehavior_; }
    void setCmdQBehavior(CmdQBehavior value);

    // After a transcription that came back with a usage record: adds its cost and one request to
    // the totals, marks the request and adds the cost to this month's "monthly_spent.yyyy-MM".
    void recordSpend(const UsageInfo& usage);
    // Sets lastRequestAt to now and stores it.
    void markRequest();
    // Brings the login item in line with launchAtLogin. A failure is logged and published in
    // launchAtLoginFailure (the stored value stays as the user set it).
    void applyLaunchAtLogin();
    // Why the login item does not follow launchAtLogin, as the user reads it; none once the item
    // agrees with the setting.
    const platform::Published<std::optional<std::string>>& launchAtLoginFailure() const {
        return launchAtLoginFailure_;
    }

private:
    template <class T, class Write>
    void assign(platform::Published<T>& property, T value, Write write);
    template <class T>
    void announce(platform::Published<T>& property, T value);

    platform::Published<std::string> apiKey_;
    platform::Published<std::string> customModelId_;
    platform::Published<bool> useEmbeddedKey_;
    platform::Published<PipelinePreset> preset_;
    platform::Published<std::set<UseCase>> useCases_;
    platform::Published<bool> onboardingCompleted_;
    platform::Published<bool> showInDock_;
    platform::Published<bool> useFnHotkey_;
    platform::Published<bool> launchAtLogin_;
    platform::Published<double> totalSpentUSD_;
    platform::Published<std::int64_t> totalRequests_;
    platform::Published<std::optional<Date>> lastRequestAt_;
    platform::Published<std::optional<Date>> lastIdleNudgeAt_;
    platform::Published<std::optional<Date>> lastLongHoldTipAt_;
    platform::Published<std::optional<Date>> lastShortTapTipAt_;
    platform::Published<CmdQBehavior> cmdQBehavior_;
    platform::Published<std::optional<std::string>> launchAtLoginFailure_;
    bool buildTreeNoted_ = false;
};

inline constexpr std::array<SettingsStore::CmdQBehavior, 3> allCmdQBehaviors{
    SettingsStore::CmdQBehavior::ask, SettingsStore::CmdQBehavior::minimize,
    SettingsStore::CmdQBehavior::quit};

std::string_view rawValue(SettingsStore::CmdQBehavior behavior);
template <>
std::optional<SettingsStore::CmdQBehavior> fromRaw<SettingsStore::CmdQBehavior>(
    std::string_view raw);

// The model an own-key cloud dictation uses instead of the preset's: none through the maker's
// backend, else the typed identifier trimmed of white space, none when nothing is left.
std::optional<std::string> effectiveCustomModelId(bool usesMakersBackend,
                                                  std::string_view customModelId);

}  // namespace drav
