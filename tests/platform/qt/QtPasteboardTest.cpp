/*
 * Puts a QtPasteboard on Qt's clipboard and checks how its change counter, item count, types and
 * data move together. One test writes through the pasteboard itself; the other sets the clipboard
 * directly through QGuiApplication, as a different writer would. The fixture brings up the
 * application first, since the clipboard belongs to it.
 */
#include "platform/qt/QtPasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/fake/FakePlatform.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace drav::platform {
namespace {

class QtPasteboardTest : public testing::Test {
protected:
    void SetUp() override { test::ensureQtApplication(); }
    FakePlatform fake;
};

TEST_F(QtPasteboardTest, OurWriteCountsOnceAtOnceAndReadsBack) {
    QtPasteboard pasteboard;
    // The clipboard is shared by the whole process, so counts are compared with this value and no
    // absolute start is assumed.
    const auto before = pasteboard.changeCount();
    pasteboard.setString("Привет");
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(pasteboard.itemCount(), 1u);
    EXPECT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(pasteboard.data(0, "text/plain"), "Привет");
    EXPECT_EQ(pasteboard.data(0, "text/html"), std::nullopt);
    EXPECT_EQ(pasteboard.data(1, "text/plain"), std::nullopt);

    // The length is explicit because the data ends in two NUL bytes: built from a plain C string
    // it would stop after 8 of the 10.
    const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
    pasteboard.writeItems({{{"text/html", "<b>жирный</b>"}, {"image/png", png}},
                           {{"text/plain", "a second item X11 cannot hold"}}});
    EXPECT_EQ(pasteboard.changeCount(), before + 2);
    // Two items went in, but the clipboard holds one: the first, with both its types.
    EXPECT_EQ(pasteboard.itemCount(), 1u);
    auto types = pasteboard.types(0);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"image/png", "text/html"}));
    EXPECT_EQ(pasteboard.data(0, "image/png"), png);

    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.itemCount(), 0u);
    // A clear has to raise the count, but by how much is left open, unlike the writes above.
    EXPECT_GT(pasteboard.changeCount(), before + 2);
}

TEST_F(QtPasteboardTest, AnotherWriterCountsAndBookkeepingTypesAreNotContent) {
    QtPasteboard pasteboard;
    const auto before = pasteboard.changeCount();
    auto* mime = new QMimeData();
    mime->setData("text/plain", "x");
    mime->setData("TARGETS", "");
    mime->setData("SAVE_TARGETS", "");
    mime->setData("application/x-qt-image", "");
    // Qt takes ownership of the mime data here, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(pasteboard.types(0), std::vector<std::string>{"text/plain"});
    for (const char* type : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                             "application/x-qt-image"})
        EXPECT_TRUE(QtPasteboard::isBookkeepingType(type)) << type;
    EXPECT_FALSE(QtPasteboard::isBookkeepingType("image/png"));
}

}  // namespace
}  // namespace drav::platform
