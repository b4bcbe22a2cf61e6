#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QVariantAnimation>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Uuid.h"
#include "history/HistoryEntry.h"

namespace drav {

class MainView;

// The home section's history: day headers, rows, retry controls, the page spinner and the empty
// state as one flat list, painted only where it is visible. Row heights are estimated from the
// text's length far from the viewport and measured near it, and kept per entry, so ten thousand
// entries lay out in a few milliseconds. Rows that come into view ask the view to load the next
// page. The page spinner and the spinners of running retries turn only while one of them is in
// view and the list is shown.
class HistoryListView : public QAbstractScrollArea {
    struct RowLayout;

public:
    enum class Kind { header, row, retry, spinner, empty };
    struct Item {
        Kind kind;
        std::size_t index = 0;  // the entry's place in HistoryStore::entries (rows, retries)
        platform::Uuid id{platform::Uuid::Bytes{}};
        std::string title{};  // headers
        int top = 0;
        int height = 0;
        // A row's layout once it was measured at the current width: it is carried into the next
        // layout of the list, so an unchanged row is never looked up again.
        const RowLayout* layout = nullptr;
    };

    explicit HistoryListView(MainView& view, QWidget* parent = nullptr);

    // A row's preview of `text` at `width`: its first two lines, each line feed ending a line,
    // the second line holding the rest cut with "…". Nothing for an empty text.
    static std::vector<QString> previewLines(std::string_view text, const QFont& font, int width);

    // Lays the list out again from the loaded entries, keeping the measured heights.
    void rebuild(std::chrono::system_clock::time_point now);

    const std::vector<Item>& items() const { return items_; }
    int contentHeight() const { return contentHeight_; }
    // The item under a point of the viewport, or -1.
    int itemAt(QPoint point) const;
    // The selection or the running retries changed: the same layout, painted again.
    void refreshViewState();

    bool isSpinning() const { return spin_.state() == QAbstractAnimation::Running; }
    // The spinners' turn, in degrees; tests step it through setCurrentTime.
    QVariantAnimation& spinAnimation() { return spin_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Up and Down pick the row above or below the picked one; Space or Return retries a picked
    // failed row, as its capsule does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What a row draws at one width: laid out when it first comes near the viewport and kept
    // per entry, so neither a new layout of the list nor a repaint lays its texts out again.
    struct RowLayout {
        std::size_t key = 0;  // of the entry's text, error and time it shows
        int width = 0;
        int height = 0;
        QString title;
        std::vector<QString> preview;
        QString time;
        QString wordCount;  // empty: no capsule
        int timeWidth = 0;
        int wordCountWidth = 0;
    };

    const HistoryEntry* entryOf(const Item& item) const;
    int estimatedRowHeight(const HistoryEntry& entry) const;
    RowLayout layRowOut(const HistoryEntry& entry) const;
    // The entry's layout at the current width, laid out again when it is missing or stale.
    const RowLayout& rowLayout(const HistoryEntry& entry) const;
    bool isCurrent(const RowLayout& row, const HistoryEntry& entry) const;
    // The layout of a new list's row: the old list's, when the rows kept their order, or the
    // one kept for its entry.
    const RowLayout* knownLayout(const platform::Uuid& id, std::size_t& oldRow) const;
    void placeItems();
    void measureNearViewport();
    void updateScrollRange();
    void noticeVisibleRows();
    int contentWidth() const;
    // Where an item's spinner turns, in viewport coordinates; empty when it shows none.
    QRectF spinnerBox(const Item& item, int y) const;
    std::vector<QRect> spinnersInView() const;
    void updateSpinning();

    void paintHeader(QPainter& painter, const Item& item, int y) const;
    void paintRow(QPainter& painter, const HistoryEntry& entry, int y, int height) const;
    void paintRetry(QPainter& painter, const Item& item, int y) const;
    void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color) const;
    void paintEmpty(QPainter& painter, int y) const;
    QRectF retryCapsule(const Item& item, int y) const;
    // The picked entry's row, or -1.
    int selectedRow() const;
    bool pickNeighbour(int step);
    void scrollToShow(const Item& item);
    bool retrySelected();

    MainView& view_;
    std::vector<Item> items_;
    std::vector<Item> oldItems_;  // the previous layout, while the next is made
    int contentHeight_ = 0;
    bool placingBar_ = false;  // showing or hiding the bar, which resizes the viewport
    mutable std::unordered_map<platform::Uuid, RowLayout> rows_;
    std::unordered_set<platform::Uuid> visibleRows_;
    QFont titleFont_, previewFont_, metaFont_, headerFont_, retryFont_;
    // Line heights of those fonts, taken once: the layout adds them for every row.
    int titleLine_, previewLine_, metaLine_, headerLine_, retryLine_, emptyHeight_;
    int savedWidth_;  // of "сохранено"
    QVariantAnimation spin_;
};

}  // namespace drav
