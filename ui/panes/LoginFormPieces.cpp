/*
 * Paints the small controls of a sign-in card directly with QPainter and prepares their fonts and
 * texts. The two buttons that can be busy own a hidden Spinner child; a flag shows it and makes
 * their paintEvent stop after the background, so spinner and label never overlap. The spinner's
 * timer is driven by its show and hide events, so toggling visibility is all a button has to do.
 * Text buttons measure themselves in sizeHint() and have a fixed size policy, so a change of
 * content must reach the layout through updateGeometry().
 */
#include "ui/panes/LoginFormPieces.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <cmath>

#include "hud/FocusRing.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"
#include "platform/Platform.h"

namespace drav::loginPieces {
namespace {

// The Yandex ID tile's brand red.
QColor yandexRed() {
    return QColor::fromRgbF(0.99f, 0.18f, 0.18f);
}

// Eight steps of a twelfth of a second make a full turn in about 0.67 s.
constexpr int spinnerSpokes = 8;
constexpr double spinnerStepSeconds = 1.0 / 12;
constexpr int smallSpinner = 16;

// The accent gradient, top-leading to bottom-trailing.
QLinearGradient accentGradient(const QRectF& box) {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, themeCoral());
    gradient.setColorAt(0.5, themePink());
    gradient.setColorAt(1, themeViolet());
    return gradient;
}

// Half the shorter side makes the ends full semicircles: a box of 100 by 30 gets a radius of 15.
QPainterPath capsule(const QRectF& box) {
    QPainterPath path;
    const qreal radius = std::min(box.width(), box.height()) / 2;
    path.addRoundedRect(box, radius, radius);
    return path;
}

}  // namespace

// Starts from the application font, so the family follows the desktop while size and weight are
// set here.
QFont paneFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

QFont serifFont(int pixelSize, QFont::Weight weight) {
    // The style hint steers font matching towards a serif face if no family has this name.
    QFont font("serif");
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QString keptWhole(const QString& text) {
    // A plus and a digit, then digits, spaces, brackets or hyphens, ending in a digit. The last
    // digit keeps a space or bracket after the number out of the match, so the line can still
    // break there.
    static const QRegularExpression phoneNumber(R"(\+\d[\d ()-]*\d)");
    QString result = text;
    for (auto found = phoneNumber.globalMatch(text); found.hasNext();) {
        const auto match = found.next();
        QString number = match.captured();
        number.replace(' ', QChar(0x00A0)).replace('-', QChar(0x2011));
        // Both replacements swap one character for one, so the length stays the same and offsets
        // found in the original text remain valid in the result, even after several numbers.
        result.replace(match.capturedStart(), match.capturedLength(), number);
    }
    return result;
}

// In a 30-character word the first 24 characters are left alone and a zero-width space goes before
// each of the last six. A space resets the count, so ordinary text comes back unchanged.
QString breakableAnywhere(const QString& text) {
    // Longer than any word of ours: ordinary words keep breaking only between words.
    constexpr int longestUnbrokenRun = 24;
    const QChar zeroWidthSpace(0x200B);
    QString result;
    result.reserve(text.size() * 2);
    // Stepping by grapheme keeps a break from landing inside a surrogate pair or between a letter
    // and its combining mark.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    int run = 0;
    for (int end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QString grapheme = text.mid(start, end - start);
        run = grapheme.front().isSpace() ? 0 : run + 1;
        if (run > longestUnbrokenRun) result += zeroWidthSpace;
        result += grapheme;
        start = end;
    }
    return result;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wraps) {
    auto* label = new QLabel(text);
    // QLabel's default format guesses whether a text is markup; this makes a tag show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wraps);
    return label;
}

// ----- Spinner -----

Spinner::Spinner(int diameter, QColor color, QWidget* parent)
    : QWidget(parent), diameter_(diameter), color_(color) {
    setFixedSize(diameter, diameter);
    // Clicks on the spinner fall through to the button beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// step_ is not reset, so a spinner shown again goes on from the spoke where it stopped.
void Spinner::showEvent(QShowEvent*) {
    turning_ =
        platform::mainQueue().every(std::chrono::duration<double>(spinnerStepSeconds), [this] {
            step_ = (step_ + 1) % spinnerSpokes;
            update();
        });
}

void Spinner::hideEvent(QHideEvent*) {
    turning_.cancel();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // For a diameter of 16 the spokes run from 3.6 to 7 pixels from the centre; the pixel left at
    // the outer end makes room for the round cap of the 1.76-wide pen.
    const qreal outer = diameter_ / 2.0;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < spinnerSpokes; ++i) {
        // The spoke at the current step is the brightest; the others fade behind it.
        const int age = (step_ - i + spinnerSpokes) % spinnerSpokes;
        // With step_ at 2, spoke 1 has age 1 and 90 % of the colour's alpha, while spoke 3 has age
        // 7 and 30 %. Adding the spoke count before the modulo keeps the age from going negative.
        QColor color = color_;
        color.setAlphaF(color_.alphaF() * (1.0 - age * 0.1));
        painter.setPen(QPen(color, std::max(1.5, diameter_ * 0.11), Qt::SolidLine, Qt::RoundCap));
        // The quarter turn back puts spoke 0 at the top; since y grows downwards, rising indexes
        // go clockwise.
        const qreal angle = 2 * M_PI * i / spinnerSpokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * inner, centre + direction * (outer - 1));
    }
}

