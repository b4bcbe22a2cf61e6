/*
 * Draws the statistics pane from the insights store. redraw turns the store's current value into a
 * model, discards the old widget tree and builds a new one: the header, then either the statistics
 * or a card saying there is too little data. The small painted widgets copy what they need from
 * the model, so they keep no tie to the store. CoalescedRefresh calls redraw after AppState
 * announces a change; showing the pane or pressing the button just asks a stale store to recompute
 * and does not redraw by itself.
 */
#include "ui/panes/InsightsPane.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include "base/Clock.h"
#include "core/AppState.h"
#include "history/InsightsStore.h"
#include "hud/Shapes.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"
#include "platform/Platform.h"
#include "ui/panes/CategoryPresentation.h"
#include "ui/panes/FlowLayout.h"
#include "ui/panes/GlassCard.h"
#include "ui/panes/LoginFormPieces.h"
#include "ui/panes/PaneColumn.h"
#include "ui/panes/SectionHeader.h"

namespace drav {

using loginPieces::paneFont;
using loginPieces::plainLabel;
using loginPieces::SymbolView;
namespace view = insightsView;

namespace {

constexpr int paneMaxWidth = 1100;
constexpr int caption = 10;
constexpr int caption2 = 9;
constexpr int callout = 12;
constexpr int title3 = 15;

QColor accentColor(view::Accent accent) {
    switch (accent) {
        case view::Accent::coral:
            return themeCoral();
        case view::Accent::pink:
            return themePink();
        case view::Accent::orange:
            return systemOrange();
        case view::Accent::green:
            return systemGreen();
    }
    // Reached only by a value outside the listed accents, which is then shown in coral.
    return themeCoral();
}

QColor withAlpha(QColor color, qreal alpha) {
    // Works on a copy, so the caller's colour is untouched. The alpha is replaced, not multiplied
    // with the one already there.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

GlassCard* card(qreal radius, int padding, QWidget* content) {
    auto* glass = new GlassCard(radius, padding);
    glass->setContent(content);
    return glass;
}

// A symbol over a rounded square of its accent at 18 %.
class IconBadge : public QWidget {
public:
    IconBadge(std::string symbol, QColor accent) : symbol_(std::move(symbol)), accent_(accent) {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(square, withAlpha(accent_, 0.18));
        // A 14-wide symbol inset by 10 on each side fills the 34-wide badge exactly: 10 + 14 + 10.
        drawSymbol(painter, symbol_, QRectF(10, 10, 14, 14), accent_);
    }

private:
    std::string symbol_;
    QColor accent_;
};

// The week's bars under the first card: 4 above, a 32-high strip, bars 4 apart.
class Sparkline : public QWidget {
public:
    Sparkline(std::vector<double> heights, QColor accent)
        : heights_(std::move(heights)), accent_(accent) {
        setFixedHeight(4 + static_cast<int>(view::sparklineHeight));
        // The width is ignored as a wish: the bars divide whatever the card gives them and ask for
        // none.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal gap = 4;
        const qreal count = static_cast<qreal>(heights_.size());
        // Seven bars in a width of 164: six gaps take 24 and leave 140, so each bar is 20 wide and
        // they start at 0, 24, 48 and so on. The count is the divisor, and statCard adds a
        // sparkline only for a series that is not empty.
        const qreal barWidth = (width() - gap * (count - 1)) / count;
        const qreal bottom = height();
        for (std::size_t i = 0; i < heights_.size(); ++i) {
            const qreal x = static_cast<qreal>(i) * (barWidth + gap);
            QPainterPath bar;
            // Bars stand on the bottom edge, so the top is the bottom minus the height: in a
            // 36-high widget a bar of 32 starts at 4.
            bar.addRoundedRect(QRectF(x, bottom - heights_[i], barWidth, heights_[i]), 2, 2);
            painter.fillPath(bar, withAlpha(accent_, 0.45));
        }
    }

private:
    std::vector<double> heights_;
    QColor accent_;
};

// Four week columns of seven 26-point cells; each day's help text names its date and words.
class ActivityGrid : public QWidget {
public:
    static constexpr int cell = 26;
    static constexpr int gap = 5;

    explicit ActivityGrid(const InsightsPaneModel& model)
        : days_(model.month), tooltips_(model.monthTooltips), scale_(model.monthScale) {
        // Gaps lie between cells only, so four columns take 4 × 26 + 3 × 5 = 119 and seven rows
        // take 7 × 26 + 6 × 5 = 212.
        setFixedSize(view::gridColumns * cell + (view::gridColumns - 1) * gap,
                     view::gridRows * cell + (view::gridRows - 1) * gap);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int c = 0; c < view::gridColumns; ++c) {
            for (int r = 0; r < view::gridRows; ++r) {
                const auto index = static_cast<std::size_t>(view::cellIndex(c, r));
                // A list of days shorter than the grid leaves cells over; they get a faint white
                // square, and the bounds check keeps the lookup inside the list.
                const QColor fill =
                    index < days_.size()
                        ? withAlpha(themeCoral(), view::cellOpacity(days_[index].words, scale_))
                        : whiteAt(0.04);
                QPainterPath shape;
                shape.addRoundedRect(cellRect(c, r), 5, 5);
                painter.fillPath(shape, fill);
            }
        }
    }

    bool event(QEvent* event) override {
        // The tooltip is handled here because its text depends on the cell under the pointer, not
        // on the widget as a whole; other events keep QWidget's handling.
        if (event->type() != QEvent::ToolTip) return QWidget::event(event);
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int c = 0; c < view::gridColumns; ++c) {
            for (int r = 0; r < view::gridRows; ++r) {
                const auto index = static_cast<std::size_t>(view::cellIndex(c, r));
                if (index < tooltips_.size() && cellRect(c, r).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), QString::fromStdString(tooltips_[index]), this);
                    return true;
                }
            }
        }
        // The pointer is over a gap or a cell without a text, so a tooltip left from another cell
        // is taken down. The event is marked ignored, while true says it was recognised here.
        QToolTip::hideText();
        event->ignore();
        return true;
    }

