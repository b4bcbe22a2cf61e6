#pragma once

#include <functional>
#include <string>

namespace drav::platform {

// Checks for a newer build of the program and tells the user; installing is left to them.
class Updater {
public:
    // What a feed announces for one build.
    struct Item {
        std::string displayVersionString;  // "1.5.0"
        std::string versionString;         // the build, "150"
        std::string link;                  // the download page
    };

    virtual ~Updater() = default;
    // Starts the scheduled checks.
    virtual void start() = 0;
    // A check the user asked for: its outcome is always shown.
    virtual void checkForUpdates() = 0;

    // Runs (main thread) whenever a check finds a build newer than ours, before the user is told.
    std::function<void(const Item&)> didFindValidUpdate;
};

}  // namespace drav::platform
