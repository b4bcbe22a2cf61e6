#pragma once

#include <QObject>
#include <memory>

#include "platform/StatusItem.h"

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace drav::platform {

// The tray icon (XEmbed or StatusNotifierItem, whichever host the desktop has), tooltip
// "Dravik"; a left click opens the menu at the pointer, as a right click does. Without a tray
// host the program runs on (Qt docks the icon when a host appears later).
class QtStatusItem : public QObject, public StatusItem {
public:
    QtStatusItem();
    ~QtStatusItem() override;

    void setIcon(Icon icon) override;
    void setMenu(Menu menu) override;

    // Our drawing of an icon, `side` pixels square.
    static QIcon drawIcon(Icon icon, int side);
    bool isVisible() const;

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace drav::platform
