#pragma once

#include <QWidget>

#include "platform/MicrophonePermission.h"
#include "ui/panes/PermissionRow.h"

namespace drav {

// What the microphone row says under its title for a status.
QString microphoneSubtitle(platform::MicrophonePermission::Status status);

// The microphone's state in the settings, kept fresh while shown: on appearing, when the
// program becomes active again, and once a second after a press on a blocked microphone.
class MicrophonePermissionRow : public PermissionRow {
public:
    using Status = platform::MicrophonePermission::Status;

    explicit MicrophonePermissionRow(Status status, QWidget* parent = nullptr);

    Status status() const { return status_; }

    // The button.
    void requestOrOpenSettings();
    void refresh() override;

private:
    void setStatus(Status status);

    Status status_;
};

}  // namespace drav
