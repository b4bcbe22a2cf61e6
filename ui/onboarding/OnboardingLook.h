#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <string>

class QBoxLayout;

// How the wizard looks: the system colours (the accent is the palette's highlight), text styles
// in pixels and the few small painted views its steps share.
namespace drav::onboarding {

// The window's dark palette; its highlight is the system's accent.
QPalette darkPalette();

QColor accent();
QColor systemGreen();
QColor primaryText();
QColor secondaryText(qreal opacity = 1.0);  // text at 0.55
QColor tertiaryText();                      // text at 0.3
// The regular material of the window: the palette's window colour.
QColor windowBackground(qreal opacity = 1.0);
QColor separator(qreal opacity);

// The system font at a size; `rounded` asks for the rounded design where the system has it.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont bodyFont(QFont::Weight weight = QFont::Normal);     // 13
QFont calloutFont(QFont::Weight weight = QFont::Normal);  // 12
QFont captionFont();                                      // 10

// A label showing its text as given, never as markup; `maximumWidth` > 0 wraps it in a block
// that wide.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color,
                  Qt::Alignment alignment = Qt::AlignCenter, int maximumWidth = 0);

// A symbol in a square: one colour, or the accent's gradient (lighter at the top).
class SymbolView : public QWidget {
public:
    SymbolView(std::string name, int side, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    void setAccentGradient();
    void setSymbol(std::string name);
    // A filled circle behind the symbol, `frame` wide, in `color`.
    void setBackdropCircle(int frame, const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    int side_;
    QColor color_;
    bool gradient_ = false;
    int frame_ = 0;
    QColor backdrop_;
};

// A rounded rectangle of `radius` behind its layout: a fill, and an optional 1-wide stroke.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, QColor fill, QColor stroke = {}, qreal strokeWidth = 1,
                 QWidget* parent = nullptr);
    void setColors(QColor fill, QColor stroke, qreal strokeWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    QColor stroke_;
    qreal strokeWidth_;
};

// Adds `widget` to a vertical layout centred horizontally.
void addCentred(QBoxLayout* layout, QWidget* widget);

// A step's bold title over its secondary text, both centred and `spacing` apart; the text wraps
// within `textWidth`.
QWidget* stepHeader(const QString& title, int titlePixelSize, const QString& text, int spacing,
                    int textWidth = 440);

}  // namespace drav::onboarding
