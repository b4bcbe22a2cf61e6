#pragma once

#include <QPointer>
#include <vector>

class QWidget;

namespace drav {

// Whether our windows appear in the desktop's window list (the Dock's counterpart here). Windows
// take the current choice, and a dark frame, each time before they are shown; a change of the
// choice reaches every open window at once.
class TaskbarPresence {
public:
    bool isShown() const { return shown_; }
    void setShown(bool shown);
    void prepare(QWidget& window);
    // Shows the window and brings it to the user, also from minimised or another desktop.
    void present(QWidget& window);

private:
    bool shown_ = false;
    // The windows prepared so far, to tell of a change while they are open.
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace drav
