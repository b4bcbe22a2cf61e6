/*
 * Checks how shortcuts are kept in the user defaults under their names, and that storage, hot key
 * registrations and change notifications stay in step. Setting a shortcut writes JSON under a
 * prefixed key, registers the combination and posts one notification; removing it undoes the first
 * two and posts again. A name that has a default leaves the value false behind on removal, which
 * keeps the default from returning until a reset. The fixture records the raw value of each
 * announced name, so tests can count the changes as well as look at the stored result.
 */
#include <gtest/gtest.h>

#include <any>

#include "platform/fake/FakePlatform.h"
#include "shortcuts/CarbonGlobalShortcuts.h"
#include "shortcuts/Name.h"
#include "tests/shortcuts/ShortcutSamples.h"

namespace drav::GlobalShortcuts {
namespace {

using platform::NotificationCenter;
using platform::UserDefaults;

// The modifiers are 256 for Command plus 2048 for Option, which gives the 2304 expected in the
// stored JSON and in the registration.
const Shortcut commandOptionSpace(49, CarbonModifier::cmdKey | CarbonModifier::optionKey);

// Counts change notifications and keeps the Names they carried.
class Storage : public testing::Test {
protected:
    Storage() {
        observer_ = platform::notificationCenter().addObserver(
            shortcutByNameDidChange, [this](const NotificationCenter::Notification& n) {
                // If the notification carried anything besides the name, the assertion would leave
                // the callback here and nothing would be recorded.
                ASSERT_EQ(n.userInfo.size(), 1u);
                posted.push_back(std::any_cast<Name>(n.userInfo.at("name")).rawValue());
            });
    }

    // Reads the raw value past the shortcut layer, so "plain" is looked up as
    // "GlobalShortcuts_plain". An empty result means that there is no such key, which is different
    // from a stored false.
    std::optional<UserDefaults::Value> stored(const std::string& rawValue) {
        return fake.userDefaults().object(keyPrefix + rawValue);
    }

    platform::FakePlatform fake;
    std::vector<std::string> posted;

private:
    // Declared last and so destroyed first: the subscription ends before the list it writes to and
    // the platform it belongs to are gone.
    platform::Connection observer_;
};

TEST_F(Storage, ANameWithoutDefaultStoresNothingUntilSet) {
    const Name name("plain");
    EXPECT_FALSE(name.shortcut());
    EXPECT_FALSE(stored("plain"));
    EXPECT_FALSE(allNames().count(name));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(fake.hotKeyCenter().registrations().empty());
}

TEST_F(Storage, ADefaultIsWrittenRegisteredAndAnnouncedOnlyOnce) {
    const Name name("withDefault", commandOptionSpace);
    ASSERT_TRUE(stored("withDefault"));
    EXPECT_EQ(fake.userDefaults().stringValue("GlobalShortcuts_withDefault").valueOr(""),
              R"({"carbonKeyCode":49,"carbonModifiers":2304})");
    EXPECT_EQ(posted, std::vector<std::string>{"withDefault"});
    ASSERT_EQ(fake.hotKeyCenter().registrations().size(), 1u);
    EXPECT_EQ(fake.hotKeyCenter().registrations()[0].keyCode, 49u);
    EXPECT_EQ(fake.hotKeyCenter().registrations()[0].modifiers, 2304u);

    // A stored value wins over a default. The second name finds the first one's shortcut, so its
    // own default is neither written nor registered nor announced.
    const Name again("withDefault", controlF5);
    EXPECT_EQ(again.shortcut(), commandOptionSpace);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(fake.hotKeyCenter().registerCalls(), 1);
}

TEST_F(Storage, RemovingADefaultedShortcutLeavesFalseSoTheDefaultStaysAwayUntilReset) {
    {
        const Name name("defaulted", commandOptionSpace);
        // Erasing the key would make the name look new at the next start, and its default would be
        // written again. The value false records that the user removed it.
        name.setShortcut(std::nullopt);
        EXPECT_EQ(stored("defaulted"), UserDefaults::Value{false});
        EXPECT_TRUE(fake.hotKeyCenter().registrations().empty());
        EXPECT_FALSE(registeredShortcuts().count(commandOptionSpace));
    }
    // A later start: the marker keeps the default from coming back.
    const Name restarted("defaulted", commandOptionSpace);
    EXPECT_FALSE(restarted.shortcut());
    // The marker counts as a stored value although it reads as no shortcut.
    EXPECT_TRUE(userDefaultsContains(restarted));
    EXPECT_EQ(stored("defaulted"), UserDefaults::Value{false});

    posted.clear();
    reset(restarted);
    EXPECT_EQ(restarted.shortcut(), commandOptionSpace);
    EXPECT_EQ(posted, std::vector<std::string>{"defaulted"});
    EXPECT_EQ(fake.hotKeyCenter().registrations().size(), 1u);
}

TEST_F(Storage, RemovingTwiceChangesAndAnnouncesOnlyOnce) {
    const Name name("plain");
    name.setShortcut(controlF5);
    posted.clear();
    name.setShortcut(std::nullopt);
    // With no default to hold back, no marker is needed and the key itself goes away.
    EXPECT_FALSE(stored("plain"));
    EXPECT_EQ(posted.size(), 1u);
    name.setShortcut(std::nullopt);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_TRUE(fake.hotKeyCenter().registrations().empty());
}

TEST_F(Storage, SettingTheSameShortcutAgainRegistersAfreshAndAnnounces) {
    const Name name("plain");
    name.setShortcut(controlF5);
    ASSERT_EQ(fake.hotKeyCenter().registrations().size(), 1u);
    const auto firstId = fake.hotKeyCenter().registrations()[0].id.id;
    name.setShortcut(controlF5);
    ASSERT_EQ(fake.hotKeyCenter().registrations().size(), 1u);
    // A higher id shows that the old registration was replaced by a new one, even though the
    // combination is the same.
    EXPECT_GT(fake.hotKeyCenter().registrations()[0].id.id, firstId);
    EXPECT_EQ(posted, (std::vector<std::string>{"plain", "plain"}));
}

TEST_F(Storage, ChangingAShortcutLetsTheOldCombinationGo) {
    const Name name("plain");
    name.setShortcut(controlF5);
    name.setShortcut(commandOptionSpace);
    const auto registrations = fake.hotKeyCenter().registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].keyCode, 49u);
    EXPECT_FALSE(registeredShortcuts().count(controlF5));
}

