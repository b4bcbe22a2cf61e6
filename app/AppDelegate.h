#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BundleInfo.h"
#include "app/TaskbarPresence.h"
#include "base/Signal.h"
#include "core/MainSection.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/StatusItem.h"
#include "platform/Updater.h"
#include "ui/main/MainWindowHost.h"

namespace drav {

class AppState;
class HotkeyManager;
class IdleNudgeManager;
class RecordingHUDController;
class MainWindowController;
class MenuBarController;
class RecordingCoordinator;
class UpdateController;
class WelcomeWindowController;

// The program's delegate: owns the state and every long-lived controller, runs the launch,
// answers quit requests by the user's quit behaviour, reopens the main window and keeps the
// window-list presence. Main thread only.
class AppDelegate : public std::enable_shared_from_this<AppDelegate>, public MainWindowHost {
public:
    // What the delegate needs of the desktop around it.
    struct Shell {
        std::function<std::shared_ptr<platform::StatusItem>()> makeStatusItem;
        std::shared_ptr<platform::MenuPresenter> menus;
        std::function<std::shared_ptr<platform::Updater>()> makeUpdater;
        // Ends the program's event loop.
        std::function<void()> quitApplication;
    };
    enum class TerminateReply { terminateCancel, terminateNow };
    struct LaunchStep {
        const char* name;
        void (AppDelegate::*run)();
    };

    // Creates the app state and nothing else.
    AppDelegate(BundleInfo bundle, Shell shell);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch: its steps, in order.
    void applicationDidFinishLaunching();
    static const std::array<LaunchStep, 20>& launchSteps();

    TerminateReply applicationShouldTerminate();
    // The application's terminate (Ctrl+Q, "Выйти из Tessik"): asks the delegate, then quits.
    void terminate();
    // Ends the program once the dictation in progress is kept: a recording becomes a failed
    // entry with its audio, a dictation on its way gets a moment to finish first.
    void quitApplication();
    // The same, at once, for a program that must end now: nothing is waited for.
    void saveBeforeExit();
    void confirmQuit();
    void minimizeToMenuBar();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool hasVisibleWindows() const;
    void applyDockVisibility(bool show, bool activate);

    void showAppMenu();
    // Built anew each time: the header reads the counters of the moment.
    platform::Menu appMenu();
    void openHomeAction() { open(MainSection::home); }
    void openInsightsAction() { open(MainSection::insights); }
    void openAccountAction() { open(MainSection::account); }
    void openSettingsAction() { open(MainSection::settings); }
    void open(MainSection section);
    void openWelcomeAction();
    void checkUpdatesAction();

    // A message from a later start of the program: "reopen", or "url " and a URL.
    void handleInstanceMessage(const std::string& message);
    // A URL handed to the program: checked, then posted as platform::openURLNotification.
    void openURL(const std::string& url);

    // The window shortcuts (Ctrl+Q, Ctrl+H, Ctrl+,), also the main menu a recorder checks.
    platform::Menu windowShortcuts();
    std::vector<platform::MenuItem> mainMenuItems();

    const std::shared_ptr<AppState>& appState() const { return appState_; }
    MainWindowController* mainWindow() const { return mainWindow_.get(); }
    WelcomeWindowController* welcomeWindow() const { return welcomeWindow_.get(); }
    // The main window's host: the coordinator (none before launch), and the window itself.
    std::shared_ptr<RecordingCoordinator> recordingCoordinator() override {
        return recordingCoordinator_;
    }
    void showMainWindow() override;
    MenuBarController* menuBarController() const { return menuBarController_.get(); }
    const TaskbarPresence& taskbarPresence() const { return presence_; }

private:
    void logLaunch();
    void offerMigration();
    void connectAnalytics();
    void readVersion();
    void trackLaunch();
    void keepVersionBookkeeping();
    void createCoordinator();
    void createWelcomeWindow();
    void createMainWindow();
    void createStatusItem();
    void startHotkeys();
    void createHUD();
    void createUpdateController();
    void createIdleNudges();
    void applyDockSetting();
    void applyLaunchAtLogin();
    void probeBackends();
    void observeDock();
    void observeOnboarding();
    void showWelcomeOnFirstRun();

    // Wraps a member so that a menu or a shortcut holding it does not keep the delegate.
    std::function<void()> action(void (AppDelegate::*member)());

    BundleInfo bundle_;
    Shell shell_;
    std::string version_;
    std::string build_;
    TaskbarPresence presence_;
    bool quitAlertOpen_ = false;

    std::shared_ptr<AppState> appState_;
    std::shared_ptr<MenuBarController> menuBarController_;
    std::unique_ptr<HotkeyManager> hotkeyManager_;
    std::shared_ptr<RecordingCoordinator> recordingCoordinator_;
    std::unique_ptr<RecordingHUDController> hudController_;
    std::unique_ptr<IdleNudgeManager> idleNudgeManager_;
    std::unique_ptr<WelcomeWindowController> welcomeWindow_;
    std::unique_ptr<MainWindowController> mainWindow_;
    platform::Connection dockObserver_;
    platform::Connection onboardingObserver_;
    std::unique_ptr<UpdateController> updateController_;
};

}  // namespace drav
