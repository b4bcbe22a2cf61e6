#pragma once

class QApplication;

namespace drav {

// The theme for every window of ours, whatever the desktop's: the dark palette, ThemeStyle for
// Qt's own controls and the focus ring. Applying it again changes nothing.
void applyDarkAppearance(QApplication& application);

}  // namespace drav
