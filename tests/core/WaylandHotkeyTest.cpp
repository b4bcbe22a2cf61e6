// The hotkey in a Wayland session: the routes' presses and releases drive the hotkey manager in
// Fn mode and in custom-shortcut mode, and a route that fails hands over to the next.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/HotkeyManager.h"
#include "core/SettingsStore.h"
#include "platform/InstanceChannel.h"
#include "platform/fake/FakePlatform.h"
#include "platform/wayland/HoldHotKeyCenter.h"
#include "platform/wayland/HoldKeyMonitor.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandRoutes.h"
#include "shortcuts/Name.h"
#include "tests/core/RecordingReceiver.h"
#include "tests/platform/wayland/RemoteDesktopStandIn.h"

namespace drav {
namespace {

using test::RecordingReceiver;
using test::RemoteDesktopStandIn;

using platform::HotkeyRoutes;
using platform::InstanceChannel;

// A portal shortcut as the test drives it.
struct PortalStandIn : platform::HoldSource {
    // Filled in by start. The tests call these directly to play the desktop: a press, or a failure
    // with its reason.
    Handlers handlers;
    int starts = 0;
    void start(Handlers h) override {
        handlers = std::move(h);
        ++starts;
    }
};

class WaylandHotkey : public testing::Test {
protected:
    // The session's routes, installed as the platform's hotkey services, as at the program's
    // start: before anything registers a hot key.
    void makeRoutes(bool wlroots,
                    platform::PasteRoutes::RemoteDesktopFactory remoteDesktop = nullptr,
                    std::function<bool(std::string*)> mayReadKeyDevices = nullptr) {
        // Without a remote desktop factory the paste has no portal to ask, and the text is left on
        // the pasteboard.
        platform::DesktopRouteFactory factory;
        factory.remoteDesktop = std::move(remoteDesktop);
        factory.mayReadKeyDevices = std::move(mayReadKeyDevices);
        factory.portalShortcut = [this](const platform::HotkeyKey& key) {
            portalKeys.push_back(key);
            portal = std::make_shared<PortalStandIn>();
            return portal;
        };
        // No compositor here: the routes that need one are simply not offered.
        routes = std::make_shared<platform::WaylandRoutes>(
            std::make_shared<platform::WaylandConnection>("/nonexistent/wayland-0"),
            std::move(factory), "/opt/drav/bin/drav", wlroots);
        fake.platform().keyMonitor = routes->keyMonitor();
        fake.platform().hotKeyCenter = routes->hotKeyCenter();
    }
    void startSession(bool wlroots) {
        // The argument counts only when no routes exist yet; after an earlier makeRoutes the value
        // given there stands.
        if (!routes) makeRoutes(wlroots);
        // The routes start before the manager, and the queue is then emptied so that tests begin
        // with the first route settled.
        routes->start();
        manager->start();
        fake.queue().runUntilIdle();
    }
    void hand(const char* message) {
        // True means only that the routes took the message as theirs, not that a hotkey was heard:
        // a press for bindings that are not in use is taken as well.
        EXPECT_TRUE(routes->takeInstanceMessage(message));
        fake.queue().runUntilIdle();
    }
    void setUseFn(bool value) {
        settings->setUseFnHotkey(value);
        fake.queue().runUntilIdle();
    }
    void recordControlF5() {
        // Code 96 with Control is what the portal later gets as macKeyCode 96 and carbonModifiers
        // 0x1000, and what the sway lines spell as Ctrl+F5.
        GlobalShortcuts::tessikRecordAlternative().setShortcut(
            GlobalShortcuts::Shortcut(96, GlobalShortcuts::CarbonModifier::controlKey));
        fake.queue().runUntilIdle();
    }

