#pragma once

#include <filesystem>
#include <memory>

class QApplication;
class QWidget;

namespace drav::test {

// The one QApplication of a test binary, offscreen, made by the first test that needs it and
// destroyed after the last test.
void ensureQtApplication();

// For fixtures whose members need the application: declare it before them.
struct QtApplicationScope {
    QtApplicationScope() { ensureQtApplication(); }
};

// The QApplication of a fresh copy of a test binary started on an X server of its own (see
// runChildOnXvfb): Qt on xcb, talking to that server alone.
class XcbApplication {
public:
    XcbApplication();
    ~XcbApplication();

private:
    int argc_ = 1;
    char name_[16] = "drav-xcb-child";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// The folder pictures for the developer go to (created): "screenshots" beside the test program.
std::filesystem::path screenshotFolder();

// Writes a picture of the widget to screenshotFolder()/<name>.png; returns the file.
std::filesystem::path saveScreenshot(QWidget& widget, const char* name);

}  // namespace drav::test
