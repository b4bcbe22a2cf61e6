/*
 * Assembles the program at launch and afterwards routes menu actions, quit requests, Dock changes
 * and messages from other starts to the controllers it owns. Launch is a table of steps run from
 * top to bottom, where later steps use what earlier ones created. Callbacks handed out hold this
 * object weakly, so it has to be owned by a shared_ptr before launch begins. Quitting is decided
 * in applicationShouldTerminate() and carried out by quitApplication(), which lets the recording
 * coordinator save first. Hiding to the panel works through the Dock setting, whose observer does
 * the rest.
 */
#include "app/AppDelegate.h"

#include <QWidget>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "app/MainWindowController.h"
#include "app/MenuBarController.h"
#include "app/UpdateController.h"
#include "app/WelcomeWindowController.h"
#include "base/Log.h"
#include "core/AppState.h"
#include "core/DictationRules.h"
#include "core/HotkeyManager.h"
#include "core/MigrationImporter.h"
#include "core/RecordingCoordinator.h"
#include "core/SettingsStore.h"
#include "shortcuts/MainMenu.h"
#include "hud/HudPanel.h"
#include "hud/IdleNudgeManager.h"
#include "hud/RecordingHUDController.h"
#include "hud/Theme.h"
#include "platform/Alerts.h"
#include "platform/AppURL.h"
#include "platform/BrowserWebAuthSession.h"
#include "platform/LocalEvents.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/Subscription.h"
#include "platform/UserDefaults.h"
#include "speech/BackendSelector.h"

