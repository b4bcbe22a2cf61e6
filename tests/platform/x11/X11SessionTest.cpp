/*
 * Exercises the session's two connections to the X server, one for requests and one for events,
 * and the services built on them. The first tests cover X errors, which must end up in the status
 * of the request that caused them or in the log, while the session goes on working. Then come
 * events, handed from the event connection to subscribers through the main queue. The rest take
 * the server away, or start without one, and expect each service to report failure while the
 * process lives on.
 */
#include "platform/KeyEventPoster.h"
#include "platform/x11/X11AccessibilityTrust.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XTestKeyEventPoster.h"
#include "tests/platform/x11/X11TestClient.h"
#include "tests/support/ChildProcess.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include <cstdlib>

namespace drav::platform {
namespace {

using test::X11TestClient;
using X11SessionTest = test::XvfbTest;

// The X protocol keeps the top three bits of a resource id zero and this value has two of them
// set, so no window can have it and a request naming it fails with BadWindow.
constexpr Window noSuchWindow = 0x7ffffff0;

TEST_F(X11SessionTest, AnXErrorBecomesAStatusOnEitherConnectionAndTheSessionCarriesOn) {
    // XMapWindow has no reply and returns before the server has seen it, so the error can be in
    // this status only if the session waits for the server before it returns.
    const XStatus onRequests =
        session->request([](Display* display) { XMapWindow(display, noSuchWindow); });
    EXPECT_TRUE(onRequests.connected);
    EXPECT_EQ(onRequests.errorCode, BadWindow);
    EXPECT_EQ(onRequests.requestCode, X_MapWindow);
    EXPECT_NE(onRequests.description().find("BadWindow"), std::string::npos)
        << onRequests.description();

    const XStatus onEvents = session->requestOnEventConnection(
        [](Display* display) { XSelectInput(display, noSuchWindow, KeyPressMask); });
    EXPECT_EQ(onEvents.errorCode, BadWindow);
    // XSelectInput has no request of its own in the protocol; it goes out as a change of window
    // attributes, and that is the code the error carries.
    EXPECT_EQ(onEvents.requestCode, X_ChangeWindowAttributes);

    // The errors belong to the requests that caused them, not to the next ones.
    EXPECT_TRUE(session->request([](Display* display) { XNoOp(display); }).ok());
    EXPECT_TRUE(session->requestOnEventConnection([](Display* display) { XNoOp(display); }).ok());
    EXPECT_TRUE(session->isAvailable());
}

TEST_F(X11SessionTest, TheSessionKnowsWhetherItsErrorHandlerWasReplaced) {
    EXPECT_TRUE(X11Session::errorHandlerIsOurs());
    // The handler belongs to the whole process, not to a connection. The previous one is kept and
    // put back below, because later tests in this process rely on it.
    const auto ours = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_FALSE(X11Session::errorHandlerIsOurs());
    // Xlib shows the current handler only by exchanging it for another, so a check that did not
    // put it back would give a different answer the second time.
    EXPECT_FALSE(X11Session::errorHandlerIsOurs()) << "asking changes nothing";
    XSetErrorHandler(ours);
    EXPECT_TRUE(X11Session::errorHandlerIsOurs());
}

TEST_F(X11SessionTest, AnErrorOnAnotherProgramsConnectionIsLoggedNotFatal) {
    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    // This only fills the output buffer. The XSync after it sends the request and reads the error
    // back, which calls the process-wide handler.
    XMapWindow(client.display(), noSuchWindow);
    XSync(client.display(), False);  // Xlib's own handler would end the process here
    // In the message 3 is BadWindow, 8 is X_MapWindow and 0 is the minor code, which core requests
    // leave at zero.
    EXPECT_TRUE(fake.log().contains(
        Log::Level::error, "X11Session: X error 3 in request 8.0 on a foreign connection"));
}

TEST_F(X11SessionTest, EventsOfAKindReachTheirSubscribersOnTheMainQueue) {
    // The handlers hold references to these locals, so they are declared before the subscriptions
    // and outlive them.
    std::vector<Atom> firstSaw, secondSaw;
    bool onMainThread = true;
    int keyPresses = 0;
    auto first = session->subscribe(PropertyNotify, [&](const XEvent& event) {
        firstSaw.push_back(event.xproperty.atom);
        onMainThread = onMainThread && fake.queue().isMainThread();
    });
    auto second = session->subscribe(
        PropertyNotify, [&](const XEvent& event) { secondSaw.push_back(event.xproperty.atom); });
    auto keys = session->subscribe(KeyPress, [&](const XEvent&) { ++keyPresses; });
    // The server sends PropertyNotify only to connections that asked for it on that window, so the
    // mask has to be set on the event connection and not on the one for requests.
    ASSERT_TRUE(session
                    ->requestOnEventConnection([](Display* display) {
                        XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
                    })
                    .ok());

    X11TestClient client(server->displayName());
    ASSERT_TRUE(client.isOpen());
    const auto touch = [&](const char* name) {
        const Atom atom = XInternAtom(client.display(), name, False);
        XChangeProperty(client.display(), client.root(), atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("x"), 1);
        // Without the sync the change could stay in the client's buffer while the test waits for
        // its event.
        XSync(client.display(), False);
        return atom;
    };

    const Atom one = touch("DRAV_TEST_ONE");
    ASSERT_TRUE(fake.queue().runUntil([&] { return !firstSaw.empty() && !secondSaw.empty(); }));
    EXPECT_EQ(firstSaw, std::vector<Atom>{one});
    EXPECT_EQ(secondSaw, std::vector<Atom>{one});
    EXPECT_TRUE(onMainThread);

    first.disconnect();
    const Atom two = touch("DRAV_TEST_TWO");
    // The second subscriber serves as the signal that the event has been handed out; only then
    // does an unchanged count for the first one mean anything.
    ASSERT_TRUE(fake.queue().runUntil([&] { return secondSaw.size() == 2; }));
    EXPECT_EQ(secondSaw.back(), two);
    EXPECT_EQ(firstSaw.size(), 1u) << "a dropped subscription hears nothing more";

    // An event that comes in while a request runs on the event connection is not lost.
    Atom three = None;
    // While Xlib waits for a reply it may move an event from the socket into its own queue. The
    // socket then has nothing left to wake a poll, so the session has to look into that queue as
    // well.
    ASSERT_TRUE(session
                    ->requestOnEventConnection([&](Display* display) {
                        three = XInternAtom(display, "DRAV_TEST_THREE", False);
                        XChangeProperty(display, DefaultRootWindow(display), three, XA_STRING, 8,
                                        PropModeReplace,
                                        reinterpret_cast<const unsigned char*>("x"), 1);
                    })
                    .ok());
    ASSERT_TRUE(fake.queue().runUntil([&] { return secondSaw.size() == 3; }));
    EXPECT_EQ(secondSaw.back(), three);
    // Three property events went by, and the KeyPress subscriber saw none of them.
    EXPECT_EQ(keyPresses, 0);
}

TEST_F(X11SessionTest, LosingTheServerMakesEverythingUnavailableWithoutEndingTheProcess) {
    server->stop();

    // Xlib answers a lost connection by ending the process unless told otherwise, so getting a
    // status back here is itself part of the test.
    EXPECT_FALSE(session->request([](Display* display) { XNoOp(display); }).connected);
    EXPECT_FALSE(session->isAvailable());
    EXPECT_FALSE(
        session->requestOnEventConnection([](Display* display) { XNoOp(display); }).connected);
    XTestKeyEventPoster poster(session);
    EXPECT_FALSE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag}}));
    EXPECT_FALSE(X11AccessibilityTrust(session, false).isProcessTrusted());
    EXPECT_EQ(X11Workspace(session).frontmostApplicationName(), std::nullopt);
    EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                    "X11Session: lost the connection to " + server->displayName()));
}

