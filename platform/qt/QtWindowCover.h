#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

namespace drav::platform {

// Tells when a top-level window becomes fully covered by other windows and when it shows again,
// from the X server's visibility notices on Qt's own X connection: Qt repaints a covered window
// all the same. Elsewhere (offscreen, Wayland, a compositing window manager) nothing is reported
// and the window counts as uncovered.
class WindowCoverWatch : public QAbstractNativeEventFilter {
public:
    // `window` (its X window is made here if need be) outlives the watch.
    WindowCoverWatch(QWidget& window, std::function<void(bool covered)> onChange);
    ~WindowCoverWatch() override;
    WindowCoverWatch(const WindowCoverWatch&) = delete;
    WindowCoverWatch& operator=(const WindowCoverWatch&) = delete;

    bool isCovered() const { return covered_; }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    unsigned long window_ = 0;
    std::function<void(bool)> onChange_;
    bool covered_ = false;
};

}  // namespace drav::platform