namespace drav {
namespace {

// Values stored under these keys outlive the run. Renaming one would make the next start look like
// a first start or an unknown build to keepVersionBookkeeping().
constexpr const char* lastSeenVersionKey = "tessik_last_seen_version";
constexpr const char* lastSeenBuildKey = "tessik_last_seen_build";

// A minimised window is out of the user's sight, though Qt still counts it as visible.
bool isShown(const QWidget* window) {
    // A null pointer, meaning the window has not been built, counts as not shown.
    return window && window->isVisible() && !window->isMinimized();
}

}  // namespace

// Only the shared state is created here. The controllers wait for the launch steps, because
// weak_from_this() yields nothing usable inside a constructor.
AppDelegate::AppDelegate(BundleInfo bundle, Shell shell)
    : bundle_(std::move(bundle)), shell_(std::move(shell)), appState_(std::make_shared<AppState>()) {}

AppDelegate::~AppDelegate() = default;

// The order carries dependencies. The version is read before it is tracked and compared; the
// coordinator exists before the status item, hotkeys and HUD that receive it; both windows exist
// before the steps that close or show them. The array's size must match the number of entries: a
// spare slot would hold a null member pointer, which the launch loop would call.
const std::array<AppDelegate::LaunchStep, 20>& AppDelegate::launchSteps() {
    static const std::array<LaunchStep, 20> steps{{
        {"log launch", &AppDelegate::logLaunch},
        {"offer migration", &AppDelegate::offerMigration},
        {"connect analytics", &AppDelegate::connectAnalytics},
        {"read version", &AppDelegate::readVersion},
        {"track launch", &AppDelegate::trackLaunch},
        {"version bookkeeping", &AppDelegate::keepVersionBookkeeping},
        {"create coordinator", &AppDelegate::createCoordinator},
        {"create welcome window", &AppDelegate::createWelcomeWindow},
        {"create main window", &AppDelegate::createMainWindow},
        {"create status item", &AppDelegate::createStatusItem},
        {"start hotkeys", &AppDelegate::startHotkeys},
        {"create HUD", &AppDelegate::createHUD},
        {"create update controller", &AppDelegate::createUpdateController},
        {"create idle nudges", &AppDelegate::createIdleNudges},
        {"apply Dock setting", &AppDelegate::applyDockSetting},
        {"apply launch at login", &AppDelegate::applyLaunchAtLogin},
        {"probe backends", &AppDelegate::probeBackends},
        {"observe Dock setting", &AppDelegate::observeDock},
        {"observe onboarding", &AppDelegate::observeOnboarding},
        {"show welcome on first run", &AppDelegate::showWelcomeOnFirstRun},
    }};
    return steps;
}

void AppDelegate::applicationDidFinishLaunching() {
    for (const auto& step : launchSteps()) (this->*step.run)();
}

void AppDelegate::logLaunch() { platform::log().info("App launched"); }

void AppDelegate::offerMigration() {
    // The importer works on the live settings, history and account, and runs before the steps that
    // read the sign-in and onboarding state.
    MigrationImporter(*appState_->settings(), *appState_->history(), *appState_->account())
        .offerIfAvailable();
}

// Placed ahead of trackLaunch(), so the account is known when "app_launched" is sent.
void AppDelegate::connectAnalytics() { AnalyticsService::shared().setAccount(appState_->account()); }

// Kept as members because the launch event and the bookkeeping step both need them.
void AppDelegate::readVersion() {
    version_ = bundle_.version();
    build_ = bundle_.build();
}

void AppDelegate::trackLaunch() {
    AnalyticsService::shared().track(
        "app_launched", {{"version", version_},
                         {"build", build_},
                         {"logged_in", appState_->account()->isSignedIn()},
                         {"onboarding_completed", appState_->settings()->onboardingCompleted().get()}});
}

void AppDelegate::keepVersionBookkeeping() {
    auto& defaults = platform::userDefaults();
    // A value of another type counts as none stored.
    const auto lastVersion = defaults.stringValue(lastSeenVersionKey);
    const auto lastBuild = defaults.stringValue(lastSeenBuildKey);
    // A start with no stored version is no update. With a stored version, either part may differ:
    // 1.4 build 12 followed by 1.4 build 13 sends the event, and so does a version stored without
    // a build, which is reported as "unknown".
    if (lastVersion && (*lastVersion != version_ || !lastBuild || *lastBuild != build_)) {
        AnalyticsService::shared().track("app_updated",
                                         {{"from_version", *lastVersion},
                                          {"from_build", lastBuild.valueOr("unknown")},
                                          {"to_version", version_},
                                          {"to_build", build_}});
    }
    // Written only after the comparison above; written earlier, the old values would be lost and
    // no update could be noticed.
    defaults.setString(lastSeenVersionKey, version_);
    defaults.setString(lastSeenBuildKey, build_);
}

void AppDelegate::createCoordinator() {
    recordingCoordinator_ = RecordingCoordinator::create(appState_);
    installRetryHook(*appState_, recordingCoordinator_);
    // Only the one running instance gets here, and before its first recording: whatever lies in
    // the temporary folder was left by a run that was killed.
    recordingCoordinator_->recoverLeftRecordings();
}

void AppDelegate::createWelcomeWindow() {
    // Built without being shown; showWelcomeOnFirstRun() decides about that at the end of the
    // launch.
    welcomeWindow_ = std::make_unique<WelcomeWindowController>(appState_, presence_,
                                                               windowShortcuts());
}

void AppDelegate::createMainWindow() {
    mainWindow_ =
        std::make_unique<MainWindowController>(appState_, this, presence_, windowShortcuts());
    // A shortcut recorder refuses what these window shortcuts already take.
    GlobalShortcuts::setMainMenu(mainMenuItems());
}

void AppDelegate::createStatusItem() {
    // The status item's controller is owned by this object, so callbacks holding it strongly would
    // form a cycle and neither would be freed.
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    menuBarController_ = std::make_shared<MenuBarController>(
        shell_.makeStatusItem(), appState_, recordingCoordinator_,
        [weak] {
            if (auto self = weak.lock(); self && self->mainWindow_) self->mainWindow_->show();
        },
        [weak] {
            // The update controller is created three steps later, so it is looked up at the click
            // instead of being captured now.
            if (auto self = weak.lock(); self && self->updateController_)
                self->updateController_->checkForUpdates();
        },
        action(&AppDelegate::terminate));
    menuBarController_->setupMenu();
    menuBarController_->observeState();
}

void AppDelegate::startHotkeys() {
    hotkeyManager_ = std::make_unique<HotkeyManager>(recordingCoordinator_, appState_->settings());
    hotkeyManager_->start();
}

// Created at once and kept on screen for the whole run.
void AppDelegate::createHUD() {
    // Weak for the same reason as in createStatusItem(): this object owns the HUD controller that
    // keeps the callback. The recorder comes from the coordinator, which must therefore exist
    // already.
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    hudController_ = std::make_unique<RecordingHUDController>(
        appState_, recordingCoordinator_->recorder(),
        [weak] {
            if (auto self = weak.lock()) self->showAppMenu();
        },
        std::make_unique<HudPanel>());
}

void AppDelegate::createUpdateController() {
    updateController_ = std::make_unique<UpdateController>(shell_.makeUpdater(), bundle_);
}

void AppDelegate::createIdleNudges() {
    idleNudgeManager_ = std::make_unique<IdleNudgeManager>(appState_);
    idleNudgeManager_->start();
}

void AppDelegate::applyDockSetting() {
    // Passing false for `activate` keeps the launch from opening the main window merely because
    // the Dock setting is on.
    applyDockVisibility(appState_->settings()->showInDock().get(), false);
}

void AppDelegate::applyLaunchAtLogin() { appState_->settings()->applyLaunchAtLogin(); }

void AppDelegate::probeBackends() {
    // Queued instead of called, so the remaining launch steps do not wait for the probe.
    platform::mainQueue().post([] { BackendSelector::shared().refresh(); });
}

void AppDelegate::observeDock() {
    dockObserver_ = platform::subscribeLater<bool>(
        platform::mainQueue(), appState_->settings()->showInDock(), {.removeDuplicates = true},
        [weak = weak_from_this()](const bool& show) {
            // The value is passed twice: turning the setting on also brings up the main window,
            // unlike the launch step, while turning it off ignores the second argument.
            if (auto self = weak.lock()) self->applyDockVisibility(show, show);
        });
}

void AppDelegate::observeOnboarding() {
    onboardingObserver_ = platform::subscribeLater<bool>(
        platform::mainQueue(), appState_->settings()->onboardingCompleted(),
        {.removeDuplicates = true}, [weak = weak_from_this()](const bool& completed) {
            // Only the finished onboarding opens the main window; a reset to false does nothing
            // here.
            if (!completed) return;
            if (auto self = weak.lock(); self && self->mainWindow_) self->mainWindow_->show();
        });
}

void AppDelegate::showWelcomeOnFirstRun() {
    if (appState_->settings()->onboardingCompleted().get()) return;
    platform::log().info("Showing welcome window (first run)");
    // Used without a null check: this relies on the welcome window's step having run earlier in
    // the table.
    welcomeWindow_->show();
}

// Answers whether the program may end right now. "Ask" answers with cancel even if the user then
// picks quitting, because confirmQuit() starts the quit itself and the original request is no
// longer needed.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    switch (appState_->settings()->cmdQBehavior().get()) {
    case SettingsStore::CmdQBehavior::ask:
        // A second request while the alert is up is not a second question.
        if (!quitAlertOpen_) confirmQuit();
        return TerminateReply::terminateCancel;
    case SettingsStore::CmdQBehavior::minimize:
        minimizeToMenuBar();
        return TerminateReply::terminateCancel;
    case SettingsStore::CmdQBehavior::quit:
        return TerminateReply::terminateNow;
    }
    // Reached only for a value outside the enum; such a value does not end the program.
    return TerminateReply::terminateCancel;
}

