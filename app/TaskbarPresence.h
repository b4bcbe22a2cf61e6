#pragma once

class QWidget;

namespace drav {

// Whether our windows appear in the desktop's window list (the Dock's counterpart here). Windows
// take the current choice, and a dark frame, each time before they are shown.
class TaskbarPresence {
public:
    bool isShown() const { return shown_; }
    void setShown(bool shown) { shown_ = shown; }
    void prepare(QWidget& window) const;
    // Shows the window and brings it forward (a window manager may refuse the focus).
    void present(QWidget& window) const;

private:
    bool shown_ = false;
};

}  // namespace drav