// ----- SymbolView -----

SymbolView::SymbolView(std::string name, int side, QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), side_(side), color_(color) {
    setFixedSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*) {
    // A row may widen the view to line up its texts; the symbol stays square in the middle.
    QPainter painter(this);
    QRectF box(0, 0, side_, side_);
    box.moveCenter(QRectF(rect()).center());
    drawSymbol(painter, name_, box, color_);
}

// ----- CapsuleButton -----

CapsuleButton::CapsuleButton(Fill fill, QMargins padding, QWidget* parent)
    : QAbstractButton(parent),
      fill_(fill),
      padding_(padding),
      spinner_(new Spinner(smallSpinner, Qt::white, this)) {
    setFont(paneFont(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus in the field; a button that took it and then went disabled would
    // hand it back with the field's text selected.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Hidden explicitly, or the child would appear along with the button when its parent is shown.
    spinner_->hide();
}

// The size depends on the label, so the layout has to be told before the repaint. While loading,
// the new label is only stored and shows once loading ends.
void CapsuleButton::setLabel(Label label) {
    label_ = std::move(label);
    updateGeometry();
    update();
}

// Changes looks and width only; whether the button can be pressed is left to setEnabled().
void CapsuleButton::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    spinner_->setVisible(loading);
    updateGeometry();
    update();
}

int CapsuleButton::symbolSide() const {
    // As tall as the text's size, as a symbol set in that font would be.
    return QFontInfo(font()).pixelSize();
}

// Shared by sizeHint() and paintEvent(), so the space reserved and the centring agree. A 60-wide
// text with one 14-pixel symbol and a spacing of 6 comes to 80.
QSize CapsuleButton::contentSize() const {
    if (loading_) return spinner_->sizeHint();
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(label_.text);
    if (!label_.leadingSymbol.empty()) width += symbolSide() + label_.spacing;
    if (!label_.trailingSymbol.empty()) width += symbolSide() + label_.spacing;
    return {width, metrics.height()};
}

QSize CapsuleButton::sizeHint() const {
    // The capsule keeps the text's height while the spinner shows.
    const QSize content = contentSize();
    // Only the width shrinks to the spinner's; without the text's height here the row could jump
    // when loading starts.
    const int height = std::max(content.height(), QFontMetrics(font()).height());
    return {content.width() + padding_.left() + padding_.right(),
            height + padding_.top() + padding_.bottom()};
}

// The spinner is in no layout, so it is centred by hand each time the capsule changes size,
// including when loading changes its width.
void CapsuleButton::resizeEvent(QResizeEvent*) {
    QRect box(QPoint(), spinner_->sizeHint());
    box.moveCenter(rect().center());
    spinner_->setGeometry(box);
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    const QRectF box(rect());
    if (fill_ == Fill::gradient) {
        painter.fillPath(capsule(box), accentGradient(box));
    } else {
        QColor blue = systemBlue();
        blue.setAlphaF(0.7f);
        painter.fillPath(capsule(box), blue);
    }
    if (loading_) return;

    const QSize content = contentSize();
    // x is a pen position that moves right as pieces are drawn: 80 of content in a width of 120
    // starts at 20, a leading 14-pixel symbol moves it to 40, and the text begins there.
    qreal x = (width() - content.width()) / 2.0;
    const qreal middle = height() / 2.0;
    const int side = symbolSide();
    const auto symbol = [&](const std::string& name) {
        drawSymbol(painter, name, QRectF(x, middle - side / 2.0, side, side), Qt::white);
        x += side + label_.spacing;
    };
    if (!label_.leadingSymbol.empty()) symbol(label_.leadingSymbol);
    painter.setPen(Qt::white);
    painter.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(label_.text);
    // One pixel wider than measured, so the last glyph is not clipped at the rectangle's edge.
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label_.text);
    x += textWidth + label_.spacing;
    if (!label_.trailingSymbol.empty()) symbol(label_.trailingSymbol);
}

