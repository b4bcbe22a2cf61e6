/*
 * Delivers named notifications to observers kept in a shared, mutex-guarded list. Connections and
 * queued posts hold that list weakly, so both do nothing once the center is gone. Either way of
 * posting ends in deliver, which picks the observers at delivery time, not when the post was made.
 */
#include "platform/NotificationCenter.h"

#include "base/MainQueue.h"

namespace drav::platform {

NotificationCenter::NotificationCenter(MainQueue& mainQueue)
    : mainQueue_(mainQueue), observers_(std::make_shared<Observers>()) {}

Connection NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(observers_->mutex);
    const auto id = observers_->nextId++;
    observers_->entries.push_back(
        {id, std::move(name), std::make_shared<Observer>(std::move(observer))});
    return Connection([weak = std::weak_ptr<Observers>(observers_), id] {
        const auto observers = weak.lock();
        if (!observers) return;
        std::lock_guard lock(observers->mutex);
        std::erase_if(observers->entries, [id](const Entry& entry) { return entry.id == id; });
    });
}

void NotificationCenter::post(std::string name, UserInfo userInfo) {
    Notification notification{std::move(name), std::move(userInfo)};
    if (mainQueue_.isMainThread()) {
        observers_->deliver(notification);
        return;
    }
    mainQueue_.post(
        [weak = std::weak_ptr<Observers>(observers_), notification = std::move(notification)] {
            if (const auto observers = weak.lock()) observers->deliver(notification);
        });
}

// Matching entries are copied under the lock and called without it, so an observer may add, remove
// or post without a deadlock. One added meanwhile waits for the next notification.
void NotificationCenter::Observers::deliver(const Notification& notification) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex);
        for (const auto& entry : entries)
            if (entry.name == notification.name) matching.push_back(entry);
    }
    // Looked up again before each call, since an earlier observer may have removed this one. The
    // copied shared_ptr keeps a function alive even if it removes itself while running.
    for (const auto& entry : matching)
        if (isRegistered(entry.id)) (*entry.observer)(notification);
}

bool NotificationCenter::Observers::isRegistered(std::uint64_t id) {
    std::lock_guard lock(mutex);
    for (const auto& entry : entries)
        if (entry.id == id) return true;
    return false;
}

}  // namespace drav::platform
