#include "hud/FocusRing.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "hud/Theme.h"

namespace drav {
namespace {

bool takesTyping(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

// A click on a button focuses it as a side effect; only the keyboard's way there deserves a
// ring. Text fields take typing, so their ring always shows where the keys go.
bool ringShows(const QWidget* widget, Qt::FocusReason reason) {
    if (takesTyping(widget)) return true;
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
}

constexpr const char* boxProperty = "drav_focusRingBox";

// What the ring goes around: the box a bare field sits in, else the control itself.
QWidget* ringed(QWidget& target) {
    auto* box = qobject_cast<QWidget*>(target.property(boxProperty).value<QObject*>());
    return box ? box : &target;
}

bool isViewport(const QWidget& widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area && area->viewport() == &widget;
}

}  // namespace

class FocusRing::Overlay : public QWidget {
public:
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setObjectName("focusRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // `ring` is in the parent's coordinates.
    void surround(const QWidget& target, const QRect& ring) {
        setGeometry(ring);
        // Capsules and small controls follow their round ends; cards keep a gentle corner.
        radius_ = std::min(target.height() / 2.0, 12.0) + gap;
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = themeCoral();
        ring.setAlphaF(0.9f);
        painter.setPen(QPen(ring, lineWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = lineWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.drawRoundedRect(box, radius_ - inset, radius_ - inset);
    }

private:
    qreal radius_ = 0;
};

FocusRing::FocusRing(QApplication& application) : QObject(&application) {
    setObjectName(objectNameInApplication);
    application.installEventFilter(this);
}

FocusRing::~FocusRing() {
    if (overlay_) delete overlay_.data();
}

void FocusRing::drawAround(QWidget& control, QWidget& box) {
    control.setProperty(boxProperty, QVariant::fromValue(static_cast<QObject*>(&box)));
}

QWidget* FocusRing::target() const {
    return overlay_ && overlay_->isVisible() ? target_.data() : nullptr;
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget != QApplication::focusWidget()) break;
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Coming back to the window keeps the ring as it was.
            if (reason == Qt::ActiveWindowFocusReason && widget == target_) break;
            const auto handedOn = std::exchange(handedOn_, HandOn::none);
            const bool likeTab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            if (handedOn != HandOn::none && likeTab && !takesTyping(widget))
                target_ = handedOn == HandOn::withRing ? widget : nullptr;
            else
                target_ = ringShows(widget, reason) ? widget : nullptr;
            follow();
            break;
        }
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Qt hands the focus of a control that was disabled or hidden on to the next one as
            // if Tab was pressed; the ring goes along only if it was there.
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                (!widget->isEnabled() || !widget->isVisible()))
                handedOn_ = widget == target_ ? HandOn::withRing : HandOn::withoutRing;
            // A menu or another window taking over leaves the ring for the return.
            const bool away =
                reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            if (watched == target_ && !away) {
                target_ = nullptr;
                follow();
            }
            break;
        }
        case QEvent::KeyRelease: {
            // Tab that found no other control to go to still shows where the focus is.
            const int key = static_cast<QKeyEvent*>(event)->key();
            QWidget* focused = QApplication::focusWidget();
            if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && focused && focused != target_) {
                target_ = focused;
                follow();
            }
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (watched->isWidgetType() && carriesTheRing(static_cast<QWidget*>(watched))) follow();
            break;
        default:
            break;
    }
    return false;
}

bool FocusRing::carriesTheRing(const QWidget* widget) const {
    if (!target_) return false;
    const QWidget* around = ringed(*target_);
    if (widget == target_ || widget == around) return true;
    const QWidget* holder = overlay_ ? overlay_->parentWidget() : nullptr;
    return holder && widget != holder && holder->isAncestorOf(widget) &&
           widget->isAncestorOf(around);
}

void FocusRing::follow() {
    QWidget* target = target_.data();
    QObject::disconnect(targetGone_);
    if (target) targetGone_ = connect(target, &QObject::destroyed, this, [this] { follow(); });
    QWidget* around = target ? ringed(*target) : nullptr;
    QWidget* parent = around ? around->parentWidget() : nullptr;
    if (!target || !parent || !target->isVisible()) {
        if (overlay_) overlay_->hide();
        return;
    }
    // Up to the first parent the whole ring fits in, so no edge of it is cut; a scrolled view's
    // viewport clips it as it clips the control.
    QRect ring = around->geometry().adjusted(-gap, -gap, gap, gap);
    while (!parent->isWindow() && !isViewport(*parent) && !parent->rect().contains(ring) &&
           parent->parentWidget()) {
        ring.translate(parent->pos());
        parent = parent->parentWidget();
    }
    // A control as large as the window, such as a pane's scrolled view: the ring inside its edge.
    if (parent->isWindow()) ring = ring.intersected(parent->rect());
    if (!overlay_ || overlay_->parentWidget() != parent) {
        if (overlay_) delete overlay_.data();
        overlay_ = new Overlay(parent);
    }
    overlay_->surround(*around, ring);
}

}  // namespace drav
