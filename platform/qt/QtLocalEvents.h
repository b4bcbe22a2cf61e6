#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/LocalEvents.h"

namespace drav::platform {

// Our windows' and menus' input through one application event filter: key presses (a modifier
// key's press as a flag change) and left or right mouse releases, each seen once (as the window receives it, before its widgets). A monitor
// that answers nothing swallows the event. Any menu of ours opening or closing posts the
// menu-tracking notifications; menuTracking monitors see events only while a menu is open.
// Create after QApplication, on its thread.
class QtLocalEvents : public QObject, public LocalEvents {
public:
    QtLocalEvents();
    ~QtLocalEvents() override;

    Connection addMonitor(Mode mode, Callback callback) override;

    // The event a monitor would see for a Qt event, none for events we do not report.
    static std::optional<LocalEvent> translate(const QEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        std::uint64_t id;
        Mode mode;
        std::shared_ptr<Callback> callback;
    };
    struct Monitors {
        std::uint64_t nextId = 0;
        std::vector<Entry> entries;
    };

    void noteMenu(QObject* menu, bool shown);

    std::shared_ptr<Monitors> monitors_;
    std::vector<QObject*> openMenus_;
};

}  // namespace drav::platform
