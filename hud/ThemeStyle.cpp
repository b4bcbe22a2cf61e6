/*
 * Restyles Fusion for the dark windows by answering selected style queries itself and passing the
 * rest to the base style. Scroll bars, push buttons, check boxes, text fields and tooltips get
 * their own drawing, built from translucent whites and palette colours so that they sit on any
 * dark ground. Sizes and drawing have to agree: scrollBarPart serves both the part queries and the
 * painted thumb, and fieldPadding is added to a field's size and taken off again for its text. The
 * hover looks depend on polish, which asks for hover updates on the widgets concerned.
 */
#include "hud/ThemeStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "hud/Theme.h"

namespace drav {
namespace {

// The property alerts set on a button that destroys something (QtAlerts::destructiveProperty).
constexpr const char* destructiveProperty = "destructive";
// Used for the geometry in scrollBarPart and reported as the style's minimum, so both give the
// same length.
constexpr int smallestSlider = 32;
constexpr int fieldRadius = 7;
constexpr QSize fieldPadding(9, 5);  // around a field's text, inside its rounded box

// Works out one part of a scroll bar from its range, page step and position. With a length of 200,
// a range of 0 to 900 and a page step of 100, the thumb would be 200 * 100 / 1000 = 20 long and is
// raised to 32. Position 450 then puts its start at 84, halfway along the 168 left to travel.
QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl part) {
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect groove = bar.rect;
    const int length = horizontal ? groove.width() : groove.height();
    // Wide arithmetic, because the difference of two ints, or the length times the page step, may
    // not fit in an int.
    const qint64 range = static_cast<qint64>(bar.maximum) - bar.minimum;
    int sliderLength = length;
    if (range > 0) {
        sliderLength =
            static_cast<int>(static_cast<qint64>(length) * bar.pageStep / (range + bar.pageStep));
        // A bar shorter than the smallest thumb lowers the lower bound to its own length;
        // std::clamp requires that the lower bound never exceeds the upper.
        sliderLength = std::clamp(sliderLength, std::min(smallestSlider, length), length);
    }
    // The thumb's start moves over the length it does not fill itself, so at the maximum its far
    // end meets the end of the groove.
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      length - sliderLength, bar.upsideDown);
    const QRect slider = horizontal
                             ? QRect(groove.x() + start, groove.y(), sliderLength, groove.height())
                             : QRect(groove.x(), groove.y() + start, groove.width(), sliderLength);
    switch (part) {
        case QStyle::SC_ScrollBarGroove:
            return groove;
        case QStyle::SC_ScrollBarSlider:
            return slider;
        case QStyle::SC_ScrollBarSubPage:
            // QRect's corners are inclusive, so the page areas stop one pixel short of the thumb.
            // With the thumb at the very start, this one comes out with no width or height.
            return horizontal ? QRect(groove.topLeft(), QPoint(slider.left() - 1, groove.bottom()))
                              : QRect(groove.topLeft(), QPoint(groove.right(), slider.top() - 1));
        case QStyle::SC_ScrollBarAddPage:
            return horizontal
                       ? QRect(QPoint(slider.right() + 1, groove.top()), groove.bottomRight())
                       : QRect(QPoint(groove.left(), slider.bottom() + 1), groove.bottomRight());
        default:
            return {};  // no arrow buttons
    }
}

QColor dimmedWhenDisabled(QColor color, const QStyleOption& option) {
    // Scales the alpha the colour already has, so strong and faint strokes keep their relation:
    // 0.55 becomes about 0.25 and 0.06 becomes 0.027.
    if (!(option.state & QStyle::State_Enabled)) color.setAlphaF(color.alphaF() * 0.45f);
    return color;
}

// A rounded box that shows on the dark windows (Fusion's hardly does), filled with the accent
// and ticked in white when on.
void drawCheckBox(const QStyleOption& option, QPainter& painter) {
    const bool on = option.state & QStyle::State_On;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // The 1.2 wide outline reaches 0.6 beyond the box, so this inset keeps it inside the option's
    // rectangle.
    const QRectF box = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dimmedWhenDisabled(
            option.palette.color(QPalette::Active, QPalette::Highlight), option));
    } else {
        painter.setPen(QPen(dimmedWhenDisabled(whiteAt(hovered ? 0.75 : 0.55), option), 1.2));
        painter.setBrush(dimmedWhenDisabled(whiteAt(0.06), option));
    }
    painter.drawRoundedRect(box, 3, 3);
    if (on) {
        QPainterPath tick;
        // The tick's points are fractions of the box, so it grows with the indicator. A 16 pixel
        // indicator leaves a box of 13, with the tick's elbow 5.59 across and 9.1 down.
        tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }
    painter.restore();
}

void drawCapsuleButton(const QStyleOptionButton& button, QPainter& painter) {
    const bool isDefault = button.features & QStyleOptionButton::DefaultButton;
    // A button that is checked looks the same as one held down, and this look wins over hovering.
    const bool pressed = button.state & (QStyle::State_Sunken | QStyle::State_On);
    const bool hovered = button.state & QStyle::State_MouseOver;
    // Half a pixel inwards, so the one pixel outline covers whole pixels instead of blurring
    // across two.
    const QRectF box = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    // Ordinary buttons show their state by the white's opacity; the default button keeps the
    // accent and is made darker or lighter below.
    QColor fill = isDefault ? button.palette.color(QPalette::Active, QPalette::Highlight)
                            : whiteAt(pressed   ? 0.2
                                      : hovered ? 0.14
                                                : 0.1);
    if (isDefault && pressed) fill = fill.darker(115);
    if (isDefault && hovered && !pressed) fill = fill.lighter(106);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(isDefault ? Qt::NoPen : QPen(dimmedWhenDisabled(whiteAt(0.12), button), 1));
    painter.setBrush(dimmedWhenDisabled(fill, button));
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

}  // namespace

