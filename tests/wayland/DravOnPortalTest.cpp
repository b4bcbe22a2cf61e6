// The real program on a desktop that offers the GlobalShortcuts and RemoteDesktop portals (as KDE
// Plasma does): the real portal front-end on the session bus with our stand-in desktop back-end
// behind it, and headless sway as the Wayland display. The user's own shortcut is bound through
// the portal, the desktop's Activated and Deactivated hold it, and the paste keystroke reaches
// the desktop as the physical Ctrl and V keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <QRegularExpression>
#include <thread>
#include <vector>

#include "history/HistoryDB.h"
#include "tests/platform/wayland/PortalTier.h"
#include "tests/support/TempDir.h"
#include "tests/wayland/DravInSway.h"

namespace drav {
namespace {

using namespace std::chrono_literals;

// Ctrl+Alt+D as the shortcut recorder stores it: macOS key code, Carbon modifier bits.
constexpr const char* ctrlAltD = R"({"carbonKeyCode":2,"carbonModifiers":6144})";
// The paste as the desktop gets it: Left Ctrl and V, as key codes.
const QStringList ctrlV = {"keycode 29 down", "keycode 47 down", "keycode 47 up", "keycode 29 up"};

class DravOnPortal : public test::DravInSway {
protected:
    void SetUp() override {
        DravInSway::SetUp();
        if (IsSkipped()) return;
        if (!tier.isRunning()) DRAV_TIER_UNAVAILABLE(tier.whyNot());
        // The desktop's portal runs as its user, like the program.
        ASSERT_TRUE(tier.runFrontendAs(sway->user())) << tier.whyNot();
        tier.reset();
        writeDefaults({{"onboarding_done_v2", true},
                       {"launch_at_login", false},
                       {"use_embedded_key", false},
                       {"openrouter_api_key", "sk-or-test"},
                       {"use_fn_hotkey", false},
                       {"GlobalShortcuts_tessikRecordAlternative", ctrlAltD}});
    }

    // A KDE Plasma session: its portals on the tier's bus, no sway socket.
    std::unique_ptr<test::SpawnedProgram> startOnPlasma() {
        auto environment = programEnvironment(
            {"XDG_CURRENT_DESKTOP=KDE", "DBUS_SESSION_BUS_ADDRESS=" + tier.busAddress()});
        std::erase_if(environment,
                      [](const std::string& entry) { return entry.starts_with("SWAYSOCK="); });
        return start(environment);
    }

    bool logHas(const std::string& text) const { return occurrences(text) > 0; }
    int occurrences(const std::string& text) const {
        const std::string all = log();
        int count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    // The key events the desktop received, in order.
    QStringList keysReceived() {
        return tier.backendLog().filter(QRegularExpression("^key(sym|code) "));
    }

    test::PortalTier& tier = test::PortalTier::shared();
};

TEST_F(DravOnPortal,
       TheDesktopsShortcutDictatesAndThePasteIsCtrlVOnThePhysicalKeysAfterEachConsent) {
    auto drav = startOnPlasma();
    ASSERT_TRUE(eventually([&] {
        return logHas("PortalHoldSource: shortcut \"dictate\" bound") &&
               logHas("Paste: route remote desktop");
    })) << log()
        << test::readFile(state() / "drav.out");
    EXPECT_TRUE(logHas("Hotkey: route portal")) << log();
    EXPECT_TRUE(tier.backendLog().contains("bind dictate trigger=CTRL+ALT+d description=Диктовка"))
        << tier.backendLog().join('\n').toStdString();

    // KDE repeats Activated while the key is held.
    const auto dictate = [&](int nth) {
        ASSERT_EQ(tier.activate("dictate"), 1u);
        ASSERT_TRUE(eventually([&] { return occurrences("Recording started") == nth; })) << log();
        ASSERT_EQ(tier.activate("dictate"), 1u);
        std::this_thread::sleep_for(2s);  // the user speaks; the program measures real time
        ASSERT_EQ(tier.deactivate("dictate"), 1u);
    };
    dictate(1);
    EXPECT_TRUE(eventually([&] { return keysReceived().size() >= ctrlV.size(); }, 30s)) << log();
    EXPECT_EQ(keysReceived(), ctrlV) << log();

    // The user stops the remote control; the next dictation asks the desktop again and pastes.
    ASSERT_EQ(tier.closeSessions("remote"), 1u);
    ASSERT_TRUE(eventually([&] {
        return logHas("Paste: the remote desktop portal is not available: the desktop closed");
    })) << log();
    dictate(2);
    EXPECT_TRUE(logHas("Paste: asking the desktop for a new remote desktop session")) << log();
    EXPECT_TRUE(eventually([&] { return keysReceived().size() >= 2 * ctrlV.size(); }, 30s))
        << log();
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0) << test::readFile(state() / "drav.out");
    EXPECT_EQ(keysReceived(), ctrlV + ctrlV) << log();
    EXPECT_EQ(tier.backendLog().filter("remote start").size(), 2);

