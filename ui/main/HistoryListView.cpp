/*
 * Turns the stored entries into a flat vector of items with running tops, which painting, hit
 * testing and scrolling search by bisection. A rebuild makes the items, places them, replaces
 * estimated row heights near the viewport by measured ones, reports rows that came into view and
 * starts or stops the spinners. That order matters, as the later steps read the tops left by the
 * placing. Resizing and scrolling run parts of the same chain. Items point to layouts owned by
 * rows_, so an entry of that map must not be erased while items_ or oldItems_ still refers to it.
 */
#include "ui/main/HistoryListView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <functional>

#include "history/HistoryStore.h"
#include "hud/EmojiText.h"
#include "hud/Theme.h"
#include "ui/main/MainView.h"
#include "ui/main/ScrollBars.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

constexpr int listPadding = 14;
constexpr int groupSpacing = 18;
constexpr int headerSpacing = 8;
constexpr int rowSpacing = 4;
constexpr int rowPadding = 10;
constexpr int badgeSize = 32;
constexpr int textLeft = rowPadding + badgeSize + 10;
// Equal to textLeft (10 + 32 + 10 = 52), so the retry capsule starts under the row's text; change
// the two together.
constexpr int retryIndent = 52;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Changes whenever what a row shows changes: a retry replaces the text, a failed one the error.
std::size_t rowKey(const HistoryEntry& entry) {
    const std::hash<std::string> hash;
    std::size_t key = hash(entry.text);
    // The + 1 tells an error whose hash is 0 from no error. Category and saved recording are left
    // out of the key because paintRow() reads them from the entry at every paint.
    key = key * 31 + (entry.errorMessage ? hash(*entry.errorMessage) + 1 : 0);
    return key * 31 + static_cast<std::size_t>(entry.createdAt.time_since_epoch().count());
}

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

}  // namespace

// The initialisers build on each other: line heights need the fonts, emptyHeight_ needs metaLine_
// and savedWidth_ needs metaFont_. Members are initialised in the order of their declaration, so
// the header has to keep that order.
HistoryListView::HistoryListView(MainView& view, QWidget* parent)
    : QAbstractScrollArea(parent),
      view_(view),
      titleFont_(wp::font(13, QFont::DemiBold)),
      previewFont_(wp::font(11)),
      metaFont_(wp::font(10)),
      headerFont_(wp::font(10, QFont::DemiBold)),
      retryFont_(wp::font(11, QFont::DemiBold)),
      titleLine_(lineHeight(titleFont_)),
      previewLine_(lineHeight(previewFont_)),
      metaLine_(lineHeight(metaFont_)),
      headerLine_(lineHeight(headerFont_)),
      retryLine_(lineHeight(retryFont_)),
      emptyHeight_(40 + 36 + 10 + lineHeight(wp::font(12)) + 10 + metaLine_ + 40),
      savedWidth_(QFontMetrics(metaFont_).horizontalAdvance("сохранено")) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(24);
    // One turn a second; 0 and 360 degrees look the same, so the endless loop has no visible jump.
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    // Each step repaints the spinners alone, not the rows around them.
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] {
        for (const QRect& box : spinnersInView()) viewport()->update(box);
    });
}

const HistoryEntry* HistoryListView::entryOf(const Item& item) const {
    const auto& entries = view_.appState().history()->entries.get();
    // The list may have changed since the layout; an item whose entry moved shows nothing
    // until the next rebuild.
    if (item.index >= entries.size() || entries[item.index].id != item.id) return nullptr;
    return &entries[item.index];
}

int HistoryListView::contentWidth() const {
    // A viewport narrower than the two paddings (28 px) would give a negative width, hence the
    // floor of 0.
    return std::max(0, viewport()->width() - 2 * listPadding);
}

