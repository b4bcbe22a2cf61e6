#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QWidget>
#include <functional>
#include <string>

#include "base/MainQueue.h"

class QLineEdit;

// The small painted views the sign-in card is made of. Sizes are in logical pixels.
namespace drav::loginPieces {

// The system font at a pixel size: title 2 is 17, title 3 15, callout 12, caption 10.
QFont paneFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixelSize);
QFont serifFont(int pixelSize, QFont::Weight weight);

// A label that shows its text as given (never as markup) in one colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wraps = false);

// The text with the phone numbers in it never broken across lines: their spaces and hyphens
// become the non-breaking kinds.
QString keptWhole(const QString& text);

// The text with a break allowed between any two characters of a word too long for a line (a
// server's message may be one unbroken run): a wrapping label then shows all of it.
QString breakableAnywhere(const QString& text);

// A small spinning progress indicator; it turns only while it is on screen.
class Spinner : public QWidget {
public:
    Spinner(int diameter, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QColor color_;
    int step_ = 0;
    platform::Timer turning_;
};

// A symbol drawn in a fixed square.
class SymbolView : public QWidget {
public:
    SymbolView(std::string name, int side, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    int side_;
    QColor color_;
};

// A capsule button whose label is a text with an optional symbol before or after it, or a white
// spinner while loading. The capsule takes the clicks; disabled, the whole label is dimmed.
class CapsuleButton : public QAbstractButton {
public:
    enum class Fill { gradient, blue };
    struct Label {
        QString text;
        std::string leadingSymbol;
        std::string trailingSymbol;
        int spacing = 6;
    };

    CapsuleButton(Fill fill, QMargins padding, QWidget* parent = nullptr);
    void setLabel(Label label);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int symbolSide() const;
    QSize contentSize() const;

    Fill fill_;
    QMargins padding_;
    Label label_;
    bool loading_ = false;
    Spinner* spinner_;
};

// The red Yandex square with "Я", or a white spinner while a Yandex sign-in runs.
class YandexTile : public QAbstractButton {
public:
    static constexpr int side = 48;

    explicit YandexTile(QWidget* parent = nullptr);
    void setInFlight(bool inFlight);
    bool inFlight() const { return inFlight_; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool inFlight_ = false;
    Spinner* spinner_;
};

// A borderless text button in the caption style and the accent colour.
class TextLinkButton : public QAbstractButton {
public:
    TextLinkButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The number the user typed on a faint capsule, in the monospaced callout style.
class Chip : public QLabel {
public:
    explicit Chip(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded rectangle filled white 4 % with a hairline around its content.
class Panel : public QWidget {
public:
    Panel(qreal radius, QMargins padding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

// A one-line text field without a frame of its own, on a Panel of radius 10.
QWidget* fieldBox(QLineEdit* field);

// A 1-high rule white 10 % that takes the width it is given.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Tells when it comes on screen and when it leaves it, whatever caused either; minimising the
// window (a spontaneous hide) does not count.
class PresenceBlock : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onShown;
    std::function<void()> onHidden;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

}  // namespace drav::loginPieces
