/*
 * Hosts the wizard's steps one at a time and keeps the footer in line with them. The buttons only
 * call wizard_; its stepChanged signal comes back to stepChanged(), which swaps the step widget,
 * refreshes the footer and, if the view is visible, plays a slide made of two grabbed pictures.
 * refreshFooter() is the single place that updates buttons, Return shortcuts, dots and tab order,
 * and it relies on stepContent_ already being the current step.
 */
#include "ui/onboarding/WelcomeView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "account/AccountStore.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "hud/TabChain.h"
#include "platform/Platform.h"
#include "ui/onboarding/HelloStep.h"
#include "ui/onboarding/HotkeyStep.h"
#include "ui/onboarding/LoginStep.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/PermissionsStep.h"
#include "ui/onboarding/StepTransition.h"
#include "ui/onboarding/TestStep.h"
#include "ui/onboarding/UseCasesStep.h"

namespace drav {

using namespace onboarding;

namespace {

constexpr int contentPadding = 40;

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), separator(0.3)); }
};

}  // namespace

// One 6 × 6 dot per step, 6 apart; only the current one in the accent colour.
class WelcomeView::StepDots : public QWidget {
public:
    explicit StepDots(const WelcomeWizard& wizard) : wizard_(wizard) {
        // Each dot takes 12 pixels with its gap and the last needs no gap, so six steps would give
        // 6 * 12 - 6 = 66.
        setFixedSize(WelcomeWizard::totalSteps * 12 - 6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < WelcomeWizard::totalSteps; ++i) {
            painter.setBrush(i == wizard_.step() ? accent() : secondaryText(0.3));
            painter.drawEllipse(QRectF(i * 12, 0, 6, 6));
        }
    }

private:
    // Read at each paint, so a change of step needs only an update() of the dots.
    const WelcomeWizard& wizard_;
};

WelcomeView::WelcomeView(std::shared_ptr<AppState> appState, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent),
      appState_(std::move(appState)),
      wizard_(appState_->settings(), std::move(onClose)),
      contentArea_(new QWidget),
      contentLayout_(new QVBoxLayout(contentArea_)),
      transition_(new StepTransition(contentArea_)),
      transitionTicker_([this](double seconds) {
          // Capped at 1 for a late frame: 0.125 s gives 0.5, 0.3 s gives 1. The next line then
          // ends the slide.
          transition_->setProgress(std::min(seconds / StepTransition::duration, 1.0));
          if (seconds >= StepTransition::duration) finishTransition();
      }) {
    setAutoFillBackground(true);
    contentLayout_->setContentsMargins(contentPadding, contentPadding, contentPadding,
                                       contentPadding);
    // The overlay is a child of contentArea_ but not in its layout; stepChanged() gives it its
    // geometry by hand.
    transition_->hide();

    // Made before the content area is sized, because the minimum height below subtracts the
    // footer's height and 1 for the divider.
    QWidget* footer = makeFooter();
    // The step keeps its room of the full size; a window made smaller to fit a small screen
    // scrolls the step, and the footer with its buttons stays in sight.
    // Only its height: the width follows the window, less a scroll bar.
    contentArea_->setMinimumHeight(height - footer->sizeHint().height() - 1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes through the controls, scrolling to them
    scroll->setWidget(contentArea_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(new Divider);
    layout->addWidget(footer);

    // The first step is made directly, without a transition, and before refreshFooter() below,
    // which reads stepContent_.
    stepContent_ = makeStep(wizard_.step());
    contentLayout_->addWidget(stepContent_);

    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { returnPressed(); });
        returnShortcuts_.push_back(shortcut);
    }

    connections_.push_back(wizard_.stepChanged.connect([this](int, int) { stepChanged(); }));
    connections_.push_back(appState_->settings()->useCases().changed.connect([this](const auto&) {
        platform::mainQueue().post(liveness_.guard([this] { refreshFooter(); }));
    }));
    refreshFooter();
}

WelcomeView::~WelcomeView() = default;