void HistoryListView::rebuild(std::chrono::system_clock::time_point now) {
    const auto& entries = view_.appState().history()->entries.get();
    // Both keep their capacity: a list one entry longer allocates nothing.
    std::swap(items_, oldItems_);
    items_.clear();
    // A cursor into oldItems_ that knownLayout() moves forward, so matching rows that kept their
    // order takes one walk through the old list instead of a search per row.
    std::size_t oldRow = 0;
    for (const auto& group : view_.groupedHistory(now)) {
        items_.push_back({Kind::header, 0, platform::Uuid(platform::Uuid::Bytes{}), group.title});
        for (const auto* entry : group.entries) {
            // The group's pointers must point into this same entries container, or the subtraction
            // gives no valid index.
            const auto index = static_cast<std::size_t>(entry - entries.data());
            Item row{Kind::row, index, entry->id};
            // This may be a layout for another width or an older text; placeItems() checks it and
            // drops it when it is stale.
            row.layout = knownLayout(entry->id, oldRow);
            items_.push_back(std::move(row));
            // The retry control is an item of its own right after its row, with the same id and
            // index, which is how retrySelected() finds it.
            if (MainView::hasSavedRecording(*entry)) {
                items_.push_back({Kind::retry, index, entry->id, {}});
            }
        }
    }
    if (view_.appState().history()->hasMore.get()) items_.push_back({Kind::spinner});
    if (entries.empty()) items_.push_back({Kind::empty});
    placeItems();
    measureNearViewport();
    noticeVisibleRows();
    updateSpinning();
    viewport()->update();
}

void HistoryListView::refreshViewState() {
    // No new placing is needed here: a retry item keeps its height while it runs, and only the
    // capsule's label and width change.
    updateSpinning();
    viewport()->update();
}

QRectF HistoryListView::spinnerBox(const Item& item, int y) const {
    if (item.kind == Kind::spinner) {
        // Centres a 16 px box in the 40 px item that placeItems() reserves: 12 above, 16 for the
        // spinner, 12 below.
        return {listPadding + contentWidth() / 2.0 - 8, y + 12.0, 16, 16};
    }
    if (item.kind == Kind::retry && view_.retryingIds().contains(item.id)) {
        const QRectF capsule = retryCapsule(item, y);
        // The capsule has a 12 px icon slot after 10 px of padding; the 10 px spinner sits 1 px
        // inside it, from 11 to 21.
        return {capsule.left() + 10 + 1, capsule.center().y() - 5, 10, 10};
    }
    // An empty rectangle stands for no spinner, and spinnersInView() filters on it.
    return {};
}

std::vector<QRect> HistoryListView::spinnersInView() const {
    std::vector<QRect> boxes;
    const int scroll = verticalScrollBar()->value();
    const int bottom = scroll + viewport()->height();
    // Bisection works because placeItems() only ever moves down, so bottom edges never decrease.
    // With a scroll of 100, an item spanning 60 to 100 is skipped and one starting at 100 is kept.
    auto it = std::partition_point(items_.begin(), items_.end(), [&](const Item& item) {
        return item.top + item.height <= scroll;
    });
    for (; it != items_.end() && it->top < bottom; ++it) {
        const QRectF box = spinnerBox(*it, it->top - scroll);
        // The pen's width and its antialiased edge reach a little past the box.
        if (!box.isEmpty()) boxes.push_back(box.toAlignedRect().adjusted(-2, -2, 2, 2));
    }
    return boxes;
}

// Has to run after whatever can bring a spinner into or out of view: layout, scrolling, resizing,
// showing, hiding, or a retry starting or ending. Otherwise a visible spinner stands still or an
// unseen one keeps the animation ticking.
void HistoryListView::updateSpinning() {
    if (isVisible() && !spinnersInView().empty()) {
        if (spin_.state() != QAbstractAnimation::Running) spin_.start();
    } else {
        spin_.stop();
    }
}

void HistoryListView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // noticeVisibleRows() does nothing while the list is hidden, so rows laid out in that time are
    // reported here for the first time.
    noticeVisibleRows();
    updateSpinning();
}

void HistoryListView::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // Rows on screen when the list comes back appear anew, so a page that failed to load is
    // asked for again.
    visibleRows_.clear();
    updateSpinning();
}

