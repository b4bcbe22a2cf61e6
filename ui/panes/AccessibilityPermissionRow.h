#pragma once

#include <QWidget>

#include "ui/panes/PermissionRow.h"

namespace drav {

// Whether the program may paste into other programs, kept fresh while shown: on appearing, when
// the program becomes active again, and once a second after the button is pressed.
class AccessibilityPermissionRow : public PermissionRow {
public:
    explicit AccessibilityPermissionRow(bool granted, QWidget* parent = nullptr);

    bool granted() const { return granted_; }

    // The button.
    void requestAccess();
    void refresh() override;

private:
    void setGranted(bool granted);

    bool granted_;
};

}  // namespace drav
