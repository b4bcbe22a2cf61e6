#pragma once

#include <QWidget>

#include "platform/MicrophonePermission.h"
#include "ui/panes/PermissionPoll.h"

namespace drav {

class PermissionRowLayout;

// What the microphone row says under its title for a status.
QString microphoneSubtitle(platform::MicrophonePermission::Status status);

// The microphone's state in the settings, kept fresh while shown: on appearing, when the
// program becomes active again, and once a second after a press on a blocked microphone.
class MicrophonePermissionRow : public QWidget {
public:
    using Status = platform::MicrophonePermission::Status;

    explicit MicrophonePermissionRow(Status status, QWidget* parent = nullptr);

    Status status() const { return status_; }
    bool isPolling() const { return poll_.isRunning(); }
    PermissionRowLayout* layoutView() const { return layout_; }

    // The button.
    void requestOrOpenSettings();
    void refresh();
    void stopPolling() { poll_.cancel(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setStatus(Status status);

    Status status_;
    PermissionRowLayout* layout_;
    PermissionPoll poll_;
};

}  // namespace drav
