#pragma once

#include <filesystem>

class QWidget;

namespace drav::test {

// The one QApplication of a test binary, offscreen, made by the first test that needs it and
// destroyed after the last test.
void ensureQtApplication();

// For fixtures whose members need the application: declare it before them.
struct QtApplicationScope {
    QtApplicationScope() { ensureQtApplication(); }
};

// The folder pictures for the developer go to (created): "screenshots" beside the test program.
std::filesystem::path screenshotFolder();

// Writes a picture of the widget to screenshotFolder()/<name>.png; returns the file.
std::filesystem::path saveScreenshot(QWidget& widget, const char* name);

}  // namespace drav::test
