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

// Writes a picture of the widget to <build tree>/screenshots/<name>.png, for the developer to
// look at; returns the file.
std::filesystem::path saveScreenshot(QWidget& widget, const char* name);

}  // namespace drav::test
