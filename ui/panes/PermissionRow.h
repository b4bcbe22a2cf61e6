#pragma once

#include <QWidget>

#include <functional>

#include "ui/panes/PermissionPoll.h"

namespace drav {

class PermissionRowLayout;

// A permission's row, kept fresh while shown: on appearing, when the program becomes active
// again, and while its poll runs after a press; hiding ends the poll, minimising the window does
// not.
class PermissionRow : public QWidget {
public:
    bool isPolling() const { return poll_.isRunning(); }
    PermissionRowLayout* layoutView() const { return layout_; }
    void stopPolling() { poll_.cancel(); }
    // Reads the permission now.
    virtual void refresh() = 0;

protected:
    PermissionRow(const QString& title, std::function<void()> press, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    PermissionRowLayout* layout_;
    PermissionPoll poll_;
};

}  // namespace drav
