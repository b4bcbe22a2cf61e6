/*
 * Wraps items into rows from left to right. flowFrames does the arithmetic on plain sizes;
 * measuring and placing both feed it the items' size hints, so for the same inner width the
 * reported height fits the rows laid out. The layout owns the items it holds: takeAt gives one up
 * to its caller, and the destructor takes and deletes those that are left.
 */
#include "ui/panes/FlowLayout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace drav {

namespace {

constexpr double widthWhenUnspecified = 300;

}  // namespace

FlowPlacement flowFrames(const std::vector<FlowSize>& sizes, std::optional<double> width,
                         double spacing) {
    const double available = width.value_or(widthWhenUnspecified);
    FlowPlacement placement;
    placement.frames.reserve(sizes.size());
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const FlowSize& size : sizes) {
        // Widths 40, 50 and 30 with 100 available and spacing 6: the second item runs from 46 to
        // 96, x becomes 102, and the third would end at 132, so it opens a new row at x 0.
        if (x + size.width > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        placement.frames.push_back({x, y, size.width, size.height});
        x += size.width + spacing;
        rowHeight = std::max(rowHeight, size.height);
    }
    // y is the top of the last row, so adding that row's height gives the total with no trailing
    // spacing; an empty list gives height 0.
    placement.size = {available, y + rowHeight};
    return placement;
}

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<FlowSize> FlowLayout::itemSizes() const {
    std::vector<FlowSize> sizes;
    sizes.reserve(items_.size());
    for (const QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        sizes.push_back({static_cast<double>(hint.width()), static_cast<double>(hint.height())});
    }
    return sizes;
}

FlowPlacement FlowLayout::walk(std::optional<int> outerWidth) const {
    const QMargins margins = contentsMargins();
    std::optional<double> inner;
    // With no outer width, inner stays empty and flowFrames falls back to its own default width.
    if (outerWidth) inner = *outerWidth - margins.left() - margins.right();
    return flowFrames(itemSizes(), inner, spacing_);
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Rounded up, so a fractional height does not cut into the last row.
    return static_cast<int>(std::ceil(walk(width).size.height)) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const FlowSize size = walk(std::nullopt).size;
    return QSize(static_cast<int>(std::ceil(size.width)),
                 static_cast<int>(std::ceil(size.height))) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// The layout gives way to any width: an item wider than the row simply starts a row of its own.
QSize FlowLayout::minimumSize() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // contentsRect is derived from the geometry the base call has just stored, so that call has to
    // come first.
    const QRect area = contentsRect();
    const FlowPlacement placement = flowFrames(itemSizes(), area.width(), spacing_);
    for (int i = 0; i < items_.size(); ++i) {
        const FlowFrame& frame = placement.frames[static_cast<std::size_t>(i)];
        items_[i]->setGeometry(
            QRect(area.x() + static_cast<int>(frame.x), area.y() + static_cast<int>(frame.y),
                  static_cast<int>(frame.width), static_cast<int>(frame.height)));
    }
}

}  // namespace drav
