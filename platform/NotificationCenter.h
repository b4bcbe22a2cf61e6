#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Signal.h"

namespace drav::platform {

class MainQueue;

// Broadcasts within the process by name. Observers run on the main thread, in the order they were
// added: a post from the main thread calls them before it returns, a post from another thread
// hands the calls to the main queue. An observer removed during a post is not called afterwards.
class NotificationCenter {
public:
    using UserInfo = std::map<std::string, std::any>;
    struct Notification {
        std::string name;
        UserInfo userInfo;
    };
    using Observer = std::function<void(const Notification&)>;

    explicit NotificationCenter(MainQueue& mainQueue);
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The observer stays until the connection is dropped or disconnected.
    [[nodiscard]] Connection addObserver(std::string name, Observer observer);
    void post(std::string name, UserInfo userInfo = {});

private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    struct Observers {
        std::mutex mutex;
        std::uint64_t nextId = 0;
        std::vector<Entry> entries;

        void deliver(const Notification& notification);
        bool isRegistered(std::uint64_t id);
    };

    MainQueue& mainQueue_;
    std::shared_ptr<Observers> observers_;
};

}  // namespace drav::platform
