#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "ui/panes/CoalescedRefresh.h"
#include "ui/panes/InsightsPaneModel.h"
#include "ui/panes/LocaleFormatter.h"

class QVBoxLayout;

namespace drav {

class AppState;

// The "Инсайты" section: the update line with its refresh button, the four statistic cards, the
// 28-day grid, the categories and the frequent words of the cached snapshot. It recomputes the
// snapshot only when the store calls it stale: each time it comes on screen and on the button.
// Built anew on every visit; it draws again once per main-queue turn after AppState changes.
class InsightsPane : public QWidget {
public:
    explicit InsightsPane(AppState& appState, QWidget* parent = nullptr);

    void refreshIfStale();
    // Builds the content again from the store's snapshot and the clock's now.
    void redraw();
    const InsightsPaneModel& model() const { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeStatistics();
    QWidget* makeEmptyCard();

    AppState& appState_;
    LocaleFormatter formatter_;
    std::optional<InsightsPaneModel> model_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    CoalescedRefresh refresh_;
};

}  // namespace drav