    HistoryDB history(state() / "data/Drav/history.db");
    const auto entries = history.fetch(100, 0);
    ASSERT_EQ(entries.size(), 2u) << log();
    EXPECT_EQ(entries[0].text, dictated);
    EXPECT_EQ(entries[1].text, dictated);
}

// The portal front-end restarts while the program runs (an update, a crash) and takes both
// sessions with it, without a word: the program sets both up again on the new one, and the next
// dictation is heard and pasted with no restart of the program.
TEST_F(DravOnPortal, AfterThePortalRestartsTheShortcutAndThePasteWorkAgain) {
    auto drav = startOnPlasma();
    const std::string bound = "PortalHoldSource: shortcut \"dictate\" bound";
    ASSERT_TRUE(eventually([&] {
        return occurrences(bound) == 1 && occurrences("Paste: route remote desktop") == 1;
    })) << log();

    ASSERT_TRUE(tier.restartFrontend()) << tier.whyNot();
    ASSERT_TRUE(eventually([&] {
        return occurrences(bound) == 2 && occurrences("Paste: route remote desktop") == 2;
    })) << log();
    EXPECT_TRUE(logHas("PortalHoldSource: the portal went away")) << log();
    EXPECT_TRUE(logHas("RemoteDesktopKeyPoster: the portal is back")) << log();

    // The stand-in desktop still keeps the dead front-end's session too; only the new one's
    // signals reach the program.
    ASSERT_GE(tier.activate("dictate"), 1u);
    ASSERT_TRUE(eventually([&] { return occurrences("Recording started") == 1; })) << log();
    std::this_thread::sleep_for(2s);  // the user speaks; the program measures real time
    ASSERT_GE(tier.deactivate("dictate"), 1u);
    EXPECT_TRUE(eventually([&] { return keysReceived().size() >= ctrlV.size(); }, 30s)) << log();
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0) << test::readFile(state() / "drav.out");
    EXPECT_EQ(keysReceived(), ctrlV) << log();
    EXPECT_EQ(tier.backendLog().filter("remote start").size(), 2);
}

// Mended: the portal's front-end answers the key calls itself, so a frozen back-end looked like a
// paste done; the clipboard was given back, and when the back-end woke its Ctrl+V pasted the
// user's older contents into whatever had the focus then. Nothing confirmed this paste: the
// dictation stays on the clipboard, and the late Ctrl+V pastes it.
TEST_F(DravOnPortal, MendedAPasteTheFrozenDesktopDeliversLateFindsTheDictationOnTheClipboard) {
    const auto owner = copyPrevious();
    ASSERT_TRUE(owner);
    auto drav = startOnPlasma();
    ASSERT_TRUE(eventually([&] {
        return logHas("PortalHoldSource: shortcut \"dictate\" bound") &&
               logHas("Paste: route remote desktop");
    })) << log();

    ASSERT_EQ(tier.activate("dictate"), 1u);
    ASSERT_TRUE(eventually([&] { return logHas("Recording started"); })) << log();
    std::this_thread::sleep_for(2s);  // the user speaks; the program measures real time
    ASSERT_EQ(tier.deactivate("dictate"), 1u);
    // Frozen while the dictation is transcribed, before the paste.
    tier.freezeBackend(true);
    struct Thaw {
        test::PortalTier& tier;
        ~Thaw() { tier.freezeBackend(false); }
    } thaw{tier};
    EXPECT_TRUE(eventually(
        [&] {
            return logHas(
                "TextInjector: nothing confirmed the paste; the text stays on the "
                "pasteboard");
        },
        30s))
        << log();
    EXPECT_EQ(clipboard(), dictated);

    // The desktop wakes and delivers the keys it was given.
    tier.freezeBackend(false);
    EXPECT_TRUE(eventually([&] { return keysReceived().size() >= 4; })) << log();
    EXPECT_EQ(clipboard(), dictated);
    drav->signal(SIGTERM);
    EXPECT_EQ(drav->waitForExit(), 0) << test::readFile(state() / "drav.out");
}

}  // namespace
}  // namespace drav
