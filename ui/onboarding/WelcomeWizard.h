#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Signal.h"

namespace drav {

class SettingsStore;

// The wizard's own logic: which of the six steps is current, whether the user may move on, and
// what moving on reports and stores. The view animates what this decides; `step` changes at once.
class WelcomeWizard {
public:
    static constexpr int totalSteps = 6;
    static constexpr int useCasesStep = 2;

    WelcomeWizard(std::shared_ptr<SettingsStore> settings, std::function<void()> onClose);

    // The analytics name of a step: "hello" ... "test", else "step_" and the index.
    static std::string stepName(int step);

    int step() const { return step_; }
    bool isLastStep() const { return step_ == totalSteps - 1; }
    // False only on the use-cases step while no case is chosen.
    bool canAdvance() const;
    // "Дальше", or "Готово" on the last step.
    std::string primaryButtonLabel() const;

    // Steps 0 to 4: reports the step entered and moves on. The last step: marks the onboarding
    // done, reports it and closes; the step stays the last one.
    void advance();
    // One step back; reports nothing.
    void back();

    // (from, to) after every change of `step`.
    platform::Signal<int, int> stepChanged;

private:
    void moveTo(int step);

    std::shared_ptr<SettingsStore> settings_;
    std::function<void()> onClose_;
    int step_ = 0;
};

}  // namespace drav