// The toolkit's own connection meets the loss first and ends the process; what is saved on the
// way out must not reach into our connections, which Xlib cannot close from inside that error.
TEST_F(X11SessionTest, ABrokenForeignConnectionToTheServerRetiresOursUntouched) {
    Display* toolkit = XOpenDisplay(server->displayName().c_str());
    ASSERT_NE(toolkit, nullptr);
    // With this exit handler that does nothing, Xlib returns from the failed call instead of
    // calling exit, and the test can go on as if in the middle of the toolkit's shutdown.
    XSetIOErrorExitHandler(
        toolkit, [](Display*, void*) {}, nullptr);
    server->stop();
    // The loss is found here, on the foreign connection, before the session has made any call
    // since the server stopped.
    XSync(toolkit, False);

    bool touched = false;
    // The callback must not run at all: a status of not connected would not be enough if the
    // request had still been tried on a dead connection.
    EXPECT_FALSE(session->request([&](Display*) { touched = true; }).connected);
    EXPECT_FALSE(touched);
    EXPECT_FALSE(session->isAvailable());
    XCloseDisplay(toolkit);
}

TEST(X11SessionWithoutDisplay, EveryServiceReportsItselfUnavailable) {
    FakePlatform fake;
    auto session = std::make_shared<X11Session>(fake.queue(), "unix:59999");
    EXPECT_FALSE(session->isAvailable());
    EXPECT_TRUE(
        fake.log().contains(Log::Level::error, "X11Session: cannot open the X display unix:59999"));
    EXPECT_FALSE(session->request([](Display* display) { XNoOp(display); }).connected);
    EXPECT_FALSE(
        session->requestOnEventConnection([](Display* display) { XNoOp(display); }).connected);
    // Subscribing has to be harmless without an event connection, so that callers need no check of
    // their own.
    auto subscription = session->subscribe(KeyPress, [](const XEvent&) {});

    XTestKeyEventPoster poster(session);
    EXPECT_FALSE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag}}));
    X11AccessibilityTrust trust(session, false);
    EXPECT_FALSE(trust.isProcessTrusted());
    EXPECT_FALSE(trust.isProcessTrustedWithPrompt());
    EXPECT_TRUE(fake.log().contains(
        Log::Level::info, "AccessibilityTrust: prompt requested; cannot paste: no X display"));
    EXPECT_EQ(X11Workspace(session).frontmostApplicationName(), std::nullopt);
}

