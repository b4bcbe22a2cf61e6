#pragma once

#include <QString>

class QWidget;

namespace drav::test {

// Lays the widget out at its width (heights that depend on width included) and saves it as
// DRAV_SCREENSHOT_DIR/<name>.png; false when the file cannot be written.
bool savePaneScreenshot(QWidget& widget, const QString& name);

}  // namespace drav::test
