#pragma once

#include <memory>

namespace drav {

class RecordingCoordinator;

// What the main window asks of the application: its recording coordinator and its window. The
// application's delegate implements it; a view without a host behaves as if there were no
// delegate (its presses do nothing).
class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;
    // None until launch has finished.
    virtual std::shared_ptr<RecordingCoordinator> recordingCoordinator() = 0;
    // Shows the main window (building it when needed) and brings the application to the front.
    virtual void showMainWindow() = 0;
};

}  // namespace drav
