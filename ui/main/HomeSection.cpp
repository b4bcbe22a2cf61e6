/*
 * Builds the home section's widgets once and passes later changes on to them. The constructor
 * nests a history column of fixed width, a dividing line and a right side that takes the remaining
 * width, then fills everything through refresh(). The widgets are kept as plain pointers and owned
 * by their Qt parents. A full refresh() rebuilds the list and sets the cards, while
 * refreshSelection() leaves the cards alone; both refresh the detail card.
 */
#include "ui/main/HomeSection.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "hud/Theme.h"
#include "ui/main/DetailCard.h"
#include "ui/main/HistoryListView.h"
#include "ui/main/MainView.h"
#include "ui/main/StatCard.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

// A 1-wide line of the platform's separator at an opacity, across or down its parent.
class Divider : public QWidget {
public:
    Divider(Qt::Orientation orientation, double opacity, QWidget* parent)
        : QWidget(parent), opacity_(opacity) {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
        } else {
            setFixedWidth(1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        wp::fillInBands(painter, rect(), wp::dividerColor(opacity_));
    }

private:
    double opacity_;
};

// "ИСТОРИЯ", tracked out, over the list.
class HistoryHeader : public QWidget {
public:
    explicit HistoryHeader(QWidget* parent) : QWidget(parent) {
        // The first 16 matches the y that paintEvent passes for the text, so the two change
        // together. The font's own height is added so that the row follows the font.
        setFixedHeight(16 + QFontMetrics(headerFont()).height() + 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        wp::text(painter, QPointF(16, 16), "ИСТОРИЯ", headerFont(), whiteAt(0.45));
    }

private:
    static QFont headerFont() {
        QFont font = wp::font(11, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        return font;
    }
};

}  // namespace

HomeSection::HomeSection(MainView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* historyColumn = new QWidget(this);
    historyColumn->setFixedWidth(290);
    auto* left = new QVBoxLayout(historyColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(new HistoryHeader(historyColumn));
    left->addWidget(new Divider(Qt::Horizontal, 0.1, historyColumn));
    history_ = new HistoryListView(view, historyColumn);
    // The only stretch in this column: the list takes the height that the fixed header and line
    // leave.
    left->addWidget(history_, 1);
    row->addWidget(historyColumn);
    row->addWidget(new Divider(Qt::Vertical, 0.15, this));

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* stats = new QHBoxLayout;
    stats->setContentsMargins(24, 20, 24, 12);
    stats->setSpacing(14);
    // The reference matters: the new card must land in cards_, whose pointers start as null and
    // are dereferenced by refresh().
    for (auto& card : cards_) {
        card = new StatCard(this);
        stats->addWidget(card, 1);
    }
    right->addLayout(stats);
    auto* detailFrame = new QVBoxLayout;
    detailFrame->setContentsMargins(24, 24, 24, 24);
    detail_ = new DetailCard(view, this);
    detailFrame->addWidget(detail_);
    right->addLayout(detailFrame, 1);
    row->addLayout(right, 1);
    // Comes last because refresh() uses the list, the cards and the detail card without checking
    // for null.
    refresh();
}

void HomeSection::refresh() {
    history_->rebuild(std::chrono::system_clock::now());
    const auto contents = view_.statCards();
    // Both arrays hold four items, so one index fits both, and the order in statCards() is the
    // order on screen.
    for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->setContent(contents[i]);
    detail_->refresh();
}

}  // namespace drav

namespace drav {

void HomeSection::refreshSelection() {
    history_->refreshViewState();
    detail_->refresh();
}

}  // namespace drav
