/*
 * Checks how key presses and releases reach the actions and event streams attached to named
 * shortcuts, with a fake platform in place of a real desktop. A test stores a shortcut for a name,
 * attaches actions that write to a log, then presses the combination on the fake hot key center
 * and compares the log. The center's registrations show whether a combination is held, which is a
 * separate matter from whether anything is delivered. Streams start listening on a later turn of
 * the fake main queue, so the queue has to run before they can hear a key.
 */
#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "shortcuts/CarbonGlobalShortcuts.h"
#include "shortcuts/Handlers.h"
#include "shortcuts/Name.h"
#include "tests/shortcuts/ShortcutSamples.h"

namespace drav::GlobalShortcuts {
namespace {

using Strings = std::vector<std::string>;


class Dispatch : public testing::Test {
protected:
    // The status is noErr while the combination is registered and something else once it has been
    // let go, which tells a paused layer from a disabled one.
    platform::HotKeyCenter::Status press(const Shortcut& shortcut) {
        return fake.hotKeyCenter().press(static_cast<std::uint32_t>(shortcut.carbonKeyCode()),
                                         static_cast<std::uint32_t>(shortcut.carbonModifiers()));
    }
    platform::HotKeyCenter::Status release(const Shortcut& shortcut) {
        return fake.hotKeyCenter().release(static_cast<std::uint32_t>(shortcut.carbonKeyCode()),
                                           static_cast<std::uint32_t>(shortcut.carbonModifiers()));
    }
    // The action reaches the log through the captured fixture pointer, so it must not run after
    // the fixture is gone.
    std::function<void()> record(std::string text) {
        return [this, text] { log.push_back(text); };
    }
    std::size_t grabbed() { return fake.hotKeyCenter().registrations().size(); }

