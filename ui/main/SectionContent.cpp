#include "ui/main/SectionContent.h"

#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVariantAnimation>

#include "ui/main/HomeSection.h"

namespace drav {

SectionContent::SectionContent(AppState& appState, HomeSection* home, QWidget* parent)
    : QWidget(parent), appState_(appState), home_(home), stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    home_->setParent(this);
    stack_->addWidget(home_);
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(180);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        if (auto* effect =
                qobject_cast<QGraphicsOpacityEffect*>(stack_->currentWidget()->graphicsEffect())) {
            effect->setOpacity(opacity_);
        }
    });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        opacity_ = 1;
        // The effect renders the whole section off screen; it goes as soon as the fade ends.
        stack_->currentWidget()->setGraphicsEffect(nullptr);
    });
}

void SectionContent::setPaneFactory(MainSection section, PaneFactory factory) {
    factories_[section] = std::move(factory);
}

QWidget* SectionContent::buildPane(MainSection section) {
    if (const auto found = factories_.find(section); found != factories_.end()) {
        return found->second(appState_, this);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroll;
}

void SectionContent::show(MainSection section) {
    if (section == shown_) return;
    shown_ = section;
    if (pane_) {
        stack_->removeWidget(pane_);
        delete pane_;  // its timers and polls end with it
        pane_ = nullptr;
    }
    if (section == MainSection::home) {
        stack_->setCurrentWidget(home_);
    } else {
        pane_ = buildPane(section);
        stack_->addWidget(pane_);
        stack_->setCurrentWidget(pane_);
    }
    fadeIn();
}

void SectionContent::fadeIn() {
    fade_->stop();
    home_->setGraphicsEffect(nullptr);
    auto* effect = new QGraphicsOpacityEffect;
    effect->setOpacity(0);
    stack_->currentWidget()->setGraphicsEffect(effect);
    opacity_ = 0;
    fade_->start();
}

}  // namespace drav
