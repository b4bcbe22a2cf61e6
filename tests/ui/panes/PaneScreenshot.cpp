/*
 * Settles a widget's nested layouts, fits its height to its current width and writes what it
 * paints to a PNG.
 */
#include "PaneScreenshot.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace drav::test {

bool savePaneScreenshot(QWidget& widget, const QString& name) {
    // Each nested layout asks its parent on a later turn.
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Asked for only after the layout requests, since before them the height could still be an
    // outdated one.
    widget.resize(widget.width(), widget.hasHeightForWidth() ? widget.heightForWidth(widget.width())
                                                             : widget.sizeHint().height());
    QApplication::processEvents();
    const QString dir = DRAV_SCREENSHOT_DIR;
    QDir().mkpath(dir);
    return widget.grab().save(dir + "/" + name + ".png");
}

}  // namespace drav::test
