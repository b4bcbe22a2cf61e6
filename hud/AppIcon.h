#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <string>

class QPainter;

namespace drav {

// The application's icon: a rounded tile in the theme's gradient (coral, pink, violet from the
// top left to the bottom right) with the white paw in its middle, as the main window's logo
// shows it. The build draws the installed icons from here, so every size is the same drawing.
void drawAppIcon(QPainter& painter, const QRectF& box);
QImage appIconImage(int side);
// The same drawing as an SVG document of `side` × `side` user units.
std::string appIconSvg(int side);
// The icon the windows carry: the installed "drav" of the icon theme where there is one (a build
// tree has none), else this drawing at the usual window and tray sizes.
QIcon applicationIcon();

}  // namespace drav