HistoryListView::RowLayout HistoryListView::layRowOut(const HistoryEntry& entry) const {
    RowLayout row;
    row.key = rowKey(entry);
    row.width = contentWidth();
    // For a content width of 290 the texts get 290 - 52 - 10 = 228 px.
    const int textWidth = std::max(0, row.width - textLeft - rowPadding);
    row.title = QFontMetrics(titleFont_)
                    .elidedText(qs(MainView::rowTitle(entry)).replace('\n', ' '), Qt::ElideRight,
                                textWidth);

    // These sums must match the steps by which paintRow() moves down and the formula in
    // estimatedRowHeight(). The last 2 px make room for the meta capsules, which reach 1 px above
    // and below their line.
    int text = titleLine_ + 2 + metaLine_ + 2;
    if (!entry.text.empty()) {
        row.preview = previewLines(entry.text, previewFont_, textWidth);
        text += std::max<int>(static_cast<int>(row.preview.size()), 1) * previewLine_ + 2;
    }
    // The badge sets the least height: even with very little text a row is 10 + 32 + 10 = 52 px
    // high.
    row.height = 2 * rowPadding + std::max(badgeSize, text);

    const auto meta = view_.rowMeta(entry);
    const QFontMetrics metaMetrics(metaFont_);
    row.time = qs(meta.time);
    row.timeWidth = metaMetrics.horizontalAdvance(row.time);
    row.wordCount = qs(meta.wordCount);
    row.wordCountWidth = metaMetrics.horizontalAdvance(row.wordCount);
    return row;
}

std::vector<QString> HistoryListView::previewLines(std::string_view text, const QFont& font,
                                                   int width) {
    std::vector<QString> lines;
    if (text.empty()) return lines;
    // The layout breaks lines only at its own separator.
    QString all = qs(text);
    const QChar separator(QChar::LineSeparator);
    // The pair has to go first: replacing the line feeds alone would leave a stray carriage return
    // before each separator.
    all.replace(QStringLiteral("\r\n"), QString(separator)).replace('\n', separator);
    QTextLayout layout(all, font);
    QTextOption option;
    // A word longer than the line is broken inside instead of running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    QTextLine second;
    if (first.isValid()) {
        first.setLineWidth(width);
        second = layout.createLine();
        if (second.isValid()) second.setLineWidth(width);
    }
    layout.endLayout();
    if (!first.isValid()) return lines;
    // The line's length includes the separator that ended it, so it is taken out before drawing.
    lines.push_back(all.mid(first.textStart(), first.textLength()).remove(separator));
    if (second.isValid()) {
        // Takes everything up to the end of the text, not just what fits the second line, so that
        // eliding can show there is more. For "a\nb\nc" the result is "a" and "b c", cut only if
        // that is too wide.
        QString rest = all.mid(second.textStart());
        // A separator ending the line itself is no gap before more text.
        if (rest.endsWith(separator)) rest.chop(1);
        lines.push_back(
            QFontMetrics(font).elidedText(rest.replace(separator, ' '), Qt::ElideRight, width));
    }
    return lines;
}

const HistoryListView::RowLayout& HistoryListView::rowLayout(const HistoryEntry& entry) const {
    // Adding to an unordered_map leaves references to its values valid, so layouts held by items
    // survive new rows. A stale layout is overwritten in place and keeps its address.
    auto& row = rows_[entry.id];
    if (!isCurrent(row, entry)) row = layRowOut(entry);
    return row;
}

bool HistoryListView::isCurrent(const RowLayout& row, const HistoryEntry& entry) const {
    return row.width == contentWidth() && row.key == rowKey(entry);
}

const HistoryListView::RowLayout* HistoryListView::knownLayout(const platform::Uuid& id,
                                                               std::size_t& oldRow) const {
    // New entries arrive at the top, pages at the bottom, and deleted ones leave a gap: the old
    // rows are met again in their order, one or two steps on.
    const auto nextOldRow = [&](std::size_t from) {
        while (from < oldItems_.size() && oldItems_[from].kind != Kind::row) ++from;
        return from;
    };
    oldRow = nextOldRow(oldRow);
    // Looks at two old rows at most. With old rows A, B, C and B deleted, A matches at once and C
    // on the second step. A new row X before A matches neither, leaves the cursor at A and falls
    // through to the map.
    for (std::size_t candidate = oldRow, step = 0; candidate < oldItems_.size() && step < 2;
         candidate = nextOldRow(candidate + 1), ++step) {
        if (oldItems_[candidate].id == id) {
            oldRow = candidate + 1;
            // Null when the old row had not been measured; the new item then gets an estimated
            // height until it comes near the viewport.
            return oldItems_[candidate].layout;
        }
    }
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : &found->second;
}

// Follows the sums of layRowOut() without laying out text, which keeps far rows cheap. A wrong
// guess lasts only until measureNearViewport() reaches the row.
int HistoryListView::estimatedRowHeight(const HistoryEntry& entry) const {
    int text = titleLine_ + 2 + metaLine_ + 2;
    if (!entry.text.empty()) {
        // About 45 characters fit a line of the 290-wide column.
        const bool twoLines = entry.text.size() > 80 || entry.text.find('\n') != std::string::npos;
        const int lines = twoLines ? 2 : 1;
        text += lines * previewLine_ + 2;
    }
    return 2 * rowPadding + std::max(badgeSize, text);
}