    platform::FakePlatform fake;
    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>();
    std::shared_ptr<RecordingReceiver> coordinator = std::make_shared<RecordingReceiver>();
    std::unique_ptr<HotkeyManager> manager = std::make_unique<HotkeyManager>(coordinator, settings);
    std::shared_ptr<platform::WaylandRoutes> routes;
    // Null until the routes first ask for a portal shortcut, so checking it tells whether that
    // route was tried.
    std::shared_ptr<PortalStandIn> portal;
    // The keys asked for, in order. It stays empty while only the Fn key is in use.
    std::vector<platform::HotkeyKey> portalKeys;
};

TEST_F(WaylandHotkey, SwayBindingsDriveFnModeAndTheRecordedCombination) {
    startSession(true);
    EXPECT_TRUE(fake.log().contains(platform::Log::Level::info,
                                    "Hotkey: sway configuration lines for this key:\n"
                                    "    bindsym --no-repeat Control_R exec '/opt/drav/bin/drav' "
                                    "--press\n"
                                    "    bindsym --release Control_R exec '/opt/drav/bin/drav' "
                                    "--release"));
    hand(InstanceChannel::hotkeyPressMessage);
    hand(InstanceChannel::hotkeyPressMessage);
    hand(InstanceChannel::hotkeyReleaseMessage);
    // Two presses and one release give a single F and a single U: a repeated press during a hold
    // is swallowed.
    EXPECT_EQ(coordinator->calls, "FU");

    // Custom mode: nothing recorded yet, so nothing listens; the portal is tried first once a
    // combination exists, and when it cannot bind, sway's bindings for that combination take over.
    setUseFn(false);
    // Cleared so that the later DU holds nothing from the Fn part.
    coordinator->calls.clear();
    hand(InstanceChannel::hotkeyPressMessage);
    hand(InstanceChannel::hotkeyReleaseMessage);
    EXPECT_EQ(coordinator->calls, "");
    recordControlF5();
    ASSERT_TRUE(portal);
    EXPECT_EQ(routes->status().hotkey.name, "Горячая клавиша: сочетание рабочего стола (портал)");
    portal->handlers.failed("no GlobalShortcuts on this desktop");
    // The handover to the next route is finished only once the queue has run.
    fake.queue().runUntilIdle();
    EXPECT_EQ(routes->status().compositorLines,
              (std::vector<std::string>{
                  "bindsym --no-repeat Ctrl+F5 exec '/opt/drav/bin/drav' --press",
                  "bindsym --release Ctrl+F5 exec '/opt/drav/bin/drav' --release"}));
    // The log shows them too, though the bindings took over only after the portal failed.
    EXPECT_TRUE(fake.log().contains(platform::Log::Level::info,
                                    "Hotkey: sway configuration lines for this key:\n"
                                    "    bindsym --no-repeat Ctrl+F5 exec '/opt/drav/bin/drav' "
                                    "--press\n"
                                    "    bindsym --release Ctrl+F5 exec '/opt/drav/bin/drav' "
                                    "--release"));
    hand(InstanceChannel::hotkeyPressMessage);
    hand(InstanceChannel::hotkeyReleaseMessage);
    // The same two messages gave FU before; with a recorded combination in custom mode they count
    // as D and U.
    EXPECT_EQ(coordinator->calls, "DU");
}

TEST_F(WaylandHotkey, TheRouteInUseIsTheOnlyOneHeardAndAFailureEndsItsHold) {
    // The combination and the mode are set before the session starts, so the manager begins in
    // custom mode and the portal is its first route.
    makeRoutes(true);
    recordControlF5();
    settings->setUseFnHotkey(false);
    startSession(true);
    ASSERT_TRUE(portal);
    // A single request shows that the Fn key was not offered to the portal on the way.
    ASSERT_EQ(portalKeys.size(), 1u);
    EXPECT_FALSE(portalKeys[0].fnMode);
    EXPECT_EQ(portalKeys[0].macKeyCode, 96u);
    EXPECT_EQ(portalKeys[0].carbonModifiers, 0x1000u);

    hand(InstanceChannel::hotkeyPressMessage);
    EXPECT_EQ(coordinator->calls, "") << "the bindings are not the route in use";
    // Called without running the queue: presses from a route are passed on at once, and the second
    // is dropped because the hold is already on.
    portal->handlers.pressed();
    portal->handlers.pressed();
    EXPECT_EQ(coordinator->calls, "D");
    // The key is still down here. Without the U that follows, a dictation would go on with no
    // route left to end it.
    portal->handlers.failed("the session was closed");
    EXPECT_EQ(coordinator->calls, "DU") << "the hold ends with its route";
    // The handlers outlive the failure, so a late call is possible and must be ignored, even after
    // the queue has run and the bindings have taken over.
    portal->handlers.pressed();
    fake.queue().runUntilIdle();
    EXPECT_EQ(coordinator->calls, "DU") << "a route that failed is not heard any more";
    EXPECT_TRUE(fake.log().contains(platform::Log::Level::error,
                                    "Hotkey: route portal failed: the session was closed"));
    EXPECT_TRUE(
        fake.log().contains(platform::Log::Level::info, "Hotkey: route compositor bindings"));
}

TEST_F(WaylandHotkey, FnModeWithoutARouteAsksForACombinationAndThePasteFallsBack) {
    // With wlroots false there are no compositor bindings either, so no route can take the lone
    // key.
    startSession(false);
    const auto status = routes->status();
    EXPECT_TRUE(status.customShortcutNeeded);
    EXPECT_FALSE(status.hotkey.works);
    EXPECT_TRUE(status.compositorLines.empty());
    EXPECT_EQ(status.paste.name, "Вставка: только через буфер обмена");
    EXPECT_FALSE(status.paste.works);
    EXPECT_FALSE(routes->paste()->isProcessTrusted());
    EXPECT_TRUE(portalKeys.empty()) << "a lone key cannot be a portal shortcut";

    setUseFn(false);
    recordControlF5();
    EXPECT_FALSE(routes->status().customShortcutNeeded);
    EXPECT_TRUE(routes->status().hotkey.works);

    // A desktop without the shortcut portal (GNOME before 48): the key devices are the one way
    // left, and they hear the FN stand-in only.
    portal->handlers.failed("the desktop offers no GlobalShortcuts portal");
    fake.queue().runUntilIdle();
    EXPECT_FALSE(routes->status().hotkey.works);
    EXPECT_EQ(routes->status().hotkey.advice,
              "Рабочий стол не даёт глобальных сочетаний (их дают KDE Plasma 5.27+ и GNOME 48+). "
              "Устройства ввода слышат только FN: выбери FN и включи их чтение.");
    // A combination exists already, so asking for one would not help; the advice points to FN
    // instead.
    EXPECT_FALSE(routes->status().customShortcutNeeded);
}

TEST_F(WaylandHotkey, TheDictationAfterTheDesktopEndedTheRemoteSessionAsksForANewOne) {
    using Kind = platform::PasteRoutes::Kind;
    RemoteDesktopStandIn desktop;
    makeRoutes(true, desktop.factory());
    startSession(true);
    auto& paste = *routes->paste();
    // One request goes out at the start, before any dictation. Each entry in answers is the reply
    // to one request: true grants it, false refuses it or, after a grant, ends the session.
    ASSERT_EQ(desktop.answers.size(), 1u);
    // Reads the status afresh at each call, since a copy taken once would not follow the changes
    // below.
    const auto pasteRoute = [&] { return routes->status().paste; };
    EXPECT_EQ(pasteRoute().name, "Вставка: ждёт твоего разрешения");
    EXPECT_EQ(pasteRoute().advice,
              "Разреши управление клавиатурой в окне рабочего стола — тогда текст будет "
              "вставляться сам.");
    EXPECT_FALSE(pasteRoute().works);
    desktop.answers[0](true, {});
    ASSERT_EQ(paste.current(), Kind::remoteDesktop);
    EXPECT_EQ(pasteRoute().name, "Вставка: портал удалённого управления");
    EXPECT_TRUE(pasteRoute().works);

    // The user stopped the remote control; without a virtual keyboard nothing pastes now.
    desktop.answers[0](false, "the desktop closed the remote desktop session");
    EXPECT_EQ(paste.current(), Kind::none);
    EXPECT_EQ(desktop.answers.size(), 1u) << "not asked again before a dictation";

    // The next hold asks for a new session, and its paste goes through it.
    hand(InstanceChannel::hotkeyPressMessage);
    // The press alone triggers the request, which gives the desktop the length of the hold to
    // answer.
    ASSERT_EQ(desktop.answers.size(), 2u);
    EXPECT_EQ(pasteRoute().name, "Вставка: ждёт твоего разрешения");
    // Granted while the key is still held, so the route is ready by the time the text is to be
    // pasted.
    desktop.answers[1](true, {});
    hand(InstanceChannel::hotkeyReleaseMessage);
    EXPECT_EQ(coordinator->calls, "FU");
    EXPECT_EQ(paste.current(), Kind::remoteDesktop);
    EXPECT_TRUE(paste.isProcessTrusted());
    EXPECT_TRUE(paste.post(
        {{platform::KeyEventPoster::keyCodeV, true, platform::KeyEventPoster::commandFlag}}));
    // Index 1 is the poster of the second session: the keystroke must go there and not to the one
    // that ended.
    EXPECT_EQ(desktop.posters[1]->posted().size(), 1u);
    // A late word about the ended session changes nothing, and a working one is not renewed.
    desktop.answers[0](false, "the desktop closed the remote desktop session");
    EXPECT_EQ(paste.current(), Kind::remoteDesktop);
    hand(InstanceChannel::hotkeyPressMessage);
    hand(InstanceChannel::hotkeyReleaseMessage);
    // Still two requests after another full hold.
    EXPECT_EQ(desktop.answers.size(), 2u);
}

// Whether the key devices can be read is found out by opening every one of them: off the main
// thread, at the start and when the switch is turned, never at a look at the settings.
TEST_F(WaylandHotkey, TheKeyDevicesAreProbedOffTheMainThreadNotAtEachLookAtTheSettings) {
    const auto mainThread = std::this_thread::get_id();
    // Atomic because the probe runs on another thread while this one reads the counts.
    std::atomic<int> probes{0}, onMainThread{0};
    makeRoutes(true, nullptr, [&](std::string* why) {
        ++probes;
        // Adds 1 only when the probe runs on the test's own thread, so the sum must end at 0.
        onMainThread += std::this_thread::get_id() == mainThread;
        if (why) *why = "ты не в группе input";
        return false;
    });
    startSession(true);
    // The probe ends in its own time on its thread, so the test waits for its result to show in
    // the status.
    ASSERT_TRUE(fake.queue().runUntil(
        [&] { return routes->status().keyDevicesProblem == "ты не в группе input"; }));
    for (int look = 0; look < 3; ++look) routes->status();
    // The status was read many times by now, in the wait above and in the loop, yet one probe was
    // made.
    EXPECT_EQ(probes, 1);
    routes->setKeyDevicesEnabled(true);
    // Turning the switch probes again although the first answer was no, since access may have
    // changed in the meantime.
    ASSERT_TRUE(fake.queue().runUntil([&] { return probes == 2; }));
    EXPECT_EQ(onMainThread, 0);
}

TEST_F(WaylandHotkey, ARemoteSessionRequestLeftUnansweredIsSaidToBeSo) {
    RemoteDesktopStandIn desktop;
    makeRoutes(false, desktop.factory());
    startSession(false);
    ASSERT_EQ(desktop.answers.size(), 1u);
    // The limit is a chrono duration while the queue counts in seconds as a double, hence the
    // conversion.
    fake.queue().advance(std::chrono::duration<double>(platform::PasteRoutes::answerLimit).count());
    const auto paste = routes->status().paste;
    EXPECT_EQ(paste.name, "Вставка: рабочий стол не ответил");
    EXPECT_EQ(paste.advice,
              "Рабочий стол так и не ответил на запрос управления клавиатурой. Пока текст "
              "остаётся в буфере — вставь его сам (Ctrl+V). Если окно с вопросом всё же "
              "появится, разреши управление — тогда текст будет вставляться сам.");
    EXPECT_FALSE(paste.works);
    // The limit changes only what the user is told; the request stays open, and a late yes still
    // brings the route into use.
    desktop.answer(true, {});
    EXPECT_EQ(routes->status().paste.name, "Вставка: портал удалённого управления");
}

TEST_F(WaylandHotkey, ARemoteSessionTheUserDeclinedIsNotAskedForAtEachDictation) {
    RemoteDesktopStandIn desktop;
    makeRoutes(true, desktop.factory());
    startSession(true);
    ASSERT_EQ(desktop.answers.size(), 1u);
    // Counted from after the start, so the one change expected below is the refusal's own.
    int changes = 0;
    auto watch = routes->changed.connect([&] { ++changes; });
    // Refused before it was ever granted, unlike a session that worked and then ended: that one is
    // asked for again at the next hold, this one is not.
    desktop.answers[0](false, "starting the remote desktop session was declined");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(routes->status().paste.name, "Вставка: только через буфер обмена");
    EXPECT_EQ(routes->status().paste.advice,
              "Текст остаётся в буфере — вставь его сам (Ctrl+V). Если рабочий стол спрашивал "
              "про управление клавиатурой и ты отказал, перезапусти программу: он спросит снова.");
    hand(InstanceChannel::hotkeyPressMessage);
    hand(InstanceChannel::hotkeyReleaseMessage);
    EXPECT_EQ(coordinator->calls, "FU");
    // The hold was heard as usual, FU, but sent no second request, so the user is not prompted at
    // each dictation.
    EXPECT_EQ(desktop.answers.size(), 1u);
}

}  // namespace
}  // namespace drav