    platform::FakePlatform fake;
    Strings log;
};

TEST_F(Dispatch, TwoNamesOnOneShortcutBothFireEachInAttachmentOrderWithOneRegistration) {
    const Name first("first");
    const Name second("second");
    first.setShortcut(controlF5);
    second.setShortcut(controlF5);
    onKeyDown(first, record("first 1"));
    onKeyDown(second, record("second 1"));
    onKeyDown(first, record("first 2"));
    onKeyUp(second, record("second up"));
    EXPECT_EQ(grabbed(), 1u);

    press(controlF5);
    ASSERT_EQ(log.size(), 3u);
    // A missing entry gives the index of end(), which is 3 for this log of three entries, so 3
    // below would mean that "second 1" did not run. The order between the two names is left open;
    // only the order within one name is checked.
    const auto at = [&](const std::string& e) {
        return std::find(log.begin(), log.end(), e) - log.begin();
    };
    EXPECT_LT(at("first 1"), at("first 2"));
    EXPECT_NE(at("second 1"), 3);

    log.clear();
    release(controlF5);
    EXPECT_EQ(log, Strings{"second up"});
}

TEST_F(Dispatch, PausedDispatchDeliversNothingToActionsOrStreams) {
    const Name name("name");
    name.setShortcut(controlF5);
    onKeyDown(name, record("down"));
    const auto stream = events(name);
    Strings streamed;
    auto connection = stream->received.connect(
        [&](EventType type) { streamed.push_back(type == EventType::keyDown ? "down" : "up"); });
    // Without this turn the stream would not be listening yet, and its silence during the pause
    // would prove nothing.
    fake.queue().runUntilIdle();

    setPaused(true);
    // Pausing keeps the registration, so the press is still accepted; only the delivery stops.
    EXPECT_EQ(press(controlF5), platform::HotKeyCenter::noErr);
    release(controlF5);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(streamed.empty());

    setPaused(false);
    press(controlF5);
    EXPECT_EQ(log, Strings{"down"});
    EXPECT_EQ(streamed, Strings{"down"});
}

TEST_F(Dispatch, ActionsOfANameWithoutShortcutWaitForOneToBeStored) {
    const Name name("later");
    onKeyDown(name, record("down"));
    EXPECT_EQ(grabbed(), 0u);
    EXPECT_FALSE(isEnabled(name));
    // Recorded while the recorder pauses the layer, as the recorder does.
    setPaused(true);
    // Storing the shortcut has to take the combination for the action already waiting, even during
    // the pause, or the press below would find nothing to run.
    name.setShortcut(commandShiftS);
    setPaused(false);
    press(commandShiftS);
    EXPECT_EQ(log, Strings{"down"});
}

TEST_F(Dispatch, ReleaseOfANameWithOnlyKeyDownActionsRunsNothing) {
    const Name name("name");
    name.setShortcut(controlF5);
    onKeyDown(name, record("down"));
    release(controlF5);
    EXPECT_TRUE(log.empty());
}

TEST_F(Dispatch, TheGlobalSwitchKeepsActionsAttached) {
    const Name a("a");
    const Name b("b");
    a.setShortcut(controlF5);
    b.setShortcut(commandShiftS);
    onKeyDown(a, record("a"));
    onKeyDown(b, record("b"));
    setEnabled(false);
    EXPECT_FALSE(isEnabled(a));
    EXPECT_FALSE(isEnabled(b));
    // Unlike a pause, the global switch gives the combinations back, so the press is refused.
    EXPECT_NE(press(controlF5), platform::HotKeyCenter::noErr);
    setEnabled(true);
    press(controlF5);
    press(commandShiftS);
    EXPECT_EQ(log, (Strings{"a", "b"}));
}

TEST_F(Dispatch, AnActionThatChangesTheTablesAffectsTheNextEventOnly) {
    const Name name("name");
    name.setShortcut(controlF5);
    onKeyDown(name, [&] {
        log.push_back("first");
        // This adds to the actions of the very event being dispatched. The second press runs the
        // added action and also attaches one more copy of it.
        onKeyDown(name, record("added"));
    });
    press(controlF5);
    EXPECT_EQ(log, Strings{"first"});
    log.clear();
    press(controlF5);
    EXPECT_EQ(log, (Strings{"first", "added"}));
}

TEST_F(Dispatch, StreamsStartOnTheNextTurnFilterByTypeAndLetGoWhenDestroyed) {
    const Name name("streamed");
    name.setShortcut(controlF5);
    // Storing a shortcut registers it at once. Disabling it brings the count to 0, so that the
    // later step to 1 can only come from the streams.
    disable(name);
    ASSERT_EQ(grabbed(), 0u);

    Strings all;
    Strings releases;
    auto stream = events(name);
    auto upStream = events(EventType::keyUp, name);
    auto c1 = stream->received.connect(
        [&](EventType type) { all.push_back(type == EventType::keyDown ? "down" : "up"); });
    auto c2 = upStream->received.connect(
        [&](EventType type) { releases.push_back(type == EventType::keyDown ? "down" : "up"); });
    EXPECT_NE(stream->token(), upStream->token());
    // Registered on a later turn of the main queue, not before.
    EXPECT_EQ(grabbed(), 0u);
    fake.queue().runUntilIdle();
    EXPECT_EQ(grabbed(), 1u);

    press(controlF5);
    release(controlF5);
    EXPECT_EQ(all, (Strings{"down", "up"}));
    EXPECT_EQ(releases, Strings{"up"});

    stream.reset();
    fake.queue().runUntilIdle();
    EXPECT_EQ(grabbed(), 1u);  // the other stream still listens
    upStream.reset();
    fake.queue().runUntilIdle();
    EXPECT_EQ(grabbed(), 0u);
}

TEST_F(Dispatch, AnEventBeforeTheStreamsTurnIsNotDelivered) {
    const Name name("name");
    name.setShortcut(controlF5);
    auto stream = events(name);
    int received = 0;
    auto connection = stream->received.connect([&](EventType) { ++received; });
    // A press before the stream's turn is lost, not kept for later: the second press brings the
    // count to 1, not 2.
    press(controlF5);
    EXPECT_EQ(received, 0);
    fake.queue().runUntilIdle();
    press(controlF5);
    EXPECT_EQ(received, 1);
}

TEST_F(Dispatch, RemovingHandlersLetsGoOfShortcutsNoStreamUses) {
    const Name a("a");
    const Name b("b");
    const Name streamed("streamed");
    a.setShortcut(controlF5);
    b.setShortcut(commandShiftS);
    streamed.setShortcut(commandShiftS);
    onKeyDown(a, record("a"));
    onKeyDown(b, record("b"));
    auto stream = events(streamed);
    fake.queue().runUntilIdle();

    removeHandler(b);  // the stream keeps ⇧⌘S
    // The answer follows the combination and not the name's own actions, so b still counts as
    // enabled while the stream holds the shortcut they share.
    EXPECT_TRUE(isEnabled(b));
    removeAllHandlers();
    EXPECT_FALSE(isEnabled(a));
    EXPECT_TRUE(isEnabled(streamed));
    press(commandShiftS);
    EXPECT_TRUE(log.empty());

    // Removing what is not there changes nothing.
    removeHandler(Name("nobody"));
    removeAllHandlers();
    EXPECT_EQ(grabbed(), 1u);
}

TEST_F(Dispatch, DisableAndEnableSkipNamesWithoutAShortcut) {
    const Name a("a");
    const Name none("none");
    a.setShortcut(controlF5);
    onKeyDown(a, record("a"));
    disable(a, none);
    EXPECT_FALSE(isEnabled(a));
    EXPECT_NE(press(controlF5), platform::HotKeyCenter::noErr);
    enable(std::vector<Name>{none, a});
    EXPECT_TRUE(isEnabled(a));
    EXPECT_FALSE(isEnabled(none));
    press(controlF5);
    EXPECT_EQ(log, Strings{"a"});
}

TEST_F(Dispatch, AStreamOutlivingItsPlatformDoesNothingAfterwards) {
    std::shared_ptr<EventStream> stream;
    {
        platform::FakePlatform inner;
        const Name name("name");
        name.setShortcut(controlF5);
        stream = events(name);
        inner.queue().runUntilIdle();
    }
    // The outer platform is installed again; ending the old stream must not touch the new state.
    const Name name("name");
    // The earlier shortcut went into the inner platform's defaults, so it is stored again here.
    // Name and combination are the same on purpose: if the old stream still let go of its
    // shortcut, the press below would log nothing.
    name.setShortcut(controlF5);
    onKeyDown(name, record("down"));
    stream.reset();
    fake.queue().runUntilIdle();
    press(controlF5);
    EXPECT_EQ(log, Strings{"down"});
}

}  // namespace
}  // namespace drav::GlobalShortcuts
