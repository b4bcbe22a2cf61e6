#pragma once

#include <QIcon>
#include <QObject>
#include <map>
#include <memory>

#include "platform/StatusItem.h"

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
    // The icon the tray shows now.
    QIcon icon() const;

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // Each icon is made once: every new QIcon leaves its pictures in Qt's pixmap cache, so
    // drawing one at each change of state grew the program with every dictation.
    std::map<Icon, QIcon> icons_;
};

}  // namespace drav::platform