// Gives the items their tops and heights in one pass from the top. With a header line of 12 px,
// the first header spans 14 to 26 and its first row starts at 34; if that row is 60 px high, the
// next one starts at 98.
void HistoryListView::placeItems() {
    int y = listPadding;
    Kind previous = Kind::empty;
    bool first = true;
    for (auto& item : items_) {
        switch (item.kind) {
            case Kind::header:
                if (!first) y += groupSpacing;
                item.height = headerLine_;
                break;
            case Kind::row: {
                y += previous == Kind::header ? headerSpacing : rowSpacing;
                const auto* entry = entryOf(item);
                if (item.layout && entry && isCurrent(*item.layout, *entry)) {
                    item.height = item.layout->height;
                } else {
                    // Clearing the pointer is what marks the row for measuring, since
                    // measureNearViewport() skips rows that have a layout.
                    item.layout = nullptr;
                    // An item whose entry has moved takes no height and is not painted.
                    item.height = entry ? estimatedRowHeight(*entry) : 0;
                }
                break;
            }
            case Kind::retry:
                y += rowSpacing;
                // The capsule itself is the line plus 10 px, as in retryCapsule(); the other 4 px
                // are space below it.
                item.height = retryLine_ + 10 + 4;
                break;
            case Kind::spinner:
                if (!first) y += groupSpacing;
                item.height = 12 + 16 + 12;
                break;
            case Kind::empty:
                if (!first) y += groupSpacing;
                item.height = emptyHeight_;
                break;
        }
        item.top = y;
        y += item.height;
        previous = item.kind;
        first = false;
    }
    contentHeight_ = y + listPadding;
    // Comes last because it needs the final contentHeight_. It can also resize the viewport and so
    // lead back into this method through resizeEvent().
    updateScrollRange();
}

void HistoryListView::updateScrollRange() {
    // Decided on the full height. The bar takes width, though, and rows measured at the new width
    // change the list's height: inside that change the bar is left alone (deciding again there
    // flipped it on and off until the stack ran out), and afterwards a list that overflows gets
    // the bar, which is never taken back in the same pass.
    if (!placingBar_) {
        const QScopedValueRollback placing(placingBar_, true);
        // Compares with the viewport's size without scroll bars, so the answer does not depend on
        // whether the bar is shown now. A resize caused by this call may update contentHeight_
        // before the next line reads it.
        showVerticalBarOnlyWhen(*this, contentHeight_ > maximumViewportSize().height());
        if (contentHeight_ > viewport()->height()) showVerticalBarOnlyWhen(*this, true);
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    // A content of 1000 px in a viewport of 400 scrolls from 0 to 600; content that fits gives an
    // empty range.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
}

void HistoryListView::measureNearViewport() {
    const int scroll = verticalScrollBar()->value();
    // The band reaches one viewport height beyond both edges: with a scroll of 1000 and a height
    // of 400 it runs from 600 to 1800, so short scrolls meet rows already measured.
    const int from = scroll - viewport()->height();
    const int to = scroll + 2 * viewport()->height();
    auto first = std::partition_point(items_.begin(), items_.end(), [&](const Item& item) {
        return item.top + item.height < from;
    });
    int shiftAbove = 0;
    bool changed = false;
    for (auto it = first; it != items_.end() && it->top <= to; ++it) {
        if (it->kind != Kind::row || it->layout) continue;
        const auto* entry = entryOf(*it);
        if (!entry) continue;
        it->layout = &rowLayout(*entry);
        const int height = it->layout->height;
        if (height != it->height) {
            // Tops are still those of the old placing here, so they compare correctly with the old
            // scroll value. If rows above it grow by 10 px in total, the position moves from 1000
            // to 1010 and the text on screen stays put.
            if (it->top < scroll) shiftAbove += height - it->height;
            changed = true;
        }
    }
    if (!changed) return;
    // The new placing has to come before the scroll position is corrected: the old range could cut
    // the corrected value off.
    placeItems();
    // Rows above the viewport that grew or shrank must not move what the user is reading.
    if (shiftAbove != 0) verticalScrollBar()->setValue(scroll + shiftAbove);
}

void HistoryListView::noticeVisibleRows() {
    // A list laid out while another section or no window is shown puts no row before the user.
    if (!isVisible()) return;
    const int scroll = verticalScrollBar()->value();
    const int bottom = scroll + viewport()->height();
    std::unordered_set<platform::Uuid> visible;
    std::vector<platform::Uuid> appeared;
    auto first = std::partition_point(items_.begin(), items_.end(), [&](const Item& item) {
        return item.top + item.height <= scroll;
    });
    for (auto it = first; it != items_.end() && it->top < bottom; ++it) {
        if (it->kind != Kind::row) continue;
        visible.insert(it->id);
        // Only rows that were not in view at the last pass are reported, so scrolling within the
        // same rows asks for nothing.
        if (!visibleRows_.contains(it->id)) appeared.push_back(it->id);
    }
    // Stored before the calls below, so that a nested pass finds these rows already known.
    visibleRows_ = std::move(visible);
    // The next page arrives as a change of the store, laid out on a later turn.
    for (const auto& id : appeared) view_.loadMoreIfLast(id);
}

int HistoryListView::itemAt(QPoint point) const {
    const int y = point.y() + verticalScrollBar()->value();
    auto it = std::partition_point(items_.begin(), items_.end(),
                                   [&](const Item& item) { return item.top + item.height <= y; });
    // The search yields the first item ending below the point, which may start below it too.
    // Between items spanning 34 to 94 and 98 to 158, a y of 95 finds the second and gives -1.
    if (it == items_.end() || it->top > y) return -1;
    return static_cast<int>(it - items_.begin());
}

void HistoryListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A changed width makes the kept layouts stale: placing falls back to estimates for those
    // rows, and the next step measures the ones near the viewport.
    placeItems();
    measureNearViewport();
    noticeVisibleRows();
    updateSpinning();
}

