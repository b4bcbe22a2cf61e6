/*
 * Builds the main window on the first show() and from then on only presents the same one. The
 * first call places the window on the primary screen, fills it with a scrolling view whose
 * sections get their panes from factories, and adds the shortcuts and the cover watch. Every call
 * that has a window ends in TaskbarPresence::present(). The app state is held weakly and locked
 * only while the window is being built.
 */
#include "app/MainWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "app/TaskbarPresence.h"
#include "app/WindowPlacement.h"
#include "app/WindowShortcuts.h"
#include "hud/HudPanel.h"
#include "platform/qt/QtWindowCover.h"
#include "ui/main/BigMicButton.h"
#include "ui/main/MainViewWidget.h"
#include "ui/main/SectionContent.h"
#include "ui/panes/InsightsPane.h"
#include "ui/panes/SettingsInnerPane.h"
#include "ui/panes/TessikAccountPane.h"

namespace drav {
namespace {

constexpr QSize preferredSize(1240, 820);
constexpr QSize minimumSize(1100, 700);

// Each visit builds its pane anew.
template <class Pane>
QWidget* paneOf(AppState& appState, QWidget* parent) {
    return new Pane(appState, parent);
}

}  // namespace

MainWindowController::MainWindowController(std::weak_ptr<AppState> appState, MainWindowHost* host,
                                           TaskbarPresence& presence, platform::Menu shortcuts)
    : appState_(std::move(appState)),
      host_(host),
      presence_(presence),
      shortcuts_(std::move(shortcuts)) {}

// Defined here because the header only forward-declares the cover watch, and unique_ptr needs the
// full type to delete it. Members go in reverse order, so the watch ends before the window and the
// view its callback points to.
MainWindowController::~MainWindowController() = default;

void MainWindowController::show() {
    if (!window_) {
        const auto appState = appState_.lock();
        // Nothing is kept on this path, so a later show() tries again from the start.
        if (!appState) return;
        window_ = std::make_unique<QWidget>();
        window_->setObjectName("mainWindow");
        window_->setWindowTitle("Dravik");
        // Stands when there is no primary screen; otherwise the placement below replaces both
        // sizes.
        window_->resize(preferredSize);
        window_->setMinimumSize(minimumSize);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const auto placement =
                placeWindow(windowRoom(screen->availableGeometry(), hudBandHeight()), preferredSize,
                            minimumSize);
            // The minimum goes first because Qt never makes a widget smaller than it: a 1000×600
            // frame set under the old 1100×700 minimum would come out as 1100×700.
            window_->setMinimumSize(placement.minimum);
            window_->setGeometry(placement.frame);
        }
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Where the room above the HUD is smaller than what the view needs to show everything,
        // the view scrolls rather than squeezing its texts.
        auto* scroll = new QScrollArea(window_.get());
        scroll->setFrameShape(QFrame::NoFrame);
        // The view fills the viewport and scrolls only once the viewport is smaller than the
        // view's minimum size.
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes through the controls, scrolling to them
        auto* view = new MainViewWidget(*appState, host_);
        view->content()->setPaneFactory(MainSection::insights, paneOf<InsightsPane>);
        view->content()->setPaneFactory(MainSection::account, paneOf<TessikAccountPane>);
        // A lambda rather than paneOf, since this pane's constructor takes one more argument.
        view->content()->setPaneFactory(
            MainSection::settings, [](AppState& state, QWidget* parent) -> QWidget* {
                return new SettingsInnerPane(state, SettingsInnerPane::defaultSupportTelegram(),
                                             parent);
            });
        scroll->setWidget(view);
        layout->addWidget(scroll);
        installWindowShortcuts(*window_, shortcuts_);
        // The raw view pointer holds because the view belongs to the scroll area, and so to the
        // window, which outlives the watch.
        coverWatch_ = std::make_unique<platform::WindowCoverWatch>(
            *window_, [view](bool covered) { view->micButton()->setCovered(covered); });
    }
    presence_.present(*window_);
}

}  // namespace drav
