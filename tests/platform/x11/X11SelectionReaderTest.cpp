/*
 * Reads a clipboard that another X client owns, first through the selection reader directly and
 * then through the Qt pasteboard built on top of it. The pasteboard maps X target names to MIME
 * types and the reader does the waiting, so the tests cover three owners: one that answers, one
 * that stays silent and none at all. The silent case also measures the total time, since a
 * pasteboard call blocks its caller.
 */
#include "platform/x11/X11SelectionReader.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/qt/QtPasteboard.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/x11/ClipboardOwner.h"
#include "tests/platform/x11/X11TestClient.h"

namespace drav::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using X11SelectionReaderTest = test::XvfbTest;

TEST_F(X11SelectionReaderTest, ReadsTheTypesAndDataAnotherProgramOffers) {
    // The length is passed because the ninth byte is a NUL: built from the pointer alone, the
    // string would stop after 8 of its 11 bytes and the test would miss truncated binary data.
    const std::string png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    test::ClipboardOwner owner(server->displayName(),
                         {{"UTF8_STRING", "Привет"}, {"text/html", "<i>Привет</i>"},
                          {"image/png", png}},
                         false);
    X11SelectionReader reader(session);
    const auto targets = reader.targets(1s);
    ASSERT_EQ(targets.outcome, X11SelectionReader::Outcome::ok);
    EXPECT_NE(std::find(targets.targets.begin(), targets.targets.end(), "image/png"),
              targets.targets.end());

    test::ensureQtApplication();
    QtPasteboard pasteboard(std::make_shared<X11SelectionReader>(session));
    auto types = pasteboard.types(0);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"image/png", "text/html", "text/plain"}))
        << "X11 bookkeeping and non-MIME targets are left out";
    EXPECT_EQ(pasteboard.data(0, "text/plain"), "Привет");
    EXPECT_EQ(pasteboard.data(0, "text/html"), "<i>Привет</i>");
    EXPECT_EQ(pasteboard.data(0, "image/png"), png);
    // A type the owner does not offer gives no value, and the empty log below shows that this does
    // not count as an error.
    EXPECT_EQ(pasteboard.data(0, "application/pdf"), std::nullopt);
    EXPECT_TRUE(fake.log().lines().empty());
}

TEST_F(X11SelectionReaderTest, ASilentOwnerCostsAtMostOneSecondInsteadOfFivePerType) {
    test::ClipboardOwner owner(server->displayName(), {{"UTF8_STRING", "x"}}, true);
    test::ensureQtApplication();
    QtPasteboard pasteboard(std::make_shared<X11SelectionReader>(session));
    const auto start = Clock::now();
    const auto types = pasteboard.types(0);
    for (const char* type : {"text/plain", "text/html", "image/png"})
        EXPECT_EQ(pasteboard.data(0, type), std::nullopt) << type;
    const auto spent = Clock::now() - start;
    EXPECT_TRUE(types.empty());
    // The lower bound shows that a real wait took place. The upper one shows that the four calls
    // share it: four separate waits of one second would already reach 4 s.
    EXPECT_GE(spent, 900ms);
    EXPECT_LT(spent, 4s) << "under one five-second wait";
    EXPECT_EQ(fake.log().lines().size(), 1u) << "logged once";

    X11SelectionReader reader(session);
    // Asked directly, the reader keeps to the caller's own limit and tells a timeout apart from a
    // missing owner.
    EXPECT_EQ(reader.convert("UTF8_STRING", 50ms).outcome,
              X11SelectionReader::Outcome::timedOut);
}

TEST_F(X11SelectionReaderTest, WithoutAnOwnerThereIsNothingToRead) {
    X11SelectionReader reader(session);
    EXPECT_EQ(reader.targets(1s).outcome, X11SelectionReader::Outcome::noOwner);
}

}  // namespace
}  // namespace drav::platform