// The pixels are not shifted; the whole viewport is painted again from the new scroll value.
// Measuring comes first because it may change tops and the scroll value itself.
void HistoryListView::scrollContentsBy(int, int) {
    measureNearViewport();
    noticeVisibleRows();
    updateSpinning();
    viewport()->update();
}

void HistoryListView::mousePressEvent(QMouseEvent* event) {
    const int index = itemAt(event->position().toPoint());
    if (index < 0 || event->button() != Qt::LeftButton) return;
    const auto& item = items_[static_cast<std::size_t>(index)];
    if (item.kind == Kind::row) {
        view_.selectEntry(item.id);
    } else if (item.kind == Kind::retry) {
        const int y = item.top - verticalScrollBar()->value();
        // The item spans the whole width of the list, but only a press inside the capsule counts,
        // and not while that entry's retry is running.
        if (retryCapsule(item, y).contains(event->position()) &&
            !view_.retryingIds().contains(item.id)) {
            view_.startRetry(item.id);
        }
    }
}

void HistoryListView::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    switch (event->key()) {
        case Qt::Key_Down:
            handled = pickNeighbour(1);
            break;
        case Qt::Key_Up:
            handled = pickNeighbour(-1);
            break;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handled = retrySelected();
            break;
        default:
            break;
    }
    // With no further row to pick, Up and Down reach the base class, which scrolls by a single
    // step; this also brings the header above the first row into view.
    if (!handled) QAbstractScrollArea::keyPressEvent(event);
}

int HistoryListView::selectedRow() const {
    const auto& selected = view_.selectedEntryId();
    if (!selected) return -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == Kind::row && items_[i].id == *selected) return static_cast<int>(i);
    return -1;
}

bool HistoryListView::pickNeighbour(int step) {
    const int from = selectedRow();
    // Nothing picked yet: Down starts at the first row, Up at the last.
    int index = from >= 0 ? from + step : (step > 0 ? 0 : static_cast<int>(items_.size()) - 1);
    // Steps over headers, retry controls, the page spinner and the empty state. An empty list ends
    // the loop at once, as Up then starts at -1.
    for (; index >= 0 && index < static_cast<int>(items_.size()); index += step) {
        const Item& item = items_[static_cast<std::size_t>(index)];
        if (item.kind != Kind::row) continue;
        view_.selectEntry(item.id);
        scrollToShow(item);
        return true;
    }
    return false;
}

