#pragma once

#include <QWidget>

#include "ui/panes/PermissionPoll.h"

namespace drav {

class PermissionRowLayout;

// Whether the program may paste into other programs, kept fresh while shown: on appearing, when
// the program becomes active again, and once a second after the button is pressed.
class AccessibilityPermissionRow : public QWidget {
public:
    explicit AccessibilityPermissionRow(bool granted, QWidget* parent = nullptr);

    bool granted() const { return granted_; }
    bool isPolling() const { return poll_.isRunning(); }
    PermissionRowLayout* layoutView() const { return layout_; }

    // The button.
    void requestAccess();
    void refresh();
    void stopPolling() { poll_.cancel(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setGranted(bool granted);

    bool granted_;
    PermissionRowLayout* layout_;
    PermissionPoll poll_;
};

}  // namespace drav