void AppDelegate::terminate() {
    // The menu's way to quit: it asks the same question as a system request, but has to carry out
    // a terminateNow answer itself.
    if (applicationShouldTerminate() == TerminateReply::terminateNow) quitApplication();
}

void AppDelegate::quitApplication() {
    // Before its launch step has run there is no coordinator and so no recording to save.
    if (!recordingCoordinator_) {
        shell_.quitApplication();
        return;
    }
    // The quit function is handed over as the callback, not called here, so that saving gets its
    // turn before the program ends.
    recordingCoordinator_->saveBeforeQuit(dictation::quitGraceSec, shell_.quitApplication);
}

void AppDelegate::saveBeforeExit() {
    // No grace period and an empty callback: the process is already ending, so there is nothing to
    // wait for and no quit to trigger.
    if (recordingCoordinator_) recordingCoordinator_->saveBeforeQuit(0, {});
    // A lost display ends the program without destructors: the settings still waiting for
    // their write go to disk now.
    platform::userDefaults().flush();
}

void AppDelegate::confirmQuit() {
    platform::Alerts::Alert alert;
    alert.messageText = "Выйти из Tessik?";
    alert.informativeText =
        "Tessik живёт в панели. Если просто свернуть — горячая клавиша записи продолжит "
        "работать. Если выйти — записи не будут начинаться.";
    // The position of each title is the number the switch below tests: 0 minimises, 1 quits, 2
    // cancels. Reordering the titles means reordering the cases and the default button.
    alert.buttons = {"Свернуть в панель", "Выйти", "Отмена"};
    alert.defaultButton = 0;
    alert.checkboxTitle = "Не спрашивать в следующий раз";
    alert.activateApplication = true;
    // The modal alert keeps handling events, so another quit request can arrive while it is open.
    // The flag makes applicationShouldTerminate() ignore it.
    quitAlertOpen_ = true;
    const auto response = platform::alerts().runModal(alert);
    quitAlertOpen_ = false;
    auto& settings = *appState_->settings();
    switch (response.button) {
    case 0:
        // The choice is remembered only together with minimising or quitting. A ticked box on a
        // cancelled alert is dropped, so the question comes again next time.
        if (response.checkboxChecked) settings.setCmdQBehavior(SettingsStore::CmdQBehavior::minimize);
        minimizeToMenuBar();
        break;
    case 1:
        if (response.checkboxChecked) settings.setCmdQBehavior(SettingsStore::CmdQBehavior::quit);
        quitApplication();
        break;
    // Covers the cancel button and any other answer: nothing is closed and nothing is stored.
    default:
        break;
    }
}