// Scrolls no further than needed: an item spanning 500 to 560 in a 400 px viewport scrolled to 100
// moves it to 160. An item already in full view moves nothing.
void HistoryListView::scrollToShow(const Item& item) {
    QScrollBar* bar = verticalScrollBar();
    const int room = viewport()->height();
    if (item.top < bar->value())
        bar->setValue(item.top);
    else if (item.top + item.height > bar->value() + room)
        bar->setValue(item.top + item.height - room);
}

bool HistoryListView::retrySelected() {
    const int row = selectedRow();
    if (row < 0) return false;
    const auto id = items_[static_cast<std::size_t>(row)].id;
    // A row offers a retry when its entry failed with its recording kept.
    const bool offersRetry = std::any_of(items_.begin(), items_.end(), [&](const Item& item) {
        return item.kind == Kind::retry && item.id == id;
    });
    // The same conditions as for a click on the capsule; false passes the key on to the base
    // class.
    if (!offersRetry || view_.retryingIds().contains(id)) return false;
    view_.startRetry(id);
    return true;
}

void HistoryListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int scroll = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Paints only the items that touch the dirty rectangle, so a spinner's small update does not
    // redraw the whole list. QRect::bottom() is the last row of pixels inside, hence the <= in the
    // loop below.
    auto it = std::partition_point(items_.begin(), items_.end(), [&](const Item& item) {
        return item.top + item.height - scroll < dirty.top();
    });
    for (; it != items_.end() && it->top - scroll <= dirty.bottom(); ++it) {
        const int y = it->top - scroll;
        switch (it->kind) {
            case Kind::header:
                paintHeader(painter, *it, y);
                break;
            case Kind::row:
                if (const auto* entry = entryOf(*it)) paintRow(painter, *entry, y, it->height);
                break;
            case Kind::retry:
                // The recording may have gone since the layout.
                if (const auto* entry = entryOf(*it);
                    entry && MainView::hasSavedRecording(*entry)) {
                    paintRetry(painter, *it, y);
                }
                break;
            case Kind::spinner:
                paintSpinner(painter, spinnerBox(*it, y), whiteAt(0.6));
                break;
            case Kind::empty:
                paintEmpty(painter, y);
                break;
        }
    }
}

void HistoryListView::paintHeader(QPainter& painter, const Item& item, int y) const {
    const QFontMetrics metrics(headerFont_);
    const QString title = qs(item.title);
    wp::text(painter, QPointF(listPadding, y), item.title, headerFont_, whiteAt(0.4));
    const int lineLeft = listPadding + metrics.horizontalAdvance(title) + 8;
    const int lineRight = listPadding + contentWidth();
    // A title that fills the width leaves no room for the line, and a negative width must not
    // reach the rectangle.
    if (lineRight > lineLeft) {
        painter.fillRect(QRectF(lineLeft, y + item.height / 2.0, lineRight - lineLeft, 1),
                         whiteAt(0.07));
    }
}

void HistoryListView::paintRow(QPainter& painter, const HistoryEntry& entry, int y,
                               int height) const {
    // Usually the layout already measured; if the entry's text, error or time changed since, it is
    // laid out anew here, while the height stays the placed one until the next placing.
    const RowLayout& row = rowLayout(entry);
    const QRectF box(listPadding, y, row.width, height);
    const bool selected = view_.selectedEntryId() == entry.id;
    if (selected) wp::fillRounded(painter, box, 12, whiteAt(0.06), themeHairline());

    const auto badge = MainView::categoryBadge(entry.category);
    const QRectF tile(box.left() + rowPadding, y + rowPadding, badgeSize, badgeSize);
    wp::fillRounded(painter, tile, 8, wp::withOpacity(badge.color, 0.18));
    wp::symbol(painter, badge.symbol, tile.center(), 13, badge.color);

    const double left = box.left() + textLeft;
    // The running top of the next line; its steps have to add up to the height computed in
    // layRowOut().
    double top = y + rowPadding;
    const QFontMetrics titleMetrics(titleFont_);
    painter.setFont(titleFont_);
    painter.setPen(whiteAt(0.92));
    drawTextWithEmoji(painter, QPointF(left, top + titleMetrics.ascent()), row.title, titleFont_);
    top += titleMetrics.height() + 2;

    if (!entry.text.empty()) {
        painter.setFont(previewFont_);
        painter.setPen(whiteAt(0.4));
        const QFontMetrics metrics(previewFont_);
        for (const QString& line : row.preview) {
            drawTextWithEmoji(painter, QPointF(left, top + metrics.ascent()), line, previewFont_);
            top += metrics.height();
        }
        top += 2;
    }

    const QFontMetrics metaMetrics(metaFont_);
    painter.setFont(metaFont_);
    const double baseline = top + QFontMetricsF(metaFont_).ascent();
    double x = left;
    painter.setPen(whiteAt(0.3));
    painter.drawText(QPointF(x, baseline), row.time);
    x += row.timeWidth + 6;
    // Draws one pill at x and moves x past it, so a capsule that is left out leaves no gap. A text
    // 30 px wide gives a pill of 42, and the next one starts 48 further on.
    const auto capsule = [&](const QString& text, int textWidth, const QColor& color) {
        const double w = textWidth + 12;
        const QRectF pill(x, top - 1, w, metaMetrics.height() + 2);
        wp::fillRounded(painter, pill, pill.height() / 2, wp::withOpacity(color, 0.18));
        painter.setPen(color);
        painter.drawText(QPointF(x + 6, baseline), text);
        x += w + 6;
    };
    if (!row.wordCount.isEmpty()) capsule(row.wordCount, row.wordCountWidth, themeCoral());
    // Whether the recording is still there is asked on every paint: it may go at any time.
    if (MainView::hasSavedRecording(entry)) capsule("сохранено", savedWidth_, systemGreen());
}