private:
    static QRectF cellRect(int column, int row) {
        // The pitch is 31, so column 2, row 1 starts at (62, 31). Painting and hit testing share
        // this rectangle and cannot drift apart.
        return QRectF(column * (cell + gap), row * (cell + gap), cell, cell);
    }

    std::vector<view::ActivityDay> days_;
    std::vector<std::string> tooltips_;
    double scale_;
};

// A filled rounded square of the legend or a category's bar.
class Swatch : public QWidget {
public:
    Swatch(QColor color, QSize size, qreal radius) : color_(color), radius_(radius) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, color_);
    }

private:
    QColor color_;
    qreal radius_;
};

// A 6-high capsule track across the width, filled from the leading edge to the share.
class ShareBar : public QWidget {
public:
    ShareBar(double fraction, QColor color) : fraction_(fraction), color_(color) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(track, whiteAt(0.06));
        QPainterPath fill;
        // At least 4 wide, so a tiny share stays visible: on a 200-wide track 1 % would be 2 and
        // is drawn as 4, while 30 % gives 60. A share of zero gets the 4 as well.
        fill.addRoundedRect(QRectF(0, 0, std::max(fraction_ * width(), 4.0), height()), 3, 3);
        painter.fillPath(fill, withAlpha(color_, 0.7));
    }

private:
    double fraction_;
    QColor color_;
};

