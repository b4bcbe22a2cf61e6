/*
 * Checks the wrapping row layout twice, first as plain arithmetic on sizes and then as a Qt layout
 * that places real widgets, and ends with the section header's optional subtitle. Both halves use
 * the same spacing and nearly the same sizes, so the widget figures can be worked out from the
 * table.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/panes/FlowLayout.h"
#include "ui/panes/SectionHeader.h"

namespace drav {
namespace {

// The first two values after the name go in, the last two are expected out. Frames are x, y, width
// and height, in the order of the items.
struct FlowCase {
    const char* name;
    std::vector<FlowSize> sizes;
    std::optional<double> width;
    std::vector<FlowFrame> frames;
    FlowSize size;
};

TEST(FlowFrames, WalksRowsAsTheyFill) {
    const double spacing = 6;
    // A row closes when the next item does not fit, even if the row is empty. With width 150, an
    // item of 200 closes an empty row of height 0 and starts at 0 + 6 = 6, and the next row starts
    // at 6 + 20 + 6 = 32. In the last case 40 + 6 + 40 + 6 + 40 = 132 leaves no room for 100, so
    // that item starts below the tallest one, at 24 + 6 = 30.
    const FlowCase cases[] = {
        {"no items", {}, 120, {}, {120, 0}},
        {"no width means 300", {{40, 10}}, std::nullopt, {{0, 0, 40, 10}}, {300, 10}},
        // 50 + 6 + 50 + 6 + 38 = 150: equality fits.
        {"exact fill stays on one row",
         {{50, 10}, {50, 10}, {38, 10}},
         150,
         {{0, 0, 50, 10}, {56, 0, 50, 10}, {112, 0, 38, 10}},
         {150, 10}},
        {"one point more wraps the last item",
         {{50, 10}, {50, 10}, {39, 10}},
         150,
         {{0, 0, 50, 10}, {56, 0, 50, 10}, {0, 16, 39, 10}},
         {150, 26}},
        {"an over-wide first item starts below an empty first row",
         {{200, 20}, {30, 10}},
         150,
         {{0, 6, 200, 20}, {0, 32, 30, 10}},
         {150, 42}},
        {"a row is as tall as its tallest item",
         {{40, 10}, {40, 24}, {40, 12}, {100, 8}},
         150,
         {{0, 0, 40, 10}, {46, 0, 40, 24}, {92, 0, 40, 12}, {0, 30, 100, 8}},
         {150, 38}},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowPlacement placement = flowFrames(c.sizes, c.width, spacing);
        ASSERT_EQ(placement.frames.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "item " << i);
            // Exact comparison of doubles is fine here, since sums of small whole numbers have no
            // rounding error.
            EXPECT_EQ(placement.frames[i].x, c.frames[i].x);
            EXPECT_EQ(placement.frames[i].y, c.frames[i].y);
            EXPECT_EQ(placement.frames[i].width, c.frames[i].width);
            EXPECT_EQ(placement.frames[i].height, c.frames[i].height);
        }
        EXPECT_EQ(placement.size.width, c.size.width);
        EXPECT_EQ(placement.size.height, c.size.height);
    }
}

// A widget whose size hint is the given size, so the expected geometry does not depend on fonts or
// style.
class FixedBox : public QWidget {
public:
    explicit FixedBox(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

// The widget layout measures and places through the same walk: what heightForWidth promises is
// where the children end up, the over-wide first chip included.
TEST(FlowLayoutWidget, PlacesWhereItMeasures) {
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    // The side margins differ from the top and bottom ones, so mixing them up would change the
    // result.
    flow->setContentsMargins(3, 4, 3, 4);
    std::vector<QWidget*> boxes;
    for (QSize size : {QSize(200, 20), QSize(50, 10), QSize(50, 14), QSize(39, 10)}) {
        boxes.push_back(new FixedBox(size));
        flow->addWidget(boxes.back());
    }
    // 300 wide without a width: the long chip and the next share the first row.
    EXPECT_EQ(flow->sizeHint(), QSize(306, 4 + 20 + 6 + 14 + 4));
    // 156 less the margins of 3 and 3 leaves 150. The second row takes 50 + 6 + 50 = 106, and 106
    // + 6 + 39 = 151 is one too many, so the last box wraps.
    const int height = flow->heightForWidth(156);
    EXPECT_EQ(height, 4 + 6 + 20 + 6 + 14 + 6 + 10 + 4);
    host.resize(156, height);
    // The host is never shown, so the test gives the layout its rectangle directly.
    flow->setGeometry(host.rect());
    // The tops follow the same sum: 4 + 6 = 10, then 10 + 20 + 6 = 36, then 36 + 14 + 6 = 56.
    EXPECT_EQ(boxes[0]->geometry(), QRect(3, 10, 200, 20));
    EXPECT_EQ(boxes[1]->geometry(), QRect(3, 36, 50, 10));
    EXPECT_EQ(boxes[2]->geometry(), QRect(59, 36, 50, 14));
    EXPECT_EQ(boxes[3]->geometry(), QRect(3, 56, 39, 10));
}

TEST(SectionHeaderWidget, SubtitleOnlyWhenGiven) {
    const SectionHeader bare("Аккаунт");
    const auto bareLines = bare.findChildren<QLabel*>();
    // One label and not two: without a subtitle no empty label is made.
    ASSERT_EQ(bareLines.size(), 1);
    EXPECT_EQ(bareLines[0]->text(), "Аккаунт");

    const SectionHeader full("Инсайты", QString("Аналитика твоего голосового ввода"));
    const auto lines = full.findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1]->text(), "Аналитика твоего голосового ввода");
    EXPECT_EQ(full.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

}  // namespace
}  // namespace drav
