/*
 * Steps the onboarding from its first page to its last and records the finish in the settings.
 * Moves in both directions end in moveTo, which stores the new index before it emits the signal,
 * so a listener that reads step() sees the new value. The forward path also sends analytics.
 */
#include "ui/onboarding/WelcomeWizard.h"

#include <array>

#include "account/AnalyticsService.h"
#include "base/Json.h"
#include "core/SettingsStore.h"

namespace drav {

namespace json = platform::json;

WelcomeWizard::WelcomeWizard(std::shared_ptr<SettingsStore> settings, std::function<void()> onClose)
    : settings_(std::move(settings)), onClose_(std::move(onClose)) {}

std::string WelcomeWizard::stepName(int step) {
    static constexpr std::array<const char*, totalSteps> names{"hello", "hotkey",      "use_cases",
                                                               "login", "permissions", "test"};
    // An index outside 0 to 5 takes the generic name: 6 gives "step_6" instead of a read past the
    // array.
    if (step >= 0 && step < totalSteps) return names[static_cast<std::size_t>(step)];
    return "step_" + std::to_string(step);
}

bool WelcomeWizard::canAdvance() const {
    return step_ != useCasesStep || !settings_->useCases().get().empty();
}

std::string WelcomeWizard::primaryButtonLabel() const {
    return isLastStep() ? "Готово" : "Дальше";
}

void WelcomeWizard::advance() {
    if (!isLastStep()) {
        // Leaving step 0 reports from_step 0 and step_name "hotkey"; step_ must still hold the old
        // index here.
        const int to = step_ + 1;
        auto properties = json::Value::object();
        properties["from_step"] = step_;
        properties["to_step"] = to;
        properties["step_name"] = stepName(to);
        AnalyticsService::shared().track("onboarding_step_advanced", properties);
        moveTo(to);
        return;
    }
    // Stored before onClose_ runs, so the flag is already set when the owner reacts.
    settings_->setOnboardingCompleted(true);
    auto properties = json::Value::object();
    properties["byok_key_entered"] = false;
    properties["use_cases_count"] = static_cast<std::int64_t>(settings_->useCases().get().size());
    AnalyticsService::shared().track("onboarding_completed", properties);
    if (onClose_) onClose_();
}

void WelcomeWizard::back() {
    if (step_ > 0) moveTo(step_ - 1);
}

void WelcomeWizard::moveTo(int step) {
    const int from = step_;
    step_ = step;
    stepChanged.emit(from, step_);
}

}  // namespace drav
