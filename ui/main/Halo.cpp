/*
 * Keeps a decoration widget under its owner: events of the owner arrive through the event filter,
 * follow() turns them into geometry, stacking and visibility, and painting is left to the stored
 * callback.
 */
#include "ui/main/Halo.h"

#include <QEvent>
#include <QPainter>

namespace drav {

Halo::Halo(QWidget& owner, QMargins reach, Paint paint)
    : QWidget(owner.parentWidget()), owner_(owner), reach_(reach), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    owner_.installEventFilter(this);
    follow();
}

void Halo::setReach(QMargins reach) {
    reach_ = reach;
    follow();
    update();
}

bool Halo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &owner_) {
        switch (event->type()) {
            case QEvent::ParentChange:
                // Changing the parent hides a widget, so follow() has to come after it to show the
                // halo again.
                setParent(owner_.parentWidget());
                follow();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Halo::follow() {
    if (!parentWidget() || !owner_.isVisible()) {
        // Without a parent a shown halo would become a window of its own.
        hide();
        return;
    }
    setGeometry(owner_.geometry().marginsAdded(reach_));
    stackUnder(&owner_);
    show();
}

void Halo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both positions are in the parent's coordinates; with a reach of 10 at left and top, the
    // owner starts at (10, 10).
    paint_(painter, QRectF(owner_.geometry().translated(-pos())));
}

}  // namespace drav
