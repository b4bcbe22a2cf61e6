#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>

#include "base/Signal.h"
#include "ui/main/MainView.h"

class QLabel;

namespace drav {

class BigMicButton;
class HomeSection;
class InsightsButton;
class SectionContent;
class StatusPill;
class TabButton;
class WeeklyProgressBar;

// The main window's content: the backdrop, the top bar (logo, tabs, account pill), the current
// section and the bottom bar (weekly goal, record button, insights). It owns the MainView and
// follows AppState: however many changes arrive in one turn of the event loop, it reads the
// state once, on the next turn.
class MainViewWidget : public QWidget {
public:
    // `host` may be null (no delegate): the pill and the record button then do nothing more.
    MainViewWidget(AppState& appState, MainWindowHost* host, QWidget* parent = nullptr);
    ~MainViewWidget() override;

    MainView& view() { return view_; }
    SectionContent* content() const { return content_; }
    HomeSection* home() const { return home_; }
    BigMicButton* micButton() const { return mic_; }
    StatusPill* statusPill() const { return pill_; }
    TabButton* tab(MainSection section) const;
    InsightsButton* insightsButton() const { return insightsButton_; }
    // How many times the state was read since the window was built.
    int refreshCount() const { return refreshCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildTopBar();  // both bars on the material, which the backdrop paints
    QWidget* buildBottomBar();
    void scheduleRefresh(bool historyChanged);
    void refresh();

    MainView view_;
    void orderTabs();

    QWidget* topBar_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    HomeSection* home_;
    SectionContent* content_;
    std::array<TabButton*, 4> tabs_{};
    StatusPill* pill_ = nullptr;
    QLabel* goalLine_ = nullptr;
    WeeklyProgressBar* progress_ = nullptr;
    BigMicButton* mic_ = nullptr;
    QLabel* countText_ = nullptr;
    InsightsButton* insightsButton_ = nullptr;
    bool refreshScheduled_ = false;
    bool historyChanged_ = false;
    int refreshCount_ = 0;
    std::vector<platform::Connection> connections_;
    // The backdrop's glows and the bars' material at the window's size: every repaint behind a
    // translucent view copies it instead of filling the gradients again.
    QPixmap backdrop_;
    std::array<QRect, 2> backdropBars_;
};

}  // namespace drav
