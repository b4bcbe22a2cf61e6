#pragma once

class QApplication;

namespace drav {

// The theme for every window of ours, whatever the desktop's: the dark palette, ThemeStyle for
// Qt's own controls, the focus ring, and the colour emoji font for emoji. Applying it again
// changes nothing.
void applyDarkAppearance(QApplication& application);

}  // namespace drav
