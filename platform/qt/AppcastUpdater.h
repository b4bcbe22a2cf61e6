#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/MainQueue.h"
#include "platform/Updater.h"

namespace drav::platform {

// Reads an appcast (RSS with the sparkle namespace) over HttpClient: each <item> names a build
// (sparkle:version on its enclosure or its own element), a display version and a link. The
// newest build above ours is announced: "Доступна новая версия Dravik" with "Открыть страницу
// загрузки" (which opens the link only when it is https) and "Позже". A check the user asked for
// that finds nothing says "Установлена последняя версия"; a failed one "Не удалось проверить
// обновления" with the reason. Scheduled checks run 60 s after start, then every 86400 s, and
// only log their failures.
class AppcastUpdater : public Updater {
public:
    static constexpr std::uint64_t maxFeedBytes = 1024 * 1024;
    static constexpr double firstCheckDelaySeconds = 60;
    static constexpr double checkIntervalSeconds = 86400;

    // `feedURL`: $DRAV_UPDATE_FEED when set, else the web host's "/updates/linux/appcast.xml".
    AppcastUpdater(std::string currentBuild, std::string feedURL = defaultFeedURL());
    ~AppcastUpdater() override;

    void start() override;
    void checkForUpdates() override;

    static std::string defaultFeedURL();
    // The items of a feed, strings repaired, display versions cut to 64 characters (builds are
    // kept whole for the comparison); throws on malformed XML.
    static std::vector<Item> parseFeed(std::string_view xml);
    // Builds compared segment by segment as numbers where both are numbers ("1.10" > "1.9").
    static int compareBuilds(std::string_view a, std::string_view b);

private:
    void check(bool userInitiated);
    void finish(bool userInitiated, const std::vector<Item>& items);
    void reportFailure(bool userInitiated, const std::string& reason);

    std::string currentBuild_;
    std::string feedURL_;
    Timer firstCheck_;
    Timer everyCheck_;
    bool checking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drav::platform