// One frequent word on its capsule; the first three in coral.
class WordChip : public QWidget {
public:
    explicit WordChip(const view::FrequentWord& word)
        : text_(QString::fromStdString(word.word)), highlighted_(word.highlighted) {
        // Set on the widget, so sizeHint measures with the same font that paintEvent draws with.
        setFont(paneFont(12, QFont::Medium));
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Leaves 10 on either side of the text and 5 above and below. FlowLayout places a chip at
        // its size hint, so this is also the size painted.
        return {metrics.horizontalAdvance(text_) + 20, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the whole width of the outline inside the widget, where it is
        // not clipped.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath capsule = capsulePath(shape);
        painter.fillPath(capsule, highlighted_ ? withAlpha(themeCoral(), 0.14) : whiteAt(0.05));
        painter.setPen(QPen(highlighted_ ? withAlpha(themeCoral(), 0.35) : whiteAt(0.08), 1));
        painter.drawPath(capsule);
        painter.setPen(whiteAt(0.85));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    bool highlighted_;
};

// The round refresh button: the arrow on a glass circle with a hairline.
class RefreshButton : public QAbstractButton {
public:
    RefreshButton() {
        // The 11-wide arrow plus 8 on each side makes 27; paintEvent draws the symbol at (8, 8) to
        // match, so change the two together.
        setFixedSize(11 + 16, 11 + 16);
        setCursor(Qt::PointingHandCursor);
        setToolTip("Обновить");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(themeGlassFill());
        painter.setPen(QPen(themeHairline(), 1));
        painter.drawEllipse(circle);
        drawSymbol(painter, "arrow.clockwise", QRectF(8, 8, 11, 11), whiteAt(1));
    }
};

QWidget* symbolLabel(const char* symbol, const QString& text) {
    auto* label = new QWidget;
    auto* line = new QHBoxLayout(label);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(new SymbolView(symbol, 15, whiteAt(1)));
    line->addWidget(plainLabel(text, paneFont(15, QFont::DemiBold), whiteAt(1)));
    line->addStretch();
    return label;
}

QWidget* statCard(const view::StatCard& stat) {
    auto* content = new QWidget;
    auto* stack = tightColumn(content, 10);
    auto* top = tightRow(0);
    top->addWidget(plainLabel(QString::fromStdString(stat.title), paneFont(12), whiteAt(0.5)));
    top->addStretch();
    top->addWidget(new IconBadge(stat.symbol, accentColor(stat.accent)));
    stack->addLayout(top);
    QFont valueFont = paneFont(32, QFont::Bold);
    stack->addWidget(plainLabel(QString::fromStdString(stat.value), valueFont, whiteAt(1)));
    stack->addWidget(plainLabel(QString::fromStdString(stat.subtitle), paneFont(caption), whiteAt(0.4)));
    if (!stat.series.empty())
        stack->addWidget(
            new Sparkline(view::sparklineHeights(stat.series), accentColor(stat.accent)));
    // The cards of the row share one height; their lines stay at the top.
    stack->addStretch();
    auto* glass = card(16, 18, content);
    // With the width ignored, the equal stretches in makeStatistics share the row evenly, however
    // long the text of a card is.
    glass->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return glass;
}

QWidget* legendItem(qreal opacity, const char* text) {
    auto* item = new QWidget;
    auto* line = new QHBoxLayout(item);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addWidget(new Swatch(withAlpha(themeCoral(), opacity), QSize(12, 12), 4));
    line->addWidget(plainLabel(text, paneFont(caption2), whiteAt(0.5)));
    return item;
}

QWidget* activityCard(const InsightsPaneModel& model) {
    auto* content = new QWidget;
    auto* stack = tightColumn(content, 14);
    auto* top = tightRow(0);
    auto* titles = new QWidget;
    auto* titleStack = tightColumn(titles, 2);
    titleStack->addWidget(
        plainLabel("Активность за месяц", paneFont(15, QFont::DemiBold), whiteAt(1)));
    titleStack->addWidget(plainLabel("Количество слов по дням", paneFont(caption), whiteAt(0.45)));
    top->addWidget(titles, 0, Qt::AlignTop);
    top->addStretch();
    auto* legend = tightRow(8);
    // The legend shows three fixed opacities of the coral used for the cells; it does not read the
    // model's scale.
    legend->addWidget(legendItem(0.18, "Мало"));
    legend->addWidget(legendItem(0.55, "Средне"));
    legend->addWidget(legendItem(1.0, "Много"));
    top->addLayout(legend);
    stack->addLayout(top);
    // The grid has a fixed size, so without the alignment it would sit in the middle of a wider
    // card.
    stack->addWidget(new ActivityGrid(model), 0, Qt::AlignLeft);
    return card(18, 22, content);
}

QWidget* categoryCard(const InsightsPaneModel& model) {
    auto* content = new QWidget;
    auto* stack = tightColumn(content, 16);
    stack->addWidget(symbolLabel("chart.pie.fill", "Категории"));
    if (model.categories.empty()) {
        stack->addWidget(plainLabel("Пока нечего показать", paneFont(caption), whiteAt(0.45)));
    } else {
        auto* rows = new QWidget;
        auto* rowStack = tightColumn(rows, 10);
        for (const view::CategoryRow& category : model.categories) {
            const CategoryPresentation shown = CategoryPresentation::of(category.category);
            auto* entry = new QWidget;
            auto* entryStack = tightColumn(entry, 6);
            auto* line = tightRow(6);
            line->addWidget(new SymbolView(std::string(shown.symbol), callout, shown.color));
            line->addWidget(
                plainLabel(QString::fromStdString(std::string(shown.title)), paneFont(callout), whiteAt(0.85)));
            line->addStretch();
            // The default font's digits are already of one width.
            line->addWidget(plainLabel(QString::number(category.sharePercent) + "%",
                                       paneFont(caption), whiteAt(0.6)));
            entryStack->addLayout(line);
            // The bar is drawn from the fraction and the label from sharePercent, two separate
            // fields that the model has to keep in agreement.
            entryStack->addWidget(new ShareBar(category.fraction, shown.color));
            rowStack->addWidget(entry);
        }
        stack->addWidget(rows);
    }
    // Takes up the height left over when the words card beside this one is taller, so the rows
    // stay at the top.
    stack->addStretch();
    auto* glass = card(18, 22, content);
    // As in statCard, so this card and the words card split their row into halves.
    glass->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return glass;
}

QWidget* wordsCard(const InsightsPaneModel& model) {
    auto* content = new QWidget;
    auto* stack = tightColumn(content, 14);
    stack->addWidget(symbolLabel("text.bubble.fill", "Часто использую"));
    if (model.words.empty()) {
        stack->addWidget(
            plainLabel("Недостаточно данных для разбора", paneFont(caption), whiteAt(0.45)));
    } else {
        auto* chips = new QWidget;
        // Passing chips as the parent installs the layout on it; the chips added below become its
        // children and wrap at the card's inner width.
        auto* flow = new FlowLayout(6, chips);
        for (const view::FrequentWord& word : model.words) flow->addWidget(new WordChip(word));
        stack->addWidget(chips);
    }
    stack->addStretch();
    auto* glass = card(18, 22, content);
    glass->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return glass;
}

}  // namespace

InsightsPane::InsightsPane(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState), refresh_(appState, [this] { redraw(); }) {
    // The column has to exist before redraw, which puts the content into it. refresh_ is already
    // connected by now, but it posts its redraw to the main queue instead of calling it directly.
    stack_ = addCentredPaneColumn(*this, paneMaxWidth);
    redraw();
}

void InsightsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; just a show made by the program checks for stale data.
    if (!event->spontaneous()) refreshIfStale();
}