void AppDelegate::minimizeToMenuBar() {
    if (mainWindow_ && mainWindow_->window()) mainWindow_->window()->close();
    if (welcomeWindow_ && welcomeWindow_->window()) welcomeWindow_->window()->close();
    // Only the setting is changed here; the observer from observeDock() then hides the presence.
    // The change is made to the user's setting itself, so the Dock entry stays off until it is
    // turned on again.
    if (appState_->settings()->showInDock().get()) appState_->settings()->setShowInDock(false);
}

// A minimised window does not count, so a reopen request brings the main window up in that case
// too.
bool AppDelegate::hasVisibleWindows() const {
    return (mainWindow_ && isShown(mainWindow_->window())) ||
           (welcomeWindow_ && isShown(welcomeWindow_->window()));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows && mainWindow_) mainWindow_->show();
    return true;
}

// Showing makes the program present first and then opens the window, if `activate` asks for it.
// Hiding goes the other way round, closing the main window before the presence goes. The welcome
// window is left alone in both cases.
void AppDelegate::applyDockVisibility(bool show, bool activate) {
    if (show) {
        presence_.setShown(true);
        if (activate && mainWindow_) mainWindow_->show();
        return;
    }
    if (mainWindow_ && mainWindow_->window()) mainWindow_->window()->close();
    presence_.setShown(false);
}

// Wraps a member function for menus that may outlive this object: once it is gone, the entry does
// nothing. The call goes through get() because shared_ptr has no ->* operator.
std::function<void()> AppDelegate::action(void (AppDelegate::*member)()) {
    return [weak = weak_from_this(), member] {
        if (auto self = weak.lock()) (self.get()->*member)();
    };
}

