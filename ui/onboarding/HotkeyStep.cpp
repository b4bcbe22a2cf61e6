/*
 * Lays out the step that explains the two ways to record and offers an extra shortcut. The
 * constructor stacks icon, header, two cards and recorder in one column, with stretches above and
 * below that keep it vertically centred. The recorder is the only widget kept as a member, because
 * the step is later asked whether a shortcut is being captured.
 */
#include "ui/onboarding/HotkeyStep.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shortcuts/Name.h"
#include "shortcuts/recorder/Recorder.h"
#include "ui/onboarding/OnboardingLook.h"

namespace drav {

using namespace onboarding;

HotkeyStep::HotkeyStep(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch(1);

    auto* icon = new SymbolView("keyboard", 48);
    icon->setAccentGradient();
    icon->setContentsMargins(0, 8, 0, 0);
    addCentred(layout, icon);

    addCentred(layout, stepHeader("Как записывать?", 26,
                                  "По умолчанию используется клавиша FN — она удобна тем, что не "
                                  "блокирует другие шорткаты.",
                                  10));

    auto* cards = new QWidget;
    // Equal minimum and maximum fix the width at 420 while the height still follows the cards'
    // texts.
    cards->setMaximumWidth(420);
    cards->setMinimumWidth(420);
    auto* cardsLayout = new QVBoxLayout(cards);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(12);
    cardsLayout->addWidget(modeCard("hand.point.up.left.fill", "Удержание",
                                    "Зажми FN — говори — отпусти. Текст вставится."));
    cardsLayout->addWidget(modeCard("hand.tap.fill", "Двойной клик",
                                    "Короткий клик FN — запись пошла. Ещё клик — стоп."));
    addCentred(layout, cards);

    // The question and the recorder share a widget of their own, so they sit 6 apart while the
    // outer column keeps its spacing of 24 around the pair.
    auto* extra = new QWidget;
    auto* extraLayout = new QVBoxLayout(extra);
    extraLayout->setContentsMargins(0, 4, 0, 0);
    extraLayout->setSpacing(6);
    addCentred(extraLayout, textLabel("Не нравится FN? Можно задать дополнительную клавишу:",
                                      captionFont(), tertiaryText()));
    recorder_ =
        new GlobalShortcuts::Recorder(QString(), GlobalShortcuts::tessikRecordAlternative());
    recorder_->setMaximumWidth(220);
    addCentred(extraLayout, recorder_);
    addCentred(layout, extra);
    layout->addStretch(1);
}

// Asks the recorder's control at each call instead of keeping a copy, so the answer cannot go
// stale when capturing starts or ends.
bool HotkeyStep::isRecordingShortcut() const {
    return recorder_->control()->isRecording();
}

// Returns a card without a parent; the caller must add it to a layout, which gives it its owner.
// The card's own row and labels belong to it through its layout.
QWidget* HotkeyStep::modeCard(const char* symbol, const QString& title, const QString& text) {
    auto* card = new RoundedPanel(10, windowBackground(0.5), secondaryText(0.2));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new SymbolView(symbol, 18);
    icon->setColor(accent());
    QColor circle = accent();
    circle.setAlphaF(0.12f);
    icon->setBackdropCircle(32, circle);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, bodyFont(QFont::Bold), primaryText(), Qt::AlignLeft));
    texts->addWidget(textLabel(text, captionFont(), secondaryText(), Qt::AlignLeft));
    // The stretch of 1 against the icon's 0 hands all spare width to the texts, so icons line up
    // at the left in both cards whatever the text length.
    row->addLayout(texts, 1);
    return card;
}

}  // namespace drav
