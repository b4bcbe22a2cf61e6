/*
 * Gives the application its look in three steps: the style, the focus ring, then one dark palette
 * shared by widgets and tooltips. The first two steps look for what an earlier call left behind
 * before creating anything, while the palette is simply set again.
 */
#include "hud/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QToolTip>

#include "hud/FocusRing.h"
#include "hud/ThemeStyle.h"

namespace drav {

void applyDarkAppearance(QApplication& application) {
    // setStyle hands the new style to the application, which deletes it when it is replaced, so
    // nothing here keeps the pointer.
    if (!dynamic_cast<ThemeStyle*>(QApplication::style())) application.setStyle(new ThemeStyle);
    // FocusRing's constructor parents itself to the application and takes this object name, which
    // is how a later call finds it. A second one would filter the same events again and draw its
    // own ring.
    if (!application.findChild<QObject*>(FocusRing::objectNameInApplication,
                                         Qt::FindDirectChildrenOnly))
        new FocusRing(application);
    QPalette palette;
    const QColor window(23, 18, 30);
    const QColor base(15, 11, 20);
    const QColor text(236, 232, 242);
    const QColor coral(255, 140, 115);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(140, 132, 150));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(40, 33, 50));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, coral);
    palette.setColor(QPalette::HighlightedText, QColor(20, 12, 16));
    palette.setColor(QPalette::Link, coral);
    // The two-argument setColor above writes every colour group, so the greys for disabled text
    // must come after it or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 104, 118));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 104, 118));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 104, 118));
    application.setPalette(palette);
    // Tips keep a palette of their own, the system's light one, unless told.
    QToolTip::setPalette(palette);
}

}  // namespace drav
