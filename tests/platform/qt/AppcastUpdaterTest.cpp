/*
 * Checks that an update feed is parsed, ordered and turned into the right alert, log line and
 * opened page. The tests without a fixture call parseFeed and compareBuilds directly on strings.
 * The fixture tests put a body into FeedServer, build an AppcastUpdater with an installed build
 * and that server's URL, and then pump the fake queue until an alert or log line shows that the
 * check is over. The reply must be set before the check starts, because the server hands out
 * whatever status and body it holds when the request arrives.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/fake/FakePlatform.h"
#include "platform/qt/AppcastUpdater.h"
#include "tests/support/LoopbackServer.h"

namespace drav::platform {
namespace {

// Items go in as raw markup with no escaping, so a caller can also pass malformed bytes. The XML
// declaration takes up the first 38 characters, followed by a line break and the rss element;
// tests that need a DOCTYPE cut the declaration off, because a DOCTYPE has to stand before the
// root element.
std::string feedWith(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Dravik</title>)" +
           items + "</channel></rss>";
}

// The enclosure address is the link plus a file name, so a test can tell whether the page or the
// archive was opened.
std::string item(const std::string& build, const std::string& version, const std::string& link) {
    return "<item><title>Dravik " + version + "</title><link>" + link + "</link><enclosure url=\"" +
           link + "/drav.tar.gz\" sparkle:version=\"" + build + "\" sparkle:shortVersionString=\"" +
           version + "\" length=\"1\"/></item>";
}

// A loopback web host serving the feed the test sets.
class FeedServer {
public:
    void set(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    std::string url() const { return server.url("/updates/linux/appcast.xml"); }

    test::LoopbackServer server{[this](httplib::Server& s) {
        // The handler runs on a server thread while the test changes the reply from its own, so
        // status and body are read under one lock and a request never sees the status of one reply
        // with the body of another.
        s.Get("/updates/linux/appcast.xml", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex_);
            r.status = status_;
            r.set_content(body_, "application/rss+xml");
        });
    }};

private:
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
};

class AppcastUpdaterTest : public testing::Test {
protected:
    // Runs a check the user asked for until its alert is up.
    void checkAndWaitForAlert(AppcastUpdater& updater) {
        // Alerts pile up in the fake over the whole test, so the count is taken before the check
        // starts; in a loop, waiting for a non-empty list would be satisfied by the previous
        // round's alert.
        const auto before = fake.alerts().shown().size();
        updater.checkForUpdates();
        ASSERT_TRUE(fake.queue().runUntil([&] { return fake.alerts().shown().size() > before; }));
    }

    FakePlatform fake;
    FeedServer feed;
};

TEST(AppcastFeed, BuildsCompareSegmentBySegment) {
    // Missing segments count as zero, so "1.0" equals "1" while "1.0.1" is above "1.0". A segment
    // that is not a number ranks above a numeric one, which puts "unknown" above "1", but an empty
    // build ranks below "1".
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.10", "1.9", 1},
        {"150", "99", 1},
        {"1.0", "1", 0},
        {"1.0.1", "1.0", 1},
        {"2", "10", -1},
        {"1.a", "1.b", -1},
        {"140", "140", 0},
        {"1.2.3", "1.2.3", 0},
        {"", "1", -1},
        {"unknown", "1", 1},
        {"1.0.0", "1", 0},
        {"1.0.a", "1", 1},
        // Longer than any integer type: still numbers, never text.
        {"1000000000000000000", "150", 1},
        {"1000000000000000000000000000000", "999999999999999999999999999999", 1},
        {"1.1000000000000000000000000000000", "1.150", 1},
        {"0150", "150", 0},
        {"0000", "0", 0},
        {"20261213083000123456789", "20261213083000123456790", -1},
    };
    for (const auto& [a, b, order] : cases) {
        SCOPED_TRACE(std::string(a) + " vs " + b);
        EXPECT_EQ(AppcastUpdater::compareBuilds(a, b), order);
        // Swapping the arguments must flip the sign. Both checks compare exact values, so the
        // result has to be -1, 0 or 1 and not just any negative or positive number.
        EXPECT_EQ(AppcastUpdater::compareBuilds(b, a), -order);
    }
}

TEST(AppcastFeed, FeedStringsAreRepairedAndDisplayVersionsCutTo64Characters) {
    const std::string longBuild(100, '7');
    const auto items = AppcastUpdater::parseFeed(
        feedWith(item("151", "1.5.1 \xEF\xBF\xBD", "https://example.org/a") +
                 item(longBuild, std::string(100, '8'), "https://b") +
                 "<item><title>no build</title></item>" +
                 "<item><sparkle:version>152</sparkle:version><link>https://c</link></item>"));
    // Four items go in and the one without a build drops out, so index 2 is the item with build
    // 152.
    ASSERT_EQ(items.size(), 3u) << "an item without a build is left out";
    EXPECT_EQ(items[0].displayVersionString, "1.5.1 \xEF\xBF\xBD");
    EXPECT_EQ(items[0].versionString, "151");
    EXPECT_EQ(items[0].link, "https://example.org/a");
    EXPECT_EQ(items[1].versionString, longBuild) << "a build is compared whole";
    EXPECT_EQ(items[1].displayVersionString, std::string(64, '8'));
    EXPECT_EQ(items[2].versionString, "152");
    // With no short version given, the build doubles as the display version. This item also
    // carries its build as a child element instead of an enclosure attribute, and both forms are
    // read.
    EXPECT_EQ(items[2].displayVersionString, "152");
    EXPECT_THROW(AppcastUpdater::parseFeed("<rss><channel><item>"), AppError);
    EXPECT_THROW(AppcastUpdater::parseFeed(feedWith(item("151", "1.5 \xff", "https://a"))),
                 AppError)
        << "a feed that is not UTF-8 is refused whole";
}

// The most memory this process has held since the call, in bytes over what it held before.
template <class Work>
long peakGrowthOf(Work work) {
    // The field name includes its colon. What follows is padding, a number and "kB"; stol skips
    // the padding and stops at the unit. A missing field gives 0.
    auto kilobytes = [](const char* field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
        return 0L;
    };
    // The temporary stream is closed at the end of this statement, so the reset has reached the
    // kernel before the starting size is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak from the current size
    const long before = kilobytes("VmRSS:");
    work();
    return (kilobytes("VmHWM:") - before) * 1024;
}

TEST(AppcastFeed, DocumentTypesAreRefusedBeforeAnyEntityIsExpanded) {
    // The references fill 921600 bytes at 5 bytes each, which makes 184320 of them. Expanded to
    // 4000 characters apiece they would need about 737 million bytes, far over the 50 MiB of
    // growth allowed below.
    const std::string entity(4000, 'x');
    std::string references;
    while (references.size() < 900 * 1024) references += "&big;";
    const std::string expanding = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY big \"" +
                                  entity + "\">]>\n<rss><channel><item><title>" + references +
                                  "</title></item></channel></rss>";
    // Keeps the document under the size limit, so that its length cannot be the reason it is
    // refused.
    ASSERT_LT(expanding.size(), AppcastUpdater::maxFeedBytes);
    // The offset of the rss element is the same whatever the items are, so it can be looked up in
    // an empty feed. Cutting there removes the second XML declaration, which may stand only at the
    // very start of a document.
    const std::string external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE rss SYSTEM \"https://example.org/rss.dtd\">\n" +
        feedWith(item("151", "1.5.1", "https://a")).substr(feedWith("").find("<rss"));
    for (const std::string* feed : {&expanding, &external}) {
        SCOPED_TRACE(feed->substr(0, 60));
        const long growth = peakGrowthOf([&] {
            try {
                AppcastUpdater::parseFeed(*feed);
                ADD_FAILURE() << "a feed with a document type was accepted";
            } catch (const AppError& error) {
                EXPECT_NE(error.description().find("DTD"), std::string::npos)
                    << error.description();
            }
        });
        EXPECT_LT(growth, 50L << 20);
    }
}

TEST_F(AppcastUpdaterTest, ANewerBuildIsAnnouncedAndItsHttpsPageOpened) {
    // The newest build sits between an older one and a smaller newer one, so taking either the
    // first or the last item would fail the test.
    feed.set(200, feedWith(item("139", "1.3.9", "https://example.org/old") +
                           item("150", "1.5.0", "https://example.org/download") +
                           item("145", "1.4.5", "https://example.org/mid")));
    AppcastUpdater updater("140", feed.url());
    std::vector<Updater::Item> found;
    updater.didFindValidUpdate = [&](const Updater::Item& item) { found.push_back(item); };
    fake.alerts().answerWith("Открыть страницу загрузки");
    checkAndWaitForAlert(updater);

    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].versionString, "150");
    EXPECT_EQ(found[0].displayVersionString, "1.5.0");
    const auto& alert = fake.alerts().shown().back();
    EXPECT_EQ(alert.messageText, "Доступна новая версия Dravik");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Открыть страницу загрузки", "Позже"}));
    EXPECT_EQ(alert.cancelButton, 1u) << "Escape and the close button mean later";
    EXPECT_TRUE(alert.activateApplication) << "the user asked: the answer comes to the front";
    EXPECT_FALSE(alert.showWithoutActivating);
    // The item's link is opened, not the archive address in its enclosure.
    EXPECT_EQ(fake.workspace().openedURLs(),
              std::vector<std::string>{"https://example.org/download"});
}

// Mended: builds in other scripts' digits compared as text and were announced as newer, and a
// build cut to 64 characters before the comparison read as a different number.
TEST_F(AppcastUpdaterTest, OnlyAWholePlainDecimalBuildAboveOursIsAnUpdate) {
    // With three digits appended the build is 1000 characters long and its value sits at the very
    // end. Cut to 64 characters, zeros + "151" would read as 0 and the update would be missed.
    const std::string zeros(997, '0');
    // Ordering alone does not decide here: compareBuilds ranks text above numbers, so "151a" would
    // come out above "150", yet it must not be announced.
    const std::pair<std::string, bool> cases[] = {
        {"\u0661\u0665\u0661", false},  // Arabic-Indic 151
        {"\uFF11\uFF15\uFF11", false},  // fullwidth 151
        {"\u0967\u096B\u0967", false},  // Devanagari 151
        {"151a", false},
        {"1.5.", false},
        {"1..51", false},
        {zeros + "151", true},
        {zeros + "149", false},
        {"1" + zeros, true},
        {"151", true},
    };
    for (const auto& [build, isUpdate] : cases) {
        // Names the case by its last 10 bytes, which keeps the 1000-character builds readable. The
        // builds in other scripts take 6 or 9 bytes, so no character is split.
        SCOPED_TRACE(build.substr(build.size() > 10 ? build.size() - 10 : 0));
        feed.set(200, feedWith(item(build, "1.5.1", "https://example.org/download")));
        AppcastUpdater updater("150", feed.url());
        std::vector<Updater::Item> found;
        updater.didFindValidUpdate = [&](const Updater::Item& item) { found.push_back(item); };
        fake.alerts().answerWith(isUpdate ? "Позже" : "OK");
        checkAndWaitForAlert(updater);
        EXPECT_EQ(fake.alerts().shown().back().messageText,
                  isUpdate ? "Доступна новая версия Dravik" : "Установлена последняя версия");
        // Stops the test before found[0] is read from an empty vector.
        ASSERT_EQ(found.size(), isUpdate ? 1u : 0u);
        if (isUpdate) {
            EXPECT_LE(found[0].versionString.size(), 64u) << "shown cut";
        }
    }
}

TEST_F(AppcastUpdaterTest, ALinkThatIsNotHttpsIsNeverOpened) {
    for (const char* link :
         {"http://example.org/download", "file:///etc/passwd", "javascript:alert(1)"}) {
        feed.set(200, feedWith(item("150", "1.5.0", link)));
        AppcastUpdater updater("140", feed.url());
        // The answer asks for the page, so an empty list of opened addresses cannot come from the
        // user having chosen later.
        fake.alerts().answerWith("Открыть страницу загрузки");
        checkAndWaitForAlert(updater);
    }
    EXPECT_TRUE(fake.workspace().openedURLs().empty());
}

TEST_F(AppcastUpdaterTest, AUserCheckAlwaysTellsItsOutcome) {
    struct Case {
        int status;
        std::string body;
        const char* message;
        const char* reasonPart;
    };
    // An equal or lower build and a feed with no items both count as up to date, not as failures.
    // The DOCTYPE case drops the 38-character declaration so that the document type comes first,
    // and the last body is one byte over the limit.
    const Case cases[] = {
        {200, feedWith(item("140", "1.4.0", "https://a") + item("99", "0.9", "https://b")),
         "Установлена последняя версия", ""},
        {200, feedWith(""), "Установлена последняя версия", ""},
        {500, "", "Не удалось проверить обновления", "500"},
        {200, "<rss><channel><item>", "Не удалось проверить обновления", "повреждена"},
        {200, "<!DOCTYPE rss>" + feedWith(item("151", "1.5.1", "https://a")).substr(38),
         "Не удалось проверить обновления", "DTD"},
        {200, std::string(AppcastUpdater::maxFeedBytes + 1, ' '), "Не удалось проверить обновления",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + std::string(" ") + std::to_string(c.status));
        feed.set(c.status, c.body);
        AppcastUpdater updater("140", feed.url());
        bool announced = false;
        updater.didFindValidUpdate = [&](const Updater::Item&) { announced = true; };
        checkAndWaitForAlert(updater);
        const auto& alert = fake.alerts().shown().back();
        EXPECT_EQ(alert.messageText, c.message);
        // An empty reasonPart is found at position 0 of any text, so those cases check the
        // headline alone.
        EXPECT_NE(alert.informativeText.find(c.reasonPart), std::string::npos)
            << alert.informativeText;
        // The log must repeat the very text the user was shown. Cases with status 200 and an empty
        // reasonPart skip this step.
        if (c.status != 200 || *c.reasonPart) {
            EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                            "Updater: check failed: " + alert.informativeText));
        }
        EXPECT_FALSE(announced);
    }
}

TEST_F(AppcastUpdaterTest, ScheduledChecksRunAfterAMinuteThenDailyAndStayQuiet) {
    feed.set(500, "");
    AppcastUpdater updater("140", feed.url());
    updater.start();
    // The fake clock stops one second short of the minute and then crosses it, which pins the
    // delay from both sides.
    fake.queue().advance(59);
    EXPECT_EQ(feed.server.arrivals(), 0);
    fake.queue().advance(1);
    ASSERT_TRUE(feed.server.waitForArrivals(1));
    // Arrival at the server does not end a check; its result is still to be handled on the queue.
    // Waiting for the log line makes sure the first check is over before the reply is changed and
    // the clock moves on.
    ASSERT_TRUE(fake.queue().runUntil(
        [&] { return fake.log().containsPrefix(Log::Level::error, "Updater: check failed: "); }));
    EXPECT_TRUE(fake.alerts().shown().empty()) << "a scheduled failure is only logged";

    feed.set(200, feedWith(item("140", "1.4.0", "https://a")));
    // The failed check does not bring the next one forward: after 86399 more seconds there is
    // still one request, and the second comes at 86400.
    fake.queue().advance(86399);
    EXPECT_EQ(feed.server.arrivals(), 1);
    fake.queue().advance(1);
    ASSERT_TRUE(feed.server.waitForArrivals(2));
    ASSERT_TRUE(fake.queue().runUntil(
        [&] { return fake.log().contains(Log::Level::info, "Updater: no newer build"); }));
    EXPECT_TRUE(fake.alerts().shown().empty());
}

// Mended: a check arriving while the update alert was open opened a second alert.
TEST_F(AppcastUpdaterTest, WhileTheUpdateAlertIsOpenNoOtherCheckRuns) {
    feed.set(200, feedWith(item("150", "1.5.0", "https://example.org/download")));
    AppcastUpdater updater("140", feed.url());
    int found = 0;
    updater.didFindValidUpdate = [&](const Updater::Item&) { ++found; };
    // Counts checks from the log, since a check that began while the alert was open might not have
    // reached the server yet.
    auto checksStarted = [&] {
        int count = 0;
        for (const auto& line : fake.log().lines())
            count += line.text.starts_with("Updater: checking ");
        return count;
    };
    bool firstAlert = true;
    fake.alerts().whileOpen([&](const Alerts::Alert&) {
        // The exchange returns true on the first alert and false afterwards, so the body runs
        // once; a later alert would otherwise start checks of its own.
        if (!std::exchange(firstAlert, false)) return;
        fake.queue().advance(AppcastUpdater::checkIntervalSeconds);  // the daily check is due
        updater.checkForUpdates();                                   // and the user asks
        fake.queue().runUntilIdle();
        EXPECT_EQ(checksStarted(), 1);
    });
    fake.alerts().answerWith("Позже");
    updater.start();
    fake.queue().advance(AppcastUpdater::firstCheckDelaySeconds);
    ASSERT_TRUE(fake.queue().runUntil([&] { return !fake.alerts().shown().empty(); }));
    // Drains the queue again after the answer, so a check that had merely been put off would show
    // up as a second alert or request. Checks that come due while the alert is open are dropped,
    // not saved up.
    fake.queue().runUntilIdle();
    ASSERT_EQ(fake.alerts().shown().size(), 1u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(feed.server.arrivals(), 1);
    // Nobody asked for the scheduled one: it must not take the keyboard of the program in use.
    EXPECT_TRUE(fake.alerts().shown()[0].showWithoutActivating);
    EXPECT_FALSE(fake.alerts().shown()[0].activateApplication);

    // Once it is answered, checks run again.
    fake.alerts().answerWith("Позже");
    updater.checkForUpdates();
    ASSERT_TRUE(fake.queue().runUntil([&] { return fake.alerts().shown().size() == 2; }));
    EXPECT_EQ(found, 2);
}

}  // namespace
}  // namespace drav::platform
