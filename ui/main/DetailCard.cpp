/*
 * Builds the detail card and keeps it in step with the view's selected entry. refresh() updates
 * the header, then switches a stack between the read-only text and the intro. The entry's pointer
 * is fetched anew in each method that needs it and is not kept; null means there is no entry and
 * brings up the greeting. The header paints its title and badge by hand around two child buttons,
 * whose clicks go straight to the view. The body takes on new text only in refresh().
 */
#include "ui/main/DetailCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "hud/EmojiText.h"
#include "hud/Theme.h"
#include "ui/main/MainView.h"
#include "ui/main/ScrollBars.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

QString qs(std::string_view text) {
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* label(const char* text, double size, double opacity, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(wp::font(size));
    // Wrapping makes the label's height depend on its width, which IntroScroll relies on when it
    // asks the intro for its height.
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, whiteAt(opacity));
    label->setPalette(palette);
    return label;
}

// One bullet of the intro: a coral dot 7 down, then the item.
class Bullet : public QWidget {
public:
    Bullet(const char* text, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        // The left margin of 14 holds the dot, 6 wide, and a gap of 8 before the text.
        row->setContentsMargins(14, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(label(text, 14, 0.7, this), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(themeCoral());
        // A fixed distance from the top keeps the dot beside the first line when the item wraps
        // onto more.
        painter.drawEllipse(QRectF(0, 7, 6, 6));
    }
};

// The tip on its faint rounded card.
class TipCard : public QWidget {
public:
    explicit TipCard(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->addWidget(label("«вставить в поле» — текст автоматически окажется в активном окне.",
                                13, 0.55, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        wp::fillRounded(painter, QRectF(rect()), 10, whiteAt(0.04), themeHairline());
    }
};

// The intro's scroll area: a bar only when the intro, wrapped to the full width, is taller than
// the card leaves it.
class IntroScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void resizeEvent(QResizeEvent* event) override {
        // This is the room without any scroll bars, so the answer does not depend on whether a bar
        // is showing now; otherwise the bar could switch itself on and off. An intro that needs
        // 420 in a room of 400 gets a bar, one that fits exactly does not.
        const QSize room = maximumViewportSize();
        if (const QWidget* intro = widget()) {
            const int needed = intro->hasHeightForWidth() ? intro->heightForWidth(room.width())
                                                          : intro->minimumSizeHint().height();
            showVerticalBarOnlyWhen(*this, needed > room.height());
        }
        QScrollArea::resizeEvent(event);
    }
};

QWidget* introCard(QWidget* parent) {
    auto* intro = new QWidget(parent);
    auto* column = new QVBoxLayout(intro);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->addWidget(
        label("Зажми FN и говори. Я превращу твою речь в чистый структурированный текст.", 16, 0.85,
              intro));
    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    list->addWidget(label("Распознаю автоматически:", 14, 0.7, intro));
    for (const char* item : {"Абзацы и переносы строк", "Маркированные списки",
                             "Нумерованные списки", "Заголовки и подзаголовки"}) {
        list->addWidget(new Bullet(item, intro));
    }
    column->addLayout(list);
    column->addWidget(new TipCard(intro));
    // Takes up the spare height, so the items stay together at the top of a tall card.
    column->addStretch(1);
    return intro;
}

}  // namespace

// Only the pointer is kept, so the symbol's name has to outlive the button; the string literals
// passed in this code do.
RoundIconButton::RoundIconButton(const char* symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The symbol is fixed at construction, so the picture never needs invalidating.
    picture_.draw(painter, {}, size(), [this](QPainter& picture) {
        const QRectF box(rect());
        wp::fillRounded(picture, box, 15, themeGlassFill(), themeHairline());
        wp::symbol(picture, symbol_, box.center(), 12, whiteAt(0.6));
    });
}

// The card's header: category symbol, title, "Сохранено", copy and delete; or the paw and the
// greeting.
class DetailCard::Header : public QWidget {
public:
    Header(MainView& view, QWidget* parent) : QWidget(parent), view_(view) {
        copy_ = new RoundIconButton("doc.on.doc", this);
        delete_ = new RoundIconButton("trash", this);
        QObject::connect(copy_, &QAbstractButton::clicked, this, [this] { view_.copyEntry(); });
        QObject::connect(delete_, &QAbstractButton::clicked, this, [this] { view_.deleteEntry(); });
    }

    // Has to run whenever the selection changes: it shows or hides the buttons and sets the
    // height. The explicit update() covers a new entry that leaves the size as it was.
    void refresh() {
        const auto* entry = view_.selectedEntry();
        copy_->setVisible(entry != nullptr);
        delete_->setVisible(entry != nullptr);
        // The row is as tall as its tallest item: the round buttons, or the title line alone.
        const int titleLine = QFontMetrics(titleFont()).height();
        // With a title line of 22, the header is 16 + 30 + 16 = 62 high with an entry and 54
        // without one.
        setFixedHeight(padding + std::max(titleLine, entry ? buttonSize : 0) + padding);
        update();
    }

    RoundIconButton* copy_;
    RoundIconButton* delete_;

protected:
    // The buttons are in no layout and are placed from the right edge: in a header 600 wide,
    // delete starts at 554 and copy at 514.
    void resizeEvent(QResizeEvent*) override {
        const int top = (height() - buttonSize) / 2;
        delete_->move(width() - padding - buttonSize, top);
        copy_->move(width() - padding - buttonSize - spacing - buttonSize, top);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto* entry = view_.selectedEntry();
        const double middle = height() / 2.0;
        const QFont titleFont = Header::titleFont();
        const QFontMetrics metrics(titleFont);
        const QPointF symbolCentre(padding + symbolSize / 2, middle);
        const double titleLeft = padding + symbolSize + spacing;
        if (!entry) {
            wp::symbol(painter, "pawprint.fill", symbolCentre, symbolSize, themeCoral());
            wp::text(painter, QPointF(titleLeft, middle - metrics.height() / 2.0),
                     "Привет, я Tessik", titleFont, Qt::white);
            return;
        }
        const auto category = MainView::categoryBadge(entry->category);
        wp::symbol(painter, category.symbol, symbolCentre, symbolSize, category.color);
        double x = titleLeft;
        const QFont badgeFont = wp::font(10, QFont::DemiBold);
        const QFontMetrics badgeMetrics(badgeFont);
        // The extra 16 is a padding of 8 on each side; the word is drawn 8 in from the badge's
        // left edge.
        const double badgeWidth = badgeMetrics.horizontalAdvance("Сохранено") + 16;
        const double buttonsLeft = copy_->x() - spacing;
        // The title gets what the symbol, the badge and the buttons leave. At a width of 600 with
        // a badge of 80 this is 504 - 39 - 10 - 80 = 375. The lower bound of zero covers a card
        // too narrow for them all.
        const double titleRoom = std::max(0.0, buttonsLeft - x - spacing - badgeWidth);
        // Line breaks become spaces because the header has a single line; a title that is too long
        // ends in an ellipsis.
        const QString title = metrics.elidedText(qs(MainView::rowTitle(*entry)).replace('\n', ' '),
                                                 Qt::ElideRight, static_cast<int>(titleRoom));
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        // This call takes the baseline, hence the added ascent, while wp::text() is given the top
        // of the line.
        drawTextWithEmoji(painter, QPointF(x, middle - metrics.height() / 2.0 + metrics.ascent()),
                          title, titleFont);
        // Moves on by the width of the title as drawn, so the badge follows a short title directly
        // and does not stand at the far right.
        x += emojiTextWidth(title, titleFont) + spacing;
        const QRectF badge(x, middle - (badgeMetrics.height() + 4) / 2.0, badgeWidth,
                           badgeMetrics.height() + 4);
        wp::fillRounded(painter, badge, badge.height() / 2, wp::withOpacity(systemGreen(), 0.18));
        wp::text(painter, QPointF(badge.left() + 8, badge.top() + 2), "Сохранено", badgeFont,
                 systemGreen());
    }

private:
    static constexpr int padding = 16;
    static constexpr int spacing = 10;
    static constexpr int buttonSize = 30;
    // The symbols stand at the body text's size.
    static constexpr double symbolSize = 13;

    // Shared by refresh() and paintEvent(), so the height reserved for the title matches the font
    // it is drawn in.
    static QFont titleFont() { return wp::font(17, QFont::DemiBold); }

    MainView& view_;
};

DetailCard::DetailCard(MainView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new Header(view, this);
    column->addWidget(header_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, wp::dividerColor(0.12));
    divider->setPalette(palette);
    column->addWidget(divider);

    stack_ = new QStackedLayout;
    body_ = new QTextEdit(this);
    body_->setReadOnly(true);
    body_->setAcceptRichText(false);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setFont(wp::font(15));
    // The text can be selected with the mouse or the keyboard, but not edited.
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The viewport must not fill itself, or it would hide the glass that the card paints beneath
    // it.
    body_->viewport()->setAutoFillBackground(false);
    body_->setStyleSheet("QTextEdit { background: transparent; color: rgba(255,255,255,217); }");
    body_->document()->setDocumentMargin(20);
    stack_->addWidget(body_);
    auto* introScroll = new IntroScroll(this);
    introScroll->setFrameShape(QFrame::NoFrame);
    // Lets the intro follow the viewport's width, so its labels wrap again when the card is
    // resized.
    introScroll->setWidgetResizable(true);
    // The intro wraps its lines: only a short window needs a vertical bar.
    introScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    introScroll->setWidget(introCard(introScroll));
    introScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea turns this fill on in setWidget(), so it can be switched off only after that
    // call.
    introScroll->widget()->setAutoFillBackground(false);
    intro_ = introScroll;
    stack_->addWidget(intro_);
    column->addLayout(stack_, 1);
    // Comes last because it uses the header, the stack and both of its pages.
    refresh();
}

QWidget* DetailCard::header() const {
    return header_;
}

bool DetailCard::showsIntro() const {
    return stack_->currentWidget() == intro_;
}

void DetailCard::refresh() {
    header_->refresh();
    const auto* entry = view_.selectedEntry();
    if (!entry) {
        stack_->setCurrentWidget(intro_);
        // Forgets the old text along with the entry, so the next entry with any text is set
        // afresh, even if it reads the same.
        shownText_.clear();
        return;
    }
    stack_->setCurrentWidget(body_);
    // Setting the text again would lose the reader's selection and scroll position, so unchanged
    // text is left alone. An empty document goes through anyway, as an empty shownText_ does not
    // show that the body was ever filled.
    if (entry->text == shownText_ && !body_->document()->isEmpty()) return;
    shownText_ = entry->text;
    body_->setPlainText(qs(entry->text));
    // The emoji font and the line spacing are applied to the document's present content, so both
    // have to follow setPlainText() each time.
    setEmojiFont(*body_->document());
    // Line spacing 6 between the lines of every paragraph.
    QTextCursor cursor(body_->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
    // Merging changes the line height alone and leaves the paragraphs' other settings as they are.
    cursor.mergeBlockFormat(format);
}

void DetailCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The glass is painted again only when the card's size or the pixel ratio changes; a new entry
    // reuses it.
    glass_.draw(painter, {}, size(),
                [this](QPainter& picture) { wp::glass(picture, QRectF(rect()), 18); });
}

}  // namespace drav