QWidget* WelcomeView::makeFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 16, 24, 16);
    dots_ = new StepDots(wizard_);
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    backButton_ = new QPushButton("Назад");
    backButton_->setFlat(true);
    connect(backButton_, &QPushButton::clicked, this, [this] { wizard_.back(); });
    row->addWidget(backButton_);
    // Has no text yet; refreshFooter() sets its label and enabled state.
    primaryButton_ = new QPushButton;
    primaryButton_->setMinimumWidth(80);
    primaryButton_->setMinimumHeight(30);
    primaryButton_->setDefault(true);
    connect(primaryButton_, &QPushButton::clicked, this, [this] { wizard_.advance(); });
    row->addWidget(primaryButton_);
    return footer;
}

QWidget* WelcomeView::makeStep(int step) {
    switch (step) {
        case 0:
            return new HelloStep;
        case 1:
            return new HotkeyStep;
        case 2:
            return new UseCasesStep(appState_->settings());
        case 3: {
            auto* login = new LoginStep(appState_->account());
            // The form can appear or go without a change of step, and the Return shortcuts and tab
            // order depend on it.
            login->onFormShownChanged = liveness_.guard([this] { refreshFooter(); });
            return login;
        }
        case 4:
            return new PermissionsStep;
        case 5:
            return new TestStep(appState_);
        default:
            // An empty widget, not null, because orderTabs() dereferences stepContent_.
            return new QWidget;
    }
}

void WelcomeView::stepChanged() {
    const bool animate = isVisible();
    QPixmap leaving;
    // Grabbed before the old step is deleted and before the overlay is hidden, so a change in the
    // middle of a slide starts from what is on screen.
    if (animate) leaving = contentArea_->grab();
    transition_->hide();

    // The new step is built first and stored before the old one is deleted, so stepContent_ does
    // not point to a dead widget meanwhile. Deleting the old widget also takes it out of the
    // layout.
    delete std::exchange(stepContent_, makeStep(wizard_.step()));
    contentLayout_->addWidget(stepContent_);
    // At once, not on Qt's next turn: the picture of the entering step needs it on screen.
    stepContent_->show();
    refreshFooter();
    if (!animate) return;

    contentLayout_->activate();
    // Delivers waiting layout requests now, since handling one can post another for a nested or
    // enclosing widget. Without this the entering picture could show the step before its layout
    // has settled.
    for (int level = 0; level < 6; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    transition_->setGeometry(contentArea_->rect());
    transition_->setPictures(std::move(leaving), contentArea_->grab());
    // Reset before showing, because the overlay still holds the progress of the previous slide.
    transition_->setProgress(0);
    transition_->show();
    transition_->raise();
    transitionTicker_.start();
}

void WelcomeView::finishTransition() {
    transitionTicker_.stop();
    transition_->hide();
}

void WelcomeView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding ends the slide, so the view shows the plain step when it comes back.
    finishTransition();
}

void WelcomeView::orderTabs() {
    // The step is made after the footer; Tab reads it first.
    std::vector<QWidget*> stops = tabStops(*stepContent_);
    stops.push_back(backButton_);
    stops.push_back(primaryButton_);
    // Rebuilt at each footer refresh, since the step and the controls inside it can be replaced.
    chainTabStops(nullptr, stops);
}

void WelcomeView::refreshFooter() {
    backButton_->setVisible(wizard_.step() >= 1);
    primaryButton_->setText(QString::fromStdString(wizard_.primaryButtonLabel()));
    primaryButton_->setEnabled(wizard_.canAdvance());
    // The sign-in form answers Return itself; two window shortcuts on one key would both go deaf.
    const auto* login = dynamic_cast<LoginStep*>(stepContent_);
    // The cast gives null for the other steps, which leaves the Return shortcuts enabled.
    const bool formShown = login && login->signInForm();
    for (auto* shortcut : returnShortcuts_) shortcut->setEnabled(!formShown);
    dots_->update();
    orderTabs();
}

bool WelcomeView::returnIsOurs() const {
    if (!primaryButton_->isEnabled()) return false;
    if (const auto* login = dynamic_cast<LoginStep*>(stepContent_); login && login->signInForm())
        return false;
    // Recording does not switch the shortcuts off as the sign-in form does, so it is checked at
    // the moment of the key press.
    if (const auto* hotkey = dynamic_cast<HotkeyStep*>(stepContent_);
        hotkey && hotkey->isRecordingShortcut())
        return false;
    return true;
}

void WelcomeView::returnPressed() {
    // Going through click() makes Return take the same path as the mouse, to wizard_.advance().
    if (returnIsOurs()) primaryButton_->click();
}

}  // namespace drav
