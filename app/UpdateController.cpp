/*
 * Connects an updater to analytics: the constructor installs the callback before starting the
 * updater, so an early find is not missed, and each found item becomes an event tracked on the
 * main queue.
 */
#include "app/UpdateController.h"

#include "account/AnalyticsService.h"
#include "base/MainQueue.h"
#include "platform/Platform.h"

namespace drav {

UpdateController::UpdateController(std::shared_ptr<platform::Updater> updater, BundleInfo bundle)
    : updaterController_(std::move(updater)), bundle_(std::move(bundle)) {
    // The updater is shared and may outlive this object; alive_ dies with it, and the callback
    // then does nothing.
    updaterController_->didFindValidUpdate = [this, alive = std::weak_ptr<bool>(alive_)](
                                                 const platform::Updater::Item& item) {
        if (alive.lock()) updaterDidFindValidUpdate(item);
    };
    updaterController_->start();
}

void UpdateController::checkForUpdates() { updaterController_->checkForUpdates(); }

void UpdateController::updaterDidFindValidUpdate(const platform::Updater::Item& item) {
    // Captures copies rather than this, so the queued task does not depend on the controller still
    // existing.
    platform::mainQueue().post([bundle = bundle_, item] {
        AnalyticsService::shared().track("update_available_shown",
                                         {{"current_version", bundle.version()},
                                          {"current_build", bundle.build()},
                                          {"new_version", item.displayVersionString},
                                          {"new_build", item.versionString}});
    });
}

}  // namespace drav
