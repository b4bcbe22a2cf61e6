/*
 * Holds the single offscreen QApplication for ordinary tests, created on demand and torn down by a
 * googletest environment, and the separate xcb one for child processes. Both choose the Qt
 * platform through the environment before constructing the application, because Qt reads the
 * variable at construction. The screenshot helpers rely on an application already existing.
 */
#include "tests/platform/qt/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace drav::test {
namespace {

std::unique_ptr<QApplication>& application() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class QtApplicationEnvironment : public testing::Environment {
public:
    void TearDown() override { application().reset(); }
};

// Registered during static initialisation, before main runs the tests; googletest owns the
// environment and deletes it.
const auto* registered = testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

void ensureQtApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // static.
    static int argc = 1;
    static char name[] = "drav-tests";
    static char* argv[] = {name, nullptr};
    application() = std::make_unique<QApplication>(argc, argv);
}

// Beside the test programs, whatever folder they were started from.
XcbApplication::XcbApplication() {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
}

// Defined here because the header only forward-declares QApplication, and unique_ptr needs the
// full type to delete it.
XcbApplication::~XcbApplication() = default;

std::filesystem::path screenshotFolder() {
    const std::filesystem::path folder =
        QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path saveScreenshot(QWidget& widget, const char* name) {
    const auto file = screenshotFolder() / (std::string(name) + ".png");
    widget.grab().save(QString::fromStdString(file.string()));
    return file;
}

}  // namespace drav::test