// Set in the fresh copy that runs the test below.
constexpr const char* emptyDisplayCopy = "DRAV_TEST_EMPTY_DISPLAY";

// Run by the test after it in a fresh copy of this binary: the environment is the process's, and
// other tests read it.
TEST(X11SessionWithEmptyDisplay, DISABLED_HasNoDisplay) {
    // The DISABLED_ prefix keeps the test out of ordinary runs; this check catches a run with
    // disabled tests switched on, where DISPLAY may well be set.
    if (!std::getenv(emptyDisplayCopy)) GTEST_FAIL() << "runs inside the test after it only";
    FakePlatform fake;
    X11Session session(fake.queue());
    EXPECT_FALSE(session.isAvailable());
    // Having no display at all is logged as information, while a named display that cannot be
    // opened is an error, as in the test above.
    EXPECT_TRUE(fake.log().contains(Log::Level::info,
                                    "X11Session: no X display; pasting and global keys are off"));
}

TEST(X11SessionWithoutDisplay, AnEmptyDisplayVariableMeansNoDisplay) {
    // The first entry makes DISPLAY present but empty, the second lets the copy past the check at
    // the top of its test.
    test::runTestInFreshCopy("X11SessionWithEmptyDisplay.*",
                             {"DISPLAY=", std::string(emptyDisplayCopy) + "=1"});
}

}  // namespace
}  // namespace drav::platform