// ----- YandexTile -----

YandexTile::YandexTile(QWidget* parent)
    : QAbstractButton(parent), spinner_(new Spinner(smallSpinner, Qt::white, this)) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setToolTip("Войти через Яндекс ID");
    // The tile's size is fixed, so one placement is enough and no resize handler is needed.
    QRect box(QPoint(), spinner_->sizeHint());
    box.moveCenter(QRect(0, 0, side, side).center());
    spinner_->setGeometry(box);
    spinner_->hide();
}

void YandexTile::setInFlight(bool inFlight) {
    if (inFlight == inFlight_) return;
    inFlight_ = inFlight;
    spinner_->setVisible(inFlight);
    // The letter is painted by the tile itself, so it needs a repaint to vanish or return; showing
    // the spinner alone does not promise one.
    update();
}

void YandexTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(tile, yandexRed());
    if (inFlight_) return;
    painter.setPen(Qt::white);
    painter.setFont(serifFont(22, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, "Я");
}

// ----- TextLinkButton -----

TextLinkButton::TextLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(paneFont(10));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The two extra pixels leave one on either side of the centred text.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
}

void TextLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.5);
    // setOpacity() replaces the earlier value instead of multiplying it, so the pressed look wins
    // with 0.6.
    if (isDown()) painter.setOpacity(0.6);
    painter.setPen(themeCoral());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// ----- Chip -----

Chip::Chip(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(monospacedFont(12));
    // QLabel counts its contents margins in its size hint, so these become the padding between the
    // text and the capsule's edge.
    setContentsMargins(12, 8, 12, 8);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, whiteAt(0.85));
    setPalette(palette);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::paintEvent(QPaintEvent* event) {
    {
        // This painter has to be gone before QLabel opens its own, since a widget takes one active
        // painter at a time; the inner scope ends it. The capsule comes first so that the text
        // lies on top.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule(QRectF(rect())), whiteAt(0.06));
    }
    QLabel::paintEvent(event);
}

// ----- Panel, field box, rule -----

Panel::Panel(qreal radius, QMargins padding, QWidget* parent) : QWidget(parent), radius_(radius) {
    setContentsMargins(padding);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one-pixel pen is centred on its path; insetting by half a pixel keeps the whole line
    // inside the widget and on the pixel grid.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(path, whiteAt(0.04));
    painter.setPen(QPen(themeHairline(), 1));
    painter.drawPath(path);
}

// The returned box has no parent yet, so the caller must place it; the field becomes the box's
// child when it is added to the layout.
QWidget* fieldBox(QLineEdit* field) {
    auto* box = new Panel(10, QMargins(14, 11, 14, 11));
    auto* layout = new QHBoxLayout(box);
    // The panel's padding moves to the layout and is then cleared on the widget. A layout works
    // inside its widget's contents margins, so keeping both would double the left padding from 14
    // to 28. The margins must be read before they are cleared.
    layout->setContentsMargins(box->contentsMargins());
    box->setContentsMargins(0, 0, 0, 0);
    field->setFrame(false);
    field->setStyleSheet("QLineEdit { background: transparent; border: none; padding: 0; }");
    // The style sheet sets no text colour, so the colours of the text and the placeholder come
    // from the palette.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, whiteAt(0.3));
    field->setPalette(palette);
    layout->addWidget(field);
    FocusRing::drawAround(*field, *box);
    return box;
}

Rule::Rule(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Rule::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), whiteAt(0.1));
}

// ----- PresenceBlock -----

void PresenceBlock::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // are passed over; showing this block or a parent from code counts. An unset callback is
    // skipped.
    if (!event->spontaneous() && onShown) onShown();
}

void PresenceBlock::hideEvent(QHideEvent* event) {
    if (!event->spontaneous() && onHidden) onHidden();
}

}  // namespace drav::loginPieces
