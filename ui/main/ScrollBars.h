#pragma once

class QAbstractScrollArea;

namespace drav {

// Shows the vertical bar of `area` when `needed` and hides it otherwise, at once. Left to Qt's
// "as needed", the bar follows a new range only on a later turn of the event loop, so a window
// painted or grabbed as it first shows carries a bar over content that fits.
void showVerticalBarOnlyWhen(QAbstractScrollArea& area, bool needed);

}  // namespace drav
