/*
 * Answers key-cap queries from a compiled keymap kept between calls. textOfKey has readRuleNames
 * ask the server for its rule names, joins them into one string and builds a new XkbKeyboardLayout
 * only when that string has changed. The session must not be null, and the cached members have no
 * lock, so calls on one object must not overlap.
 */
#include "platform/x11/X11KeyboardLayout.h"

#include <vector>

#include "platform/x11/X11Session.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace drav::platform {
namespace {

// The five NUL-separated names of the property; empty when it is missing or malformed.
std::vector<std::string> readRuleNames(X11Session& session) {
    std::vector<std::string> names;
    if (session.isAvailable())
        session.request([&](Display* display) {
            const Atom property = XInternAtom(display, "_XKB_RULES_NAMES", True);
            if (property == None) return;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False,
                                   XA_STRING, &type, &format, &count, &after, &data) != Success)
                return;
            // A missing property also returns Success, but with type None, so type and format
            // decide.
            if (data && type == XA_STRING && format == 8) {
                const std::string text(reinterpret_cast<const char*>(data), count);
                std::size_t start = 0;
                while (names.size() < 5 && start <= text.size()) {
                    // When no NUL follows, min ends the name at the end of the text: for "a", NUL,
                    // "b" the names are "a" and "b", and the next start, 4, is past the size of 3.
                    const std::size_t end = std::min(text.find('\0', start), text.size());
                    names.push_back(text.substr(start, end - start));
                    start = end + 1;
                }
            }
            if (data) XFree(data);
        });
    // textOfKey indexes five names, so missing ones become empty, also when there is no display.
    names.resize(5);
    return names;
}

}  // namespace

X11KeyboardLayout::X11KeyboardLayout(std::shared_ptr<X11Session> session)
    : session_(std::move(session)) {}

X11KeyboardLayout::~X11KeyboardLayout() = default;

std::optional<std::string> X11KeyboardLayout::textOfKey(std::uint16_t keyCode) const {
    const auto names = readRuleNames(*session_);
    std::string key;
    // The newline keeps names apart: "ab", "c" and "a", "bc" must not give the same key.
    for (const auto& name : names) key += name + '\n';
    if (!layout_ || key != namesKey_) {
        layout_ = std::make_unique<XkbKeyboardLayout>(
            XkbKeyboardLayout::Names{names[0], names[1], names[2], names[3], names[4]});
        namesKey_ = key;
    }
    return layout_->textOfKey(keyCode);
}

}  // namespace drav::platform
