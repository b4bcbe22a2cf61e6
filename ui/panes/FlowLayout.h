#pragma once

#include <QLayout>
#include <QList>
#include <optional>
#include <vector>

namespace drav {

struct FlowSize {
    double width = 0;
    double height = 0;
};

struct FlowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct FlowPlacement {
    std::vector<FlowFrame> frames;  // one per size, from the top-left corner of the area
    FlowSize size;                  // always the whole width available
};

// Places items left to right and breaks them into rows, `spacing` between neighbours and between
// rows. Without a width the area is 300 wide. An item that does not fit starts a new row even as
// the first of a row, so an over-wide first item lands one spacing below an empty first row.
FlowPlacement flowFrames(const std::vector<FlowSize>& sizes, std::optional<double> width,
                         double spacing);

// A wrapping layout whose measuring and placing both walk flowFrames over the items' size hints.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<FlowSize> itemSizes() const;
    FlowPlacement walk(std::optional<int> outerWidth) const;

    double spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace drav
