#pragma once

#include "platform/Updater.h"

namespace drav::platform {

// An updater that counts what it was asked; tests announce found builds themselves.
class FakeUpdater : public Updater {
public:
    void start() override { ++starts; }
    void checkForUpdates() override { ++userChecks; }
    void announce(const Item& item) {
        if (didFindValidUpdate) didFindValidUpdate(item);
    }

    int starts = 0;
    int userChecks = 0;
};

}  // namespace drav::platform
