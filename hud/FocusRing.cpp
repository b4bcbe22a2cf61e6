#include "hud/FocusRing.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>
#include <algorithm>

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

}  // namespace

class FocusRing::Overlay : public QWidget {
public:
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setObjectName("focusRing");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void surround(const QWidget& target) {
        setGeometry(target.geometry().adjusted(-gap, -gap, gap, gap));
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
            target_ = ringShows(widget, reason) ? widget : nullptr;
            follow();
            break;
        }
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A menu or another window taking over leaves the ring for the return.
            const bool away =
                reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            if (watched == target_ && !away) {
                target_ = nullptr;
                follow();
            }
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (watched == target_) follow();
            break;
        default:
            break;
    }
    return false;
}

void FocusRing::follow() {
    QWidget* target = target_.data();
    QObject::disconnect(targetGone_);
    if (target) targetGone_ = connect(target, &QObject::destroyed, this, [this] { follow(); });
    QWidget* parent = target ? target->parentWidget() : nullptr;
    if (!target || !parent || !target->isVisible()) {
        if (overlay_) overlay_->hide();
        return;
    }
    if (!overlay_ || overlay_->parentWidget() != parent) {
        if (overlay_) delete overlay_.data();
        overlay_ = new Overlay(parent);
    }
    overlay_->surround(*target);
}

}  // namespace drav