TEST_F(Storage, UnreadableStoredValuesReadAsNoneAndStayInPlace) {
    struct Case {
        const char* label;
        UserDefaults::Value value;
    };
    // The last case would be valid JSON with key code 0 and modifiers 256 if it were not for the
    // single byte 0xFF in another field; that byte alone makes the whole value unreadable.
    const Case cases[] = {
        {"empty object", {std::string("{}")}},
        {"number 5", {std::int64_t{5}}},
        {"false", {false}},
        {"not JSON", {std::string("Command-Space")}},
        {"data", {UserDefaults::Data{'{', '}'}}},
        {"ill-formed UTF-8",
         {std::string("{\"carbonKeyCode\":0,\"carbonModifiers\":256,\"x\":\"\xff\"}")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fake.userDefaults().setObject("GlobalShortcuts_x", c.value);
        const Name x = Name::fromRawValue("x");
        EXPECT_FALSE(x.shortcut());
        EXPECT_FALSE(Shortcut::fromName(x));
        // Names are listed by the presence of their key, whether or not the value can be read.
        EXPECT_TRUE(allNames().count(x));
        // Removing "nothing" writes, unregisters and announces nothing.
        x.setShortcut(std::nullopt);
        EXPECT_EQ(stored("x"), c.value);
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(Storage, NamesAreEqualByRawValueAndShareOneKey) {
    // This writes the default under the shared key, so the default of the next name is ignored.
    // What is then set through one name is read through the other.
    const Name first("same", commandOptionSpace);
    const Name second("same", controlF5);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<Name>{}(first), std::hash<Name>{}(second));
    second.setShortcut(controlF5);
    EXPECT_EQ(first.shortcut(), controlF5);
}

TEST_F(Storage, EveryWriterOfTheDefaultsIsSeenAtTheNextRead) {
    const Name name("plain");
    // The write goes around the shortcut layer, so a cached shortcut would be out of date here.
    // The fields also come in the opposite order from the one the layer writes, which must not
    // matter.
    fake.userDefaults().setString("GlobalShortcuts_plain",
                                  R"({"carbonModifiers":4096,"carbonKeyCode":96})");
    EXPECT_EQ(name.shortcut(), controlF5);
}

TEST_F(Storage, ResetAllRemovesEveryStoredShortcutButKeepsFalseMarkers) {
    const Name a("a");
    const Name b("b");
    a.setShortcut(controlF5);
    b.setShortcut(commandOptionSpace);
    fake.userDefaults().setBool("GlobalShortcuts_marker", false);
    fake.userDefaults().setString("unrelated", "kept");
    // The marker is listed because its key has the prefix; "unrelated" has none and is left out.
    EXPECT_EQ(allNames(), (std::unordered_set<Name>{a, b, Name("marker")}));

    resetAll();
    EXPECT_FALSE(stored("a"));
    EXPECT_FALSE(stored("b"));
    EXPECT_EQ(stored("marker"), UserDefaults::Value{false});
    EXPECT_TRUE(fake.userDefaults().object("unrelated"));
    EXPECT_TRUE(fake.hotKeyCenter().registrations().empty());
    EXPECT_TRUE(registeredShortcuts().empty());
}

TEST_F(Storage, TheApplicationsNameHasNoDefaultAndIsTheSameValueEveryTime) {
    EXPECT_EQ(tessikRecordAlternative().rawValue(), "tessikRecordAlternative");
    EXPECT_FALSE(tessikRecordAlternative().defaultShortcut());
    // Equal addresses show that the function returns a reference to one lasting object, not a new
    // name at each call.
    EXPECT_EQ(&tessikRecordAlternative(), &tessikRecordAlternative());
    EXPECT_TRUE(fake.userDefaults().keys().empty());
}

}  // namespace
}  // namespace drav::GlobalShortcuts
