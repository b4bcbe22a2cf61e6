/*
 * Builds the step that asks for microphone and accessibility access and keeps its two cards in
 * line with the permission state. Button clicks and the step's showing and hiding go to state_;
 * its changed signal comes back to refresh(), which updates both cards. Where the platform offers
 * input routes, a note below the cards follows them separately through refreshRoutes(). The
 * constructor builds the widgets before connecting the signals, and calls each refresh once for
 * the starting state.
 */
#include "ui/onboarding/PermissionsStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/InputRoutes.h"
#include "platform/Platform.h"
#include "ui/onboarding/OnboardingLook.h"

namespace drav {

using namespace onboarding;

PermissionsStep::PermissionsStep(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addStretch(1);

    auto* icon = new SymbolView("lock.shield", 44);
    icon->setAccentGradient();
    addCentred(layout, icon);

    addCentred(
        layout,
        stepHeader("Dravik нужно два разрешения", 24,
                   "Без них приложение не сможет работать. Система попросит подтверждение.", 8));

    auto* cards = new QWidget;
    cards->setFixedWidth(460);
    auto* cardsLayout = new QVBoxLayout(cards);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(12);
    microphone_ =
        makeCard("mic.fill", "Микрофон", "Чтобы записывать и распознавать твою речь.", "Запросить");
    accessibility_ = makeCard("accessibility", "Accessibility",
                              "Чтобы вставлять распознанный текст в активное поле любого "
                              "приложения.",
                              "Открыть настройки системы");
    cardsLayout->addWidget(microphone_.panel);
    cardsLayout->addWidget(accessibility_.panel);
    addCentred(layout, cards);
    // Without input routes no label is made and routesNote_ stays null, which refreshRoutes()
    // checks for.
    if (auto* routes = platform::inputRoutes()) {
        routesNote_ = textLabel({}, captionFont(), secondaryText(), Qt::AlignLeft);
        routesNote_->setWordWrap(true);
        routesNote_->setFixedWidth(460);
        routesNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        addCentred(layout, routesNote_);
        // This replaces the spacing of 20 for the whole column, not just around the note.
        layout->setSpacing(12);  // room for the note in the window's fixed height
        routesChanged_ = routes->changed.connect([this] { refreshRoutes(); });
        refreshRoutes();
    }
    layout->addStretch(1);

    // A click only passes the request on. The card does not change here but when state_ reports a
    // change, so a refused request leaves the button in place.
    connect(microphone_.button, &QPushButton::clicked, this,
            [this] { state_.requestMicrophone(); });
    connect(accessibility_.button, &QPushButton::clicked, this,
            [this] { state_.requestAccessibility(); });
    stateChanged_ = state_.changed.connect([this] { refresh(); });
    refresh();
}

// Returns the pointers that later updates need; the widgets themselves belong to the panel, which
// gets its own parent when the caller adds it to a layout. The check and the button are both
// created visible, so showGranted() has to run before the card is in a proper state.
PermissionsStep::Card PermissionsStep::makeCard(const char* symbol, const QString& title,
                                                const QString& subtitle,
                                                const QString& buttonTitle) {
    Card card;
    card.panel = new RoundedPanel(10, windowBackground(0.6), separator(0.5));
    auto* row = new QHBoxLayout(card.panel);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    card.icon = new SymbolView(symbol, 22);
    row->addWidget(card.icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, bodyFont(QFont::Bold), primaryText(), Qt::AlignLeft));
    auto* detail = textLabel(subtitle, captionFont(), secondaryText(), Qt::AlignLeft);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    // Stretch 1 gives the texts all the width left over, which pushes the check or button to the
    // right edge and lets the detail line wrap.
    row->addLayout(texts, 1);
    card.check = new SymbolView("checkmark.circle.fill", 20);
    card.check->setColor(systemGreen());
    row->addWidget(card.check, 0, Qt::AlignVCenter);
    card.button = new QPushButton(buttonTitle);
    card.button->setFont(calloutFont());
    row->addWidget(card.button, 0, Qt::AlignVCenter);
    return card;
}

// The check and the button share the right end of the card, and exactly one of them is switched
// on. The circle is the icon's own colour at 0.12 alpha, so both turn from accent to green
// together.
void PermissionsStep::showGranted(Card& card, bool granted) {
    const QColor colour = granted ? systemGreen() : accent();
    QColor circle = colour;
    circle.setAlphaF(0.12f);
    card.icon->setColor(colour);
    card.icon->setBackdropCircle(36, circle);
    card.check->setVisible(granted);
    card.button->setVisible(!granted);
}

void PermissionsStep::refresh() {
    // Only an answer equal to true counts as granted; any other keeps the request button on the
    // card.
    showGranted(microphone_, state_.micGranted() == true);
    showGranted(accessibility_, state_.accessibilityGranted());
}

void PermissionsStep::refreshRoutes() {
    auto* routes = platform::inputRoutes();
    if (!routes || !routesNote_) return;
    // The status is kept in a local because the loop takes the addresses of its two routes, which
    // must stay valid until the text is built.
    const auto status = routes->status();
    std::string text;
    for (const auto* route : {&status.hotkey, &status.paste}) {
        // The break goes before every entry but the first, so the note has no blank line at either
        // end. With advice for the hotkey only and no compositor lines it reads: hotkey name, its
        // advice, paste name.
        if (!text.empty()) text += "\n";
        text += route->name;
        if (!route->advice.empty()) text += "\n" + route->advice;
        // The lines themselves are long; the settings show them for copying.
        if (route == &status.hotkey && !status.compositorLines.empty())
            text += "\nСтроки для sway — в настройках, в карточке «Сеанс Wayland».";
    }
    routesNote_->setText(QString::fromStdString(text));
    // The step's layout does not ask a wrapped label for its height at its width; tell it.
    routesNote_->setFixedHeight(routesNote_->heightForWidth(routesNote_->width()));
}

// Runs each time the step becomes visible, not just the first time, and hideEvent() is its
// counterpart. Constructing the step does not call appear().
void PermissionsStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.appear();
}

void PermissionsStep::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    state_.disappear();
}

}  // namespace drav
