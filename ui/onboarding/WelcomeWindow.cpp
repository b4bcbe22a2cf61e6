/*
 * Wraps the welcome view in a fixed-size top-level window with a title and a close button.
 */
#include "ui/onboarding/WelcomeWindow.h"

#include <QVBoxLayout>

#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/WelcomeView.h"

namespace drav {

WelcomeWindow::WelcomeWindow(std::shared_ptr<AppState> appState, std::function<void()> onClose)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle("Welcome to Dravik");
    setPalette(onboarding::darkPalette());
    setAutoFillBackground(true);
    view_ = new WelcomeView(std::move(appState), std::move(onClose), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(WelcomeView::width, WelcomeView::height);
}

void WelcomeWindow::place(const QRect& frame) {
    // The old fixed size would hold setGeometry() to it, so the new one is set first; a frame
    // smaller than 620 × 580 then takes effect.
    setFixedSize(frame.size());
    setGeometry(frame);
}

}  // namespace drav
