#include "platform/x11/X11SelectionReader.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "platform/qt/QtPasteboard.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/x11/X11TestClient.h"
// Xlib headers last, after the client header brought in Xlib itself.
#include <X11/Xatom.h>
#include <poll.h>

namespace drav::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using X11SelectionReaderTest = test::XvfbTest;

// Another program owning CLIPBOARD on its own connection and thread: it answers TARGETS and
// its formats, or, when silent, never answers at all.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& displayName, std::map<std::string, std::string> formats,
                   bool silent)
        : formats_(std::move(formats)), silent_(silent) {
        display_ = XOpenDisplay(displayName.c_str());
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_,
                           CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~ClipboardOwner() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 20);
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest && !silent_) answer(event.xselectionrequest);
            }
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        char* name = XGetAtomName(display_, request.target);
        const std::string target = name;
        XFree(name);
        if (target == "TARGETS") {
            std::vector<Atom> atoms{XInternAtom(display_, "TARGETS", False),
                                    XInternAtom(display_, "TIMESTAMP", False),
                                    XInternAtom(display_, "PIXMAP", False)};
            for (const auto& [format, bytes] : formats_)
                atoms.push_back(XInternAtom(display_, format.c_str(), False));
            XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                            static_cast<int>(atoms.size()));
        } else if (const auto found = formats_.find(target); found != formats_.end()) {
            XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(found->second.data()),
                            static_cast<int>(found->second.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    std::map<std::string, std::string> formats_;
    bool silent_;
    Display* display_ = nullptr;
    Window window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(X11SelectionReaderTest, ReadsTheTypesAndDataAnotherProgramOffers) {
    const std::string png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    ClipboardOwner owner(server->displayName(),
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
    EXPECT_EQ(pasteboard.data(0, "application/pdf"), std::nullopt);
    EXPECT_TRUE(fake.log().lines().empty());
}

TEST_F(X11SelectionReaderTest, ASilentOwnerCostsAtMostOneSecondInsteadOfFivePerType) {
    ClipboardOwner owner(server->displayName(), {{"UTF8_STRING", "x"}}, true);
    test::ensureQtApplication();
    QtPasteboard pasteboard(std::make_shared<X11SelectionReader>(session));
    const auto start = Clock::now();
    const auto types = pasteboard.types(0);
    for (const char* type : {"text/plain", "text/html", "image/png"})
        EXPECT_EQ(pasteboard.data(0, type), std::nullopt) << type;
    const auto spent = Clock::now() - start;
    EXPECT_TRUE(types.empty());
    EXPECT_GE(spent, 900ms);
    EXPECT_LT(spent, 1500ms);
    EXPECT_EQ(fake.log().lines().size(), 1u) << "logged once";

    X11SelectionReader reader(session);
    EXPECT_EQ(reader.convert("UTF8_STRING", 50ms).outcome,
              X11SelectionReader::Outcome::timedOut);
}

TEST_F(X11SelectionReaderTest, WithoutAnOwnerThereIsNothingToRead) {
    X11SelectionReader reader(session);
    EXPECT_EQ(reader.targets(1s).outcome, X11SelectionReader::Outcome::noOwner);
}

}  // namespace
}  // namespace drav::platform