// Painting, the spinner's place and the click test share this rectangle, so they agree. Its labels
// must match those in paintRetry(), and its width is 10 padding, 12 icon, 4 gap, the label and 10
// padding.
QRectF HistoryListView::retryCapsule(const Item& item, int y) const {
    const bool retrying = view_.retryingIds().contains(item.id);
    const QFontMetrics metrics(retryFont_);
    const QString label = retrying ? "Распознаю…" : "Распознать ещё раз";
    const double width = 10 + 12 + 4 + metrics.horizontalAdvance(label) + 10;
    return QRectF(listPadding + retryIndent, y, width, metrics.height() + 10);
}

void HistoryListView::paintRetry(QPainter& painter, const Item& item, int y) const {
    const bool retrying = view_.retryingIds().contains(item.id);
    const QRectF capsule = retryCapsule(item, y);
    painter.save();
    painter.setOpacity(retrying ? 0.6 : 1.0);
    wp::fillRounded(painter, capsule, capsule.height() / 2, wp::themeGradient(capsule));
    if (retrying) {
        paintSpinner(painter, spinnerBox(item, y), Qt::white);
    } else {
        // 16 px from the left edge is the middle of the icon slot, the same centre the spinner
        // gets, so the switch between them does not shift.
        const QPointF iconCentre(capsule.left() + 10 + 6, capsule.center().y());
        wp::symbol(painter, "arrow.clockwise", iconCentre, 11, Qt::white);
    }
    wp::text(painter, QPointF(capsule.left() + 10 + 12 + 4, capsule.top() + 5),
             retrying ? "Распознаю…" : "Распознать ещё раз", retryFont_, Qt::white);
    painter.restore();
}

void HistoryListView::paintSpinner(QPainter& painter, const QRectF& box,
                                   const QColor& color) const {
    // The angle comes from the one shared animation, so the spinners in view turn in step.
    wp::spinner(painter, box.center(), box.width(), spin_.currentValue().toDouble(), color);
}

// The steps down must match emptyHeight_: 40 above, the 36 px icon, 10, the first line, 10, the
// second line, and 40 below.
void HistoryListView::paintEmpty(QPainter& painter, int y) const {
    const double centre = listPadding + contentWidth() / 2.0;
    double top = y + 40;
    wp::symbol(painter, "tray", QPointF(centre, top + 18), 36, whiteAt(0.3));
    top += 36 + 10;
    // Moves top down after drawing, so the order of the calls is the order of the lines on screen.
    const auto centred = [&](const char* text, const QFont& font, const QColor& color) {
        const QFontMetrics metrics(font);
        const double width = metrics.horizontalAdvance(QString::fromUtf8(text));
        wp::text(painter, QPointF(centre - width / 2, top), text, font, color);
        top += metrics.height() + 10;
    };
    centred("История пока пустая", wp::font(12), whiteAt(0.5));
    centred("Зажми FN и говори — записи появятся здесь", metaFont_, whiteAt(0.3));
}

}  // namespace drav
