#include "platform/qt/AppcastUpdater.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "base/Background.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Alerts.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

namespace drav::platform {
namespace {

constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

std::string feedText(QStringView text) {
    return repairUtf8(text.toString().trimmed().toStdString());
}

// What a feed string may show: a feed could put anything there.
std::string shownText(const std::string& text) {
    return firstCharacters(text, 64);
}

// Only plain decimal builds ("151", "1.5.1") are updates: digits of other scripts would compare
// as text, and text is never a build of ours.
bool isBuildNumber(std::string_view build) {
    if (build.empty() || build.front() == '.' || build.back() == '.') return false;
    if (build.find("..") != std::string_view::npos) return false;
    return build.find_first_not_of("0123456789.") == std::string_view::npos;
}

class FeedError : public AppError {
public:
    explicit FeedError(std::string text) : text_(std::move(text)) {}
    std::string description() const override { return text_; }

private:
    std::string text_;
};

}  // namespace

AppcastUpdater::AppcastUpdater(std::string currentBuild, std::string feedURL)
    : currentBuild_(std::move(currentBuild)), feedURL_(std::move(feedURL)) {}

AppcastUpdater::~AppcastUpdater() {
    *alive_ = false;
}

std::string AppcastUpdater::defaultFeedURL() {
    if (const char* feed = std::getenv("DRAV_UPDATE_FEED"); feed && *feed) return feed;
    return Endpoints::fromEnvironment().web.url("/updates/linux/appcast.xml");
}

void AppcastUpdater::start() {
    firstCheck_ = mainQueue().after(MainQueue::Duration(firstCheckDelaySeconds), [this] {
        check(false);
        everyCheck_ =
            mainQueue().every(MainQueue::Duration(checkIntervalSeconds), [this] { check(false); });
    });
}

void AppcastUpdater::checkForUpdates() {
    check(true);
}

int AppcastUpdater::compareBuilds(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& text) {
        const auto dot = text.find('.');
        const std::string_view segment = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        return segment;
    };
    auto isNumber = [](std::string_view s) {
        return s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // Digit strings of any length, compared as the numbers they write: a build number may be a
    // date and time, longer than any integer type holds.
    auto compareNumbers = [](std::string_view x, std::string_view y) {
        x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
        y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        const int order = x.compare(y);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    };
    // A missing segment counts as 0, so "1.0" equals "1".
    while (!a.empty() || !b.empty()) {
        const std::string_view x = next(a), y = next(b);
        if (isNumber(x) && isNumber(y)) {
            if (const int order = compareNumbers(x, y); order != 0) return order;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::vector<Updater::Item> AppcastUpdater::parseFeed(std::string_view xml) {
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    std::vector<Item> items;
    std::optional<Item> item;
    while (!reader.atEnd()) {
        reader.readNext();
        // A feed needs no document type; its entities could expand a small feed into gigabytes.
        if (reader.isDTD())
            throw FeedError("лента обновлений содержит DTD, такая лента не принимается");
        if (reader.isStartElement()) {
            const auto name = reader.name();
            const bool sparkle = reader.namespaceUri() == QLatin1String(sparkleNamespace);
            if (name == QLatin1String("item")) {
                item.emplace();
            } else if (!item) {
                continue;
            } else if (name == QLatin1String("enclosure")) {
                const auto attributes = reader.attributes();
                const auto version = attributes.value(sparkleNamespace, "version");
                const auto shortVersion = attributes.value(sparkleNamespace, "shortVersionString");
                if (!version.isEmpty()) item->versionString = feedText(version);
                if (!shortVersion.isEmpty())
                    item->displayVersionString = shownText(feedText(shortVersion));
            } else if (sparkle && name == QLatin1String("version")) {
                item->versionString = feedText(reader.readElementText());
            } else if (sparkle && name == QLatin1String("shortVersionString")) {
                item->displayVersionString = shownText(feedText(reader.readElementText()));
            } else if (!sparkle && name == QLatin1String("link")) {
                // Links are kept whole (a cut link would lead elsewhere), only repaired.
                item->link = repairUtf8(reader.readElementText().trimmed().toStdString());
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            if (!item->versionString.empty()) {
                if (item->displayVersionString.empty())
                    item->displayVersionString = shownText(item->versionString);
                items.push_back(std::move(*item));
            }
            item.reset();
        }
    }
    if (reader.hasError())
        throw FeedError("лента обновлений повреждена: " + reader.errorString().toStdString());
    return items;
}

void AppcastUpdater::check(bool userInitiated) {
    if (checking_) return;
    checking_ = true;
    log().info("Updater: checking " + feedURL_);
    background().run(
        [url = feedURL_](const CancelToken& cancel) {
            HttpRequest request;
            request.url = url;
            request.totalTimeout = std::chrono::seconds(60);
            request.maxBodySize = maxFeedBytes;
            const HttpResponse response = httpClient().send(request, cancel);
            if (response.status != 200)
                throw FeedError("сервер ответил кодом " + std::to_string(response.status));
            return parseFeed(response.body);
        },
        [this, alive = alive_, userInitiated](Result<std::vector<Item>> result) {
            if (!*alive) return;
            // The check lasts until its alert is answered: one arriving meanwhile (the scheduled
            // one, or the user's) would open a second alert over the first.
            try {
                finish(userInitiated, result.value());
            } catch (const AppError& error) {
                reportFailure(userInitiated, error.description());
            } catch (const std::exception& error) {
                reportFailure(userInitiated, repairUtf8(error.what()));
            }
            if (*alive) checking_ = false;
        });
}

namespace {

// A check the user asked for brings the program to the front (it may have no window open); a
// scheduled one never takes the keyboard from whatever the user is typing in.
Alerts::Alert updaterAlert(bool userInitiated, std::string message, std::string informative,
                           std::vector<std::string> buttons) {
    Alerts::Alert alert;
    alert.messageText = std::move(message);
    alert.informativeText = std::move(informative);
    alert.buttons = std::move(buttons);
    alert.activateApplication = userInitiated;
    alert.showWithoutActivating = !userInitiated;
    return alert;
}

}  // namespace

void AppcastUpdater::reportFailure(bool userInitiated, const std::string& reason) {
    log().error("Updater: check failed: " + reason);
    if (userInitiated)
        alerts().runModal(updaterAlert(true, "Не удалось проверить обновления", reason, {"OK"}));
}

void AppcastUpdater::finish(bool userInitiated, const std::vector<Item>& items) {
    const Item* newest = nullptr;
    for (const auto& item : items)
        if (isBuildNumber(item.versionString) &&
            compareBuilds(item.versionString, currentBuild_) > 0 &&
            (!newest || compareBuilds(item.versionString, newest->versionString) > 0))
            newest = &item;
    if (!newest) {
        log().info("Updater: no newer build");
        if (userInitiated)
            alerts().runModal(updaterAlert(true, "Установлена последняя версия", "", {"OK"}));
        return;
    }
    // Compared whole, shown cut: a build may be longer than any line.
    Item found = *newest;
    found.versionString = shownText(found.versionString);
    log().info("Updater: found build " + found.versionString);
    if (didFindValidUpdate) didFindValidUpdate(found);
    auto alert =
        updaterAlert(userInitiated, "Доступна новая версия Dravik",
                     "Dravik " + found.displayVersionString + " (" + found.versionString + ")",
                     {"Открыть страницу загрузки", "Позже"});
    alert.cancelButton = 1;  // Escape and the close button mean "later"
    if (alerts().runModal(alert).button != 0) return;
    if (!found.link.starts_with("https://")) {
        log().error("Updater: the download link is not https; not opened");
        return;
    }
    workspace().openURL(found.link);
}

}  // namespace drav::platform
