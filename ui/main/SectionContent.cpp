#include "ui/main/SectionContent.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/main/HomeSection.h"
#include "ui/main/ScrollBars.h"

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
    // A window opened straight onto this section built a placeholder before the factory came.
    if (section == shown_ && scroll_) {
        shown_ = MainSection::home;
        show(section, false);
    }
}

QWidget* SectionContent::buildPane(MainSection section, QWidget* parent) {
    if (const auto found = factories_.find(section); found != factories_.end()) {
        return found->second(appState_, parent);
    }
    return new QWidget(parent);
}

void SectionContent::show(MainSection section, bool fade) {
    if (section == shown_) return;
    shown_ = section;
    if (scroll_) {
        fade_->stop();
        stack_->removeWidget(scroll_);
        delete scroll_;  // the pane's timers and polls end with it
        scroll_ = nullptr;
        pane_ = nullptr;
    }
    if (section == MainSection::home) {
        stack_->setCurrentWidget(home_);
    } else {
        // Scrolls down only: a pane fits its column to the width it is given.
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->viewport()->setAutoFillBackground(false);
        pane_ = buildPane(section, scroll_->viewport());
        scroll_->setWidget(pane_);
        // Set after setWidget, which turns the fill on: the backdrop shows through.
        pane_->setAutoFillBackground(false);
        stack_->addWidget(scroll_);
        stack_->setCurrentWidget(scroll_);
        scroll_->installEventFilter(this);
        pane_->installEventFilter(this);
        // The scroll area takes its real size now, and its bar with it, not on a later turn.
        stack_->activate();
        fitScrollBar();
    }
    if (fade) {
        fadeIn();
    } else {
        fade_->stop();
        home_->setGraphicsEffect(nullptr);
        opacity_ = 1;
    }
}

bool SectionContent::eventFilter(QObject* watched, QEvent* event) {
    const bool resized = watched == scroll_ && event->type() == QEvent::Resize;
    const bool paneChanged = watched == pane_ && event->type() == QEvent::LayoutRequest;
    if (resized || paneChanged) fitScrollBar();
    return QWidget::eventFilter(watched, event);
}

void SectionContent::fitScrollBar() {
    if (!scroll_) return;
    // Decided at the full width, as Qt decides it: the pane needs a bar when it cannot fit even
    // without one.
    const QSize room = scroll_->contentsRect().size();
    int needed = std::max(pane_->minimumHeight(), pane_->minimumSizeHint().height());
    if (pane_->hasHeightForWidth()) needed = std::max(needed, pane_->heightForWidth(room.width()));
    showVerticalBarOnlyWhen(*scroll_, needed > room.height());
}

bool SectionContent::isFading() const {
    return fade_->state() == QAbstractAnimation::Running;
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