platform::Menu AppDelegate::appMenu() {
    const auto& settings = *appState_->settings();
    // Spending is kept in dollars and shown in credits at 250000 to the dollar, so 0.02 USD is
    // formatted as 5000 credits. The figures are read while the menu is built, and showAppMenu()
    // builds a new one each time.
    const std::string header = "Tessik · " + formatCredits(settings.totalSpentUSD().get() * 250000) +
                               " · " + std::to_string(settings.totalRequests().get()) + " req";
    return {
        {header, {}, ""},
        platform::MenuEntry::separator(),
        {"Главная", action(&AppDelegate::openHomeAction), ""},
        {"История", action(&AppDelegate::openHomeAction), "h"},
        {"Инсайты", action(&AppDelegate::openInsightsAction), ""},
        {"Аккаунт", action(&AppDelegate::openAccountAction), ""},
        {"Настройки", action(&AppDelegate::openSettingsAction), ","},
        platform::MenuEntry::separator(),
        {"Онбординг…", action(&AppDelegate::openWelcomeAction), ""},
        {"Проверить обновления…", action(&AppDelegate::checkUpdatesAction), ""},
        platform::MenuEntry::separator(),
        {"Выйти из Tessik", action(&AppDelegate::terminate), "q"},
    };
}

void AppDelegate::showAppMenu() { shell_.menus->popUpAtPointer(appMenu()); }

void AppDelegate::open(MainSection section) {
    // Set before the window is shown, so it comes up in the requested section and does not switch
    // after appearing.
    appState_->setMainSection(section);
    if (mainWindow_) mainWindow_->show();
}

void AppDelegate::showMainWindow() {
    if (mainWindow_) mainWindow_->show();
}

void AppDelegate::openWelcomeAction() {
    if (welcomeWindow_) welcomeWindow_->show();
}

void AppDelegate::checkUpdatesAction() {
    if (updateController_) updateController_->checkForUpdates();
}

// The one list behind both windows' shortcuts and mainMenuItems(). A shortcut added here is
// therefore also refused by the shortcut recorder.
platform::Menu AppDelegate::windowShortcuts() {
    return {
        {"Выйти из Tessik", action(&AppDelegate::terminate), "q"},
        {"История", action(&AppDelegate::openHomeAction), "h"},
        {"Настройки", action(&AppDelegate::openSettingsAction), ","},
    };
}

std::vector<platform::MenuItem> AppDelegate::mainMenuItems() {
    // Only title and key are taken over, each with Control as its modifier; the actions stay
    // behind, since the recorder just compares keys.
    std::vector<platform::MenuItem> items;
    for (const auto& entry : windowShortcuts())
        items.push_back({entry.title, entry.keyEquivalent, platform::LocalEvent::control, {}});
    return items;
}

// Understands two messages: "reopen", and "url " followed by the address. Anything else is logged
// without its text.
void AppDelegate::handleInstanceMessage(const std::string& message) {
    if (message == "reopen") {
        applicationShouldHandleReopen(hasVisibleWindows());
    } else if (message.starts_with("url ")) {
        openURL(message.substr(4));
    } else {
        platform::log().error("App: ignored a message from another start of the program");
    }
}

void AppDelegate::openURL(const std::string& url) {
    // The refusal is logged without the URL, which may come from any program that can start this
    // one.
    if (!platform::isAcceptableAppURL(url)) {
        platform::log().error("App: refused a handed-over URL");
        return;
    }
    platform::log().info("App: opened URL " + platform::urlForLog(url));
    // Every accepted URL goes to both receivers, since nothing here separates sign-in callbacks
    // from other links. For a Yandex callback, the running session's state test decides whether it
    // counts.
    platform::notificationCenter().post(platform::openURLNotification, {{"url", url}});
    platform::BrowserWebAuthSession::deliverCallback(url);
}

}  // namespace drav
