#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "ui/onboarding/FrameTicker.h"
#include "ui/onboarding/WelcomeWizard.h"

class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace drav {

class AppState;
class StepTransition;

// The wizard frame: the current step over a divider and the footer (step dots, "Назад" from
// step 1, the primary button). A change of step shows at once and slides over 0.25 s; Return
// and Enter press the primary button while it is enabled, unless the sign-in form (which has
// its own Return) is shown or a shortcut is being recorded.
class WelcomeView : public QWidget {
public:
    // The window's content where the screen has room for it. 580 high, not 540: the sign-in
    // step with a long server error under its form needs about 406 of the step's room, and 540
    // leaves 397.
    static constexpr int width = 620;
    static constexpr int height = 580;

    WelcomeView(std::shared_ptr<AppState> appState, std::function<void()> onClose,
                QWidget* parent = nullptr);
    ~WelcomeView() override;

    WelcomeWizard& wizard() { return wizard_; }
    QWidget* stepContent() const { return stepContent_; }
    QPushButton* primaryButton() const { return primaryButton_; }
    QPushButton* backButton() const { return backButton_; }
    bool isTransitioning() const { return transitionTicker_.isRunning(); }
    StepTransition* transition() const { return transition_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    class StepDots;

    QWidget* makeFooter();
    QWidget* makeStep(int step);
    void stepChanged();
    void finishTransition();
    void refreshFooter();
    void orderTabs();
    void returnPressed();
    bool returnIsOurs() const;

    std::shared_ptr<AppState> appState_;
    WelcomeWizard wizard_;
    QWidget* contentArea_;
    QVBoxLayout* contentLayout_;
    QWidget* stepContent_ = nullptr;
    StepTransition* transition_;
    onboarding::FrameTicker transitionTicker_;
    StepDots* dots_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* primaryButton_ = nullptr;
    std::vector<QShortcut*> returnShortcuts_;
    platform::Liveness liveness_;
    std::vector<platform::Connection> connections_;
};

}  // namespace drav
