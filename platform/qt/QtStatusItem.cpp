/*
 * Shows a tray icon with a menu and draws the icon's pictures in code. setIcon looks the state up
 * in icons_, fills the entry on first use with drawings in five sizes or with the theme's icon,
 * and hands it to the tray. Shapes are laid out mostly as fractions of the side, so one routine
 * serves the different sizes. The menu object lives as long as the item: setMenu refills it, so
 * the tray's pointer to it stays good.
 */
#include "platform/qt/QtStatusItem.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/qt/QtMenus.h"

namespace drav::platform {
namespace {

const QColor coral(255, 140, 115);
const QColor pink(255, 92, 145);
// The monochrome icons are drawn light inside a dark outline: the panel's colour cannot be
// known here, and each half carries on the panels the other fades into.
const QColor monochrome(235, 235, 240);
const QColor outline(28, 28, 34);

// A twelfth of the side, but at least 1.5 pixels: 48 gives 4, while 16 would give 1.33 and gets
// 1.5.
double outlineWidth(int side) {
    return std::max(1.5, side / 12.0);
}

void drawPaw(QPainter& p, const QRectF& box, const QColor& color) {
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    // The height is not used: the scale comes from the width alone, so callers pass a square box.
    const double s = box.width();
    const QPointF o = box.topLeft();
    p.drawEllipse(QRectF(o.x() + s * 0.28, o.y() + s * 0.50, s * 0.44, s * 0.36));
    const QRectF toes[] = {{0.12, 0.30, 0.17, 0.22}, {0.30, 0.14, 0.17, 0.22},
                           {0.53, 0.14, 0.17, 0.22}, {0.71, 0.30, 0.17, 0.22}};
    for (const auto& t : toes)
        p.drawEllipse(QRectF(o.x() + s * t.x(), o.y() + s * t.y(), s * t.width(), s * t.height()));
}

QPixmap drawPixmap(StatusItem::Icon icon, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, side, side);
    switch (icon) {
    case StatusItem::Icon::trayIcon: {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, coral);
        gradient.setColorAt(1, pink);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), side * 0.25, side * 0.25);
        // The insets add up to 0.36 of the side both ways, which keeps the box square; the box
        // sits 0.02 above the middle.
        drawPaw(p, box.adjusted(side * 0.18, side * 0.16, -side * 0.18, -side * 0.20), Qt::white);
        break;
    }
    case StatusItem::Icon::recording:
        p.setPen(Qt::NoPen);
        p.setBrush(coral);
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
        drawPaw(p, box.adjusted(side * 0.2, side * 0.18, -side * 0.2, -side * 0.22), Qt::white);
        break;
    case StatusItem::Icon::processing: {
        const double barWidth = side * 0.1;
        const double heights[] = {0.25, 0.55, 0.85, 0.55, 0.25};
        // The outline is each bar drawn wider underneath.
        for (const auto& [color, width] : {std::pair{outline, barWidth + 2 * outlineWidth(side)},
                                           std::pair{monochrome, barWidth}}) {
            // All outlines go first, then all bars: at 16 pixels the outlines are 4.6 wide and the
            // bars 2.88 apart, so drawn bar by bar each outline would cut into the bar before it.
            p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
            for (int i = 0; i < 5; ++i) {
                const double x = side * (0.14 + 0.18 * i);
                const double h = side * heights[i];
                p.drawLine(QPointF(x, (side - h) / 2), QPointF(x, (side + h) / 2));
            }
        }
        break;
    }
    case StatusItem::Icon::error: {
        // A stroke lies half on each side of its path, so the corners move in by half the pen. The
        // base needs no inset, with a tenth of the side free below it.
        const double inset = outlineWidth(side) / 2;
        QPainterPath triangle;
        triangle.moveTo(side * 0.5, side * 0.06 + inset);
        triangle.lineTo(side * 0.96 - inset, side * 0.9);
        triangle.lineTo(side * 0.04 + inset, side * 0.9);
        triangle.closeSubpath();
        p.setPen(QPen(outline, outlineWidth(side), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(monochrome);
        p.drawPath(triangle);
        p.setPen(Qt::NoPen);
        p.setBrush(outline);
        p.drawRect(QRectF(side * 0.45, side * 0.32, side * 0.1, side * 0.3));
        p.drawEllipse(QRectF(side * 0.44, side * 0.68, side * 0.12, side * 0.12));
        break;
    }
    }
    return pixmap;
}

}  // namespace

QtStatusItem::QtStatusItem()
    : menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()) {
    menu_->setObjectName("statusMenu");
    tray_->setToolTip("Dravik");
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Right clicks are served by setContextMenu; the left click needs this.
                         if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
                     });
    // Before show(), since Qt warns about a tray icon shown without a picture.
    setIcon(Icon::trayIcon);
    tray_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        log().info("MenuBar: no system tray; the menu stays on the HUD handle");
}

// Defined here, where QMenu and QSystemTrayIcon are complete types, as unique_ptr needs to delete
// them. tray_ is declared after menu_ and so goes first, while the menu it points to still exists.
QtStatusItem::~QtStatusItem() = default;

QIcon QtStatusItem::drawIcon(Icon icon, int side) { return QIcon(drawPixmap(icon, side)); }

void QtStatusItem::setIcon(Icon icon) {
    auto [shown, isNew] = icons_.try_emplace(icon);
    if (isNew) {
        // An installed program's icon theme has the application icon: the tray shows the same
        // one.
        if (icon == Icon::trayIcon && QIcon::hasThemeIcon(QStringLiteral("drav"))) {
            shown->second = QIcon::fromTheme(QStringLiteral("drav"));
        } else {
            // Each size is drawn on its own rather than scaled, so the outline keeps its minimum
            // width in the small ones.
            for (const int side : {16, 22, 24, 32, 48})
                shown->second.addPixmap(drawPixmap(icon, side));
        }
    }
    tray_->setIcon(shown->second);
}

void QtStatusItem::setMenu(Menu menu) { fillMenu(*menu_, menu); }

bool QtStatusItem::isVisible() const { return tray_->isVisible(); }

QIcon QtStatusItem::icon() const { return tray_->icon(); }

}  // namespace drav::platform
