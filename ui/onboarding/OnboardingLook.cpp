/*
 * Supplies the colours, fonts, labels and small painted widgets that the onboarding steps are
 * built from. The text, background and separator colours are derived from darkPalette(), so a
 * change there reaches them all, and the fonts all come from themeFont(). SymbolView and
 * RoundedPanel keep their look in fields; their setters store new values and request a repaint,
 * and paintEvent() draws from the fields alone. addCentred() and stepHeader() assemble such
 * widgets into layouts.
 */
#include "ui/onboarding/OnboardingLook.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav::onboarding {

// Starts from the application's palette, so roles not set here, such as the highlight, keep their
// application values.
QPalette darkPalette() {
    QPalette palette = QApplication::palette();
    const QColor window(36, 36, 38);
    const QColor text(255, 255, 255);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(28, 28, 30));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(72, 72, 74));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 90));
    palette.setColor(QPalette::Light, QColor(90, 90, 92));
    palette.setColor(QPalette::Midlight, QColor(80, 80, 82));
    palette.setColor(QPalette::Mid, QColor(50, 50, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // The calls above name no colour group and so set every group, the disabled one included.
    // These overrides have to come after them, or the disabled colours would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 70));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(58, 58, 60));
    return palette;
}

QColor accent() {
    return systemAccent();
}

QColor systemGreen() {
    return QColor(48, 209, 88);
}

QColor primaryText() {
    return darkPalette().color(QPalette::Active, QPalette::WindowText);
}

// The opacity scales the base alpha instead of replacing it: 0.5 gives 0.55 * 0.5 = 0.275.
QColor secondaryText(qreal opacity) {
    QColor color = primaryText();
    color.setAlphaF(static_cast<float>(0.55 * opacity));
    return color;
}

QColor tertiaryText() {
    QColor color = primaryText();
    color.setAlphaF(0.3f);
    return color;
}

QColor windowBackground(qreal opacity) {
    QColor color = darkPalette().color(QPalette::Active, QPalette::Window);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor separator(qreal opacity) {
    QColor color = primaryText();
    color.setAlphaF(static_cast<float>(0.15 * opacity));
    return color;
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    return themeFont(pixelSize, weight);
}

QFont bodyFont(QFont::Weight weight) {
    return systemFont(13, weight);
}

QFont calloutFont(QFont::Weight weight) {
    return systemFont(12, weight);
}

QFont captionFont() {
    return systemFont(10);
}

// The label has no parent yet; the layout it is added to provides one. A maximumWidth of 0 leaves
// it on one line unless the text has breaks of its own.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment, int maximumWidth) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (maximumWidth > 0) {
        // A wrapping label laid out by its alignment would shrink to its shortest guess.
        label->setWordWrap(true);
        label->setFixedWidth(maximumWidth);
        // Measured last, because the height depends on the font, the wrapping and the width set
        // above. It is not measured again, so a caller that later sets a longer text has to adjust
        // the height itself.
        label->setMinimumHeight(label->heightForWidth(maximumWidth));
    }
    return label;
}

// The accent is read once here as the starting colour; setColor() replaces it. The size is fixed
// from sizeHint(), which at this point is just the symbol's side as frame_ is still 0.
SymbolView::SymbolView(std::string name, int side, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), side_(side), color_(accent()) {
    setFixedSize(sizeHint());
}

// A plain colour and the gradient exclude each other, and the later call wins: this one switches
// the gradient off.
void SymbolView::setColor(const QColor& color) {
    color_ = color;
    gradient_ = false;
    update();
}

void SymbolView::setAccentGradient() {
    gradient_ = true;
    update();
}

void SymbolView::setSymbol(std::string name) {
    name_ = std::move(name);
    update();
}

void SymbolView::setBackdropCircle(int frame, const QColor& color) {
    frame_ = frame;
    backdrop_ = color;
    // The circle may be wider than the symbol, so the fixed size has to be taken again: a 22
    // symbol with a 36 frame grows from 22 to 36 square. The symbol itself stays 22.
    setFixedSize(sizeHint());
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = std::max(side_, frame_);
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    if (frame_ > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(backdrop_);
        painter.drawEllipse(all);
    }
    // The symbol is centred whatever the widget's size. In a 36 square with side_ 22 the centre is
    // 18, so the box starts at 18 - 11 = 7 and ends at 29.
    const QRectF box(all.center().x() - side_ / 2.0, all.center().y() - side_ / 2.0, side_, side_);
    if (!gradient_) {
        drawSymbol(painter, name_, box, color_);
        return;
    }
    // The gradient is given in widget coordinates and spans the symbol's box, not the whole
    // widget, so a backdrop circle does not stretch it. accent() is read at each paint here.
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, accent().lighter(135));
    gradient.setColorAt(1, accent());
    drawSymbol(painter, name_, box, gradient);
}

RoundedPanel::RoundedPanel(qreal radius, QColor fill, QColor stroke, qreal strokeWidth,
                           QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), stroke_(stroke), strokeWidth_(strokeWidth) {}

void RoundedPanel::setColors(QColor fill, QColor stroke, qreal strokeWidth) {
    fill_ = fill;
    stroke_ = stroke;
    strokeWidth_ = strokeWidth;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the outline, so half of it would fall outside the widget and be clipped.
    // Moving the box in by half the width, 0.5 for a stroke of 1, keeps the whole line visible. An
    // invalid stroke colour means no stroke and no inset.
    const qreal inset = stroke_.isValid() ? strokeWidth_ / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(fill_);
    painter.setPen(stroke_.isValid() ? QPen(stroke_, strokeWidth_) : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, radius_, radius_);
}

void addCentred(QBoxLayout* layout, QWidget* widget) {
    // Between stretches, not by alignment: an aligned item gets only its height for its hinted
    // width, which cuts wrapped texts laid out narrower than that.
    auto* row = new QHBoxLayout;
    // Margins are cleared so that a nested row adds nothing to the spacing of the layout it joins.
    // That layout takes ownership of the row.
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    layout->addLayout(row);
}

QWidget* stepHeader(const QString& title, int titlePixelSize, const QString& text, int spacing,
                    int textWidth) {
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The title is passed without a width and never wraps, so a long one widens the header, while
    // the text below is held to textWidth.
    addCentred(layout,
               textLabel(title, systemFont(titlePixelSize, QFont::DemiBold), primaryText()));
    addCentred(layout, textLabel(text, bodyFont(), secondaryText(), Qt::AlignCenter, textWidth));
    return header;
}

}  // namespace drav::onboarding
