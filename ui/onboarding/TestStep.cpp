/*
 * Builds a vertically centred column of icon, header, hints and a block for the latest
 * transcription. The constructor makes the widgets, subscribes to the app state and then fills the
 * block once. Later changes only post a refresh(), which reads the current value and decides
 * whether the block is visible.
 */
#include "ui/onboarding/TestStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "platform/Platform.h"
#include "ui/onboarding/OnboardingLook.h"

namespace drav {

using namespace onboarding;

namespace {
constexpr int blockWidth = 460;
}

TestStep::TestStep(std::shared_ptr<AppState> appState, QWidget* parent)
    : QWidget(parent), appState_(std::move(appState)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addStretch(1);

    auto* icon = new SymbolView("wand.and.stars", 44);
    icon->setAccentGradient();
    addCentred(layout, icon);

    addCentred(layout, stepHeader("Готово!", 26,
                                  "Как только закроешь это окно, Tessik сядет в панель и "
                                  "появится плавающая полоска внизу экрана.",
                                  8, blockWidth));
    addCentred(layout, makeHints());
    // makeLastTextBlock() also sets lastText_, so it has to run before the first refresh().
    lastTextBlock_ = makeLastTextBlock();
    addCentred(layout, lastTextBlock_);
    layout->addStretch(1);

    // The value passed by the signal is ignored: refresh() reads the state when it runs, so after
    // several quick changes each posted call shows the newest text.
    lastTranscriptionChanged_ = appState_->lastTranscription().changed.connect([this](const auto&) {
        platform::mainQueue().post(liveness_.guard([this] { refresh(); }));
    });
    // The signal reports later changes only; this call shows a text that already exists, or hides
    // the empty block.
    refresh();
}

QWidget* TestStep::makeHints() {
    auto* box = new RoundedPanel(10, windowBackground(0.5));
    box->setFixedWidth(blockWidth);
    auto* column = new QVBoxLayout(box);
    // The margins leave 460 - 32 = 428 for a row. Its spacing takes 8 and the bullet is allowed
    // 10, which gives the 410 used for the hint text below; a new blockWidth or margin means a new
    // number there.
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(
        textLabel("Подсказка:", calloutFont(QFont::Bold), primaryText(), Qt::AlignLeft));
    for (const char* hint : {"Зажми FN — говори — отпусти. Или короткий клик FN, ещё клик — стоп.",
                             "Скажи что хочешь", "Отпусти — текст появится в активном поле",
                             "Наведи мышь на полоску внизу — там меню и счётчик слов"}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(textLabel("•", calloutFont(), secondaryText(), Qt::AlignLeft | Qt::AlignTop),
                       0, Qt::AlignTop);
        // The box's inner width less the bullet and its spacing.
        row->addWidget(textLabel(hint, calloutFont(), primaryText(), Qt::AlignLeft, 410), 1,
                       Qt::AlignTop);
        column->addLayout(row);
    }
    return box;
}

QWidget* TestStep::makeLastTextBlock() {
    auto* block = new QWidget;
    block->setFixedWidth(blockWidth);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(
        textLabel("Последний распознанный текст:", captionFont(), secondaryText(), Qt::AlignLeft));
    QColor green = systemGreen();
    green.setAlphaF(0.1f);
    auto* panel = new RoundedPanel(6, green);
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(8, 8, 8, 8);
    lastText_ = textLabel(QString(), bodyFont(), primaryText(), Qt::AlignLeft);
    // A dictated text can be long, so it wraps inside the panel's 444 pixels (460 less two margins
    // of 8) and does not widen the block.
    lastText_->setWordWrap(true);
    // Lets the user select the text with the mouse to copy it.
    lastText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inside->addWidget(lastText_);
    column->addWidget(panel);
    return block;
}

void TestStep::refresh() {
    const auto& text = appState_->lastTranscription().get();
    lastText_->setText(QString::fromStdString(text));
    // Hiding the whole block takes the caption and the green panel away with the empty label.
    lastTextBlock_->setVisible(!text.empty());
}

}  // namespace drav
