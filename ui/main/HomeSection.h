#pragma once

#include <QWidget>
#include <array>

namespace drav {

class DetailCard;
class HistoryListView;
class MainView;
class StatCard;

// The home section: the 290-wide history column, a divider, and the statistics cards over the
// detail card.
class HomeSection : public QWidget {
public:
    HomeSection(MainView& view, QWidget* parent = nullptr);

    // Reads the history, the statistics and the selection again.
    void refresh();
    // Only the selection or the running retries changed: no new layout.
    void refreshSelection();

    HistoryListView* history() const { return history_; }
    DetailCard* detail() const { return detail_; }
    const std::array<StatCard*, 4>& cards() const { return cards_; }

private:
    MainView& view_;
    HistoryListView* history_;
    std::array<StatCard*, 4> cards_{};
    DetailCard* detail_;
};

}  // namespace drav
