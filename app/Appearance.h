#pragma once

class QApplication;

namespace drav {

// Fusion with a dark palette for every window of ours, whatever the desktop's theme.
void applyDarkAppearance(QApplication& application);

}  // namespace drav
