#pragma once

#include <memory>

#include "app/BundleInfo.h"
#include "platform/Updater.h"

namespace drav {

// Owns the updater for the run: starts it at creation and reports each build it finds as
// "update_available_shown".
class UpdateController {
public:
    UpdateController(std::shared_ptr<platform::Updater> updater, BundleInfo bundle);
    // A check the user asked for.
    void checkForUpdates();

private:
    void updaterDidFindValidUpdate(const platform::Updater::Item& item);

    std::shared_ptr<platform::Updater> updaterController_;
    BundleInfo bundle_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drav