void InsightsPane::refreshIfStale() {
    InsightsStore& store = *appState_.insights();
    // Figures that are still fresh are not computed again, even when the request came from the
    // button.
    if (store.isStale()) store.recompute();
}

void InsightsPane::redraw() {
    // Rebuilt from the store's snapshot, the current time and the formatter. The builders called
    // below read model_, so this has to come first.
    model_.emplace(appState_.insights()->insights.get(), platform::clock().now(), formatter_);
    if (content_) {
        stack_->removeWidget(content_);
        // Deletion is deferred, so a widget of the old tree that is still handling an event, such
        // as a click, can finish. hide takes the old tree off the screen at once, which removing
        // it from the layout does not do.
        content_->deleteLater();
        content_->hide();
    }
    content_ = new QWidget;
    auto* blocks = tightColumn(content_, 18);
    blocks->addWidget(makeHeader());
    blocks->addWidget(model_->showsStatistics ? makeStatistics() : makeEmptyCard());
    blocks->addStretch();
    stack_->addWidget(content_);
}

QWidget* InsightsPane::makeHeader() {
    auto* header = new QWidget;
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(new SectionHeader("Инсайты", QString("Аналитика твоего голосового ввода")), 1,
                    Qt::AlignTop);
    // Without a snapshot there is no update time to show, and the refresh button is left out with
    // it.
    if (model_->hasSnapshot) {
        auto* group = new QWidget;
        auto* parts = new QHBoxLayout(group);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(8);
        parts->addWidget(new SymbolView("clock", caption, whiteAt(0.5)));
        auto* updated = plainLabel(QString::fromStdString(model_->updatedText), paneFont(caption), whiteAt(0.55));
        updated->setObjectName("updated");
        parts->addWidget(updated);
        auto* button = new RefreshButton;
        // The pane is the context object, so the lambda cannot run after the pane is gone; each
        // redraw makes a new button with a new connection.
        QObject::connect(button, &QAbstractButton::clicked, this, [this] { refreshIfStale(); });
        parts->addWidget(button);
        line->addWidget(group, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* InsightsPane::makeStatistics() {
    auto* statistics = new QWidget;
    auto* stack = tightColumn(statistics, 18);
    auto* cards = tightRow(14);
    // One card per entry of the model, each with stretch 1, so the row adapts to however many
    // there are.
    for (const view::StatCard& stat : model_->cards) cards->addWidget(statCard(stat), 1);
    stack->addLayout(cards);
    stack->addWidget(activityCard(*model_));
    auto* lower = tightRow(14);
    lower->addWidget(categoryCard(*model_), 1);
    lower->addWidget(wordsCard(*model_), 1);
    stack->addLayout(lower);
    return statistics;
}

// Takes the place of the whole statistics block, so no grid, bars or chips are built while the
// model says there is too little to show; the header stays above it.
QWidget* InsightsPane::makeEmptyCard() {
    auto* content = new QWidget;
    auto* stack = tightColumn(content, 10);
    stack->addWidget(new SymbolView("chart.bar.xaxis", 36, themeCoral()));
    stack->addWidget(
        plainLabel("Пока недостаточно данных", paneFont(title3, QFont::Bold), whiteAt(1)));
    stack->addWidget(plainLabel(
        "Сделай несколько диктовок и здесь появятся графики, тепловая карта и категории.",
        paneFont(callout), whiteAt(0.55), true));
    return card(18, 22, content);
}

}  // namespace drav
