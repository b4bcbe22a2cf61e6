#pragma once

#include <QWidget>

#include "base/Signal.h"
#include "ui/onboarding/PermissionsStepState.h"

class QLabel;
class QPushButton;

namespace drav {

namespace onboarding {
class SymbolView;
}

// Step 4: the microphone and Accessibility cards. Coming on screen starts the trust checks and
// the automatic requests; leaving it stops them. In a Wayland session a note under the cards
// says which route the hotkey and the paste take and what the user does for them.
class PermissionsStep : public QWidget {
public:
    explicit PermissionsStep(QWidget* parent = nullptr);

    PermissionsStepState& state() { return state_; }
    QPushButton* microphoneButton() const { return microphone_.button; }
    QPushButton* accessibilityButton() const { return accessibility_.button; }
    // The Wayland note; none outside a Wayland session.
    QLabel* routesNote() const { return routesNote_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Card {
        QWidget* panel = nullptr;
        onboarding::SymbolView* icon = nullptr;
        onboarding::SymbolView* check = nullptr;
        QPushButton* button = nullptr;
    };

    Card makeCard(const char* symbol, const QString& title, const QString& subtitle,
                  const QString& buttonTitle);
    static void showGranted(Card& card, bool granted);
    void refresh();
    void refreshRoutes();

    PermissionsStepState state_;
    Card microphone_;
    Card accessibility_;
    QLabel* routesNote_ = nullptr;
    platform::Connection stateChanged_;
    platform::Connection routesChanged_;
};

}  // namespace drav