// The proxy takes ownership of the Fusion style it is given.
ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                            const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent:
            return scrollBarExtent;
        case PM_ScrollBarSliderMin:
            return smallestSlider;
        case PM_ScrollView_ScrollBarOverlap:
            // No overlap: scroll areas set the bar beside their content, not on top of it.
            return 0;
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
            // A pressed button's label stays in place; the fill alone shows the press.
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int ThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_ScrollBar_ContextMenu:
            return false;
        case SH_ScrollBar_LeftClickAbsolutePosition:
            return true;  // a click on the track jumps there: the track has no arrows to step
        case SH_EtchDisabledText:
            return false;  // a light copy under grey text reads as a smudge on dark menus
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl subControl, const QWidget* widget) const {
    // Qt asks for these rectangles when it works out what the mouse is over, so they must come
    // from the same function that places the painted thumb.
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option))
            return scrollBarPart(*bar, subControl);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || bar->maximum <= bar->minimum) return;  // nothing to scroll: no thumb
        // Holding the thumb counts as well as hovering, so it stays bright while a drag carries
        // the pointer off the bar.
        const bool active =
            (bar->state & State_MouseOver) ||
            (bar->activeSubControls & SC_ScrollBarSlider && bar->state & State_Sunken);
        // The thumb floats in the track with a gap around it; the track itself is clear.
        const QRectF thumb = QRectF(scrollBarPart(*bar, SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(whiteAt(active ? 0.4 : 0.22));
        painter->drawRoundedRect(thumb, radius, radius);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Replaces a push button's background, and changes only the text colour of its label. The base
// style still lays out and draws the label, working from a changed copy because the option passed
// in is const.
void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_PushButtonBevel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button) return;
        // A borderless button is its text alone.
        if (!(button->features & QStyleOptionButton::Flat)) drawCapsuleButton(*button, *painter);
        return;
    }
    if (element == CE_PushButtonLabel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Checked before the default button, so one that is both keeps its red text on the accent
        // fill.
        if (button && widget && widget->property(destructiveProperty).toBool()) {
            QStyleOptionButton warning = *button;
            // Without a colour group this sets the role for all groups, the disabled one included.
            warning.palette.setColor(QPalette::ButtonText, systemRed());
            QProxyStyle::drawControl(element, &warning, painter, widget);
            return;
        }
        if (button && button->features & QStyleOptionButton::DefaultButton) {
            QStyleOptionButton onAccent = *button;
            onAccent.palette.setColor(QPalette::ButtonText, Qt::white);
            // Has to follow the line above, which sets the disabled group to white too.
            onAccent.palette.setColor(QPalette::Disabled, QPalette::ButtonText, whiteAt(0.6));
            QProxyStyle::drawControl(element, &onAccent, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    switch (element) {
        case PE_FrameFocusRect:
            return;  // FocusRing draws the theme's ring
        case PE_PanelLineEdit: {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            // sizeFromContents and subElementRect make the same test on lineWidth, so a frameless
            // field gets neither this box nor its padding.
            if (frame && frame->lineWidth <= 0) return;  // frameless: the field's owner draws
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(dimmedWhenDisabled(whiteAt(0.14), *option), 1));
            painter->setBrush(dimmedWhenDisabled(whiteAt(0.06), *option));
            painter->drawRoundedRect(box, fieldRadius, fieldRadius);
            painter->restore();
            return;
        }
        case PE_FrameLineEdit:
            // The outline is already part of PE_PanelLineEdit above; passing this on would put
            // Fusion's frame over it.
            return;  // drawn with the panel
        case PE_PanelTipLabel: {
            painter->save();
            painter->setPen(QPen(whiteAt(0.14), 1));
            // Taken from the tooltip's palette, so the application decides the ground while the
            // outline stays a faint white.
            painter->setBrush(option->palette.color(QPalette::ToolTipBase));
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        case PE_IndicatorCheckBox:
            drawCheckBox(*option, *painter);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption* option,
                                 const QWidget* widget) const {
    // Takes back what sizeFromContents added: a framed field 118 by 26 leaves 100 by 16 for its
    // text. Change the two together, or text is clipped or sits loosely in its box.
    if (element == SE_LineEditContents) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0)
            return option->rect.adjusted(fieldPadding.width(), fieldPadding.height(),
                                         -fieldPadding.width(), -fieldPadding.height());
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize ThemeStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_LineEdit) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Starts from the bare content size, not from Fusion's result, so the padding here is the
        // whole allowance: 100 by 16 becomes 118 by 26.
        if (frame && frame->lineWidth > 0)
            return size + QSize(2 * fieldPadding.width(), 2 * fieldPadding.height());
    }
    if (type == CT_PushButton) {
        // Text 80 wide in a button 24 high needs at least 80 + 24 = 104; a wider result from
        // Fusion is kept. Flat buttons have no capsule and keep Fusion's size.
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // A capsule's round ends take half its height from each side of the text.
        if (button && !(button->features & QStyleOptionButton::Flat))
            result.setWidth(std::max(result.width(), size.width() + result.height()));
    }
    return result;
}

void ThemeStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // With this attribute Qt repaints the widget when the pointer enters or leaves. Without it the
    // hover looks of scroll bars, buttons and check boxes could appear late or linger; check boxes
    // are covered because they are abstract buttons.
    if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QAbstractButton*>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

}  // namespace drav
