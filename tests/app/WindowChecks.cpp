/*
 * Measures widgets as they are laid out and returns what a user would see wrong as text, where
 * empty means nothing was found. cutTexts() runs the check that suits a widget's class and then
 * asks whether a parent hides part of it. tabChain() presses Tab for real, and its result is the
 * input of readingOrderBreak(). The measurements take geometry as it stands, so the caller must
 * let the layouts finish first; tabChain() also shows the window and moves its focus.
 */
#include "tests/app/WindowChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextEdit>
#include <algorithm>

namespace drav::test {
namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

// A scroll area holds its viewport and the viewport holds the content; this recognises the one in
// the middle. A widget without a parent is no viewport.
bool isViewport(const QWidget* widget) {
    const auto* area = widget->parentWidget()
                           ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget())
                           : nullptr;
    return area && area->viewport() == widget;
}

// The part of `widget` its parents hide, up to the window or a scroll area's viewport.
bool cutByParent(const QWidget& widget, std::string& by) {
    // Goes through the ancestors, not just the parent, as a grandparent can cut what the parent
    // holds whole. The walk ends before a viewport is tested, but after the window itself is.
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        if (isViewport(parent)) break;
        const QRect mapped(widget.mapTo(parent, QPoint(0, 0)), widget.size());
        // One pixel of rounding is no cut.
        if (!parent->rect().adjusted(-1, -1, 1, 1).contains(mapped)) {
            by = describe(parent);
            return true;
        }
        if (parent->isWindow()) break;
    }
    return false;
}

std::string labelCut(const QLabel& label) {
    const QString text = label.text();
    // A label that shows a picture, or nothing, has no text to cut.
    if (text.isEmpty() || !label.pixmap().isNull()) return {};
    const QRect room = label.contentsRect();
    const QFontMetrics metrics(label.font());
    if (label.wordWrap()) {
        // heightForWidth() includes the label's margins, so it is compared with the full height
        // and not with `room`.
        const int needed = label.heightForWidth(label.width());
        if (needed > label.height())
            return "wrapped to " + std::to_string(needed) + " px but " +
                   std::to_string(label.height()) + " px high";
        return {};
    }
    // Lines as the label breaks them itself.
    int widest = 0;
    const auto lines = text.split('\n');
    for (const auto& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    // One pixel is left for rounding: 101 px of text in 100 px passes, 102 px is reported.
    if (widest > room.width() + 1)
        return "needs " + std::to_string(widest) + " px, has " + std::to_string(room.width());
    // Empty lines count as well: "a", a blank line and "b" at 17 px each need 51 px, which a room
    // of 50 still passes and one of 49 does not.
    if (metrics.height() * lines.size() > room.height() + 1)
        return "needs " + std::to_string(metrics.height() * lines.size()) + " px high, has " +
               std::to_string(room.height());
    return {};
}

std::string fieldCut(const QLineEdit& field) {
    // Asks the style for the text's rectangle with the options a line edit would give it; a field
    // without a frame passes a line width of 0.
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.lineWidth =
        field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field)
                         : 0;
    const QRect text = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    // A contents height of 24 with text margins of 4 above and below leaves 16 px, too little for
    // a font 17 px high.
    const int room = text.height() - margins.top() - margins.bottom();
    const int needed = QFontMetrics(field.font()).height();
    if (room < needed)
        return "a line needs " + std::to_string(needed) + " px, the field has " +
               std::to_string(room);
    return {};
}

std::string buttonCut(const QAbstractButton& button) {
    if (button.text().isEmpty()) return {};
    const int needed = button.sizeHint().width();
    // Painted buttons without a size hint of their own report none worth comparing.
    if (needed <= 0) return {};
    // With 120 px needed, a button 119 px wide passes and one of 118 px is reported.
    if (button.width() + 1 < needed)
        return "needs " + std::to_string(needed) + " px, has " + std::to_string(button.width());
    return {};
}

}  // namespace

std::string describe(const QWidget* widget) {
    if (!widget) return "(none)";
    std::string name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) name += " #" + str(widget->objectName());
    // At most one of the casts below succeeds. An empty field goes by its placeholder, as that is
    // what it shows, and a long text is shortened to 40 characters.
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        text = field->text().isEmpty() ? field->placeholderText() : field->text();
    if (!text.isEmpty()) name += " \"" + str(text.left(40)) + "\"";
    return name;
}

std::vector<std::string> cutTexts(QWidget& window) {
    std::vector<std::string> cuts;
    for (auto* widget : window.findChildren<QWidget*>()) {
        // Asks whether the widget would show if the window did, so hidden pages are left out even
        // while the window itself is not shown.
        if (!widget->isVisibleTo(&window)) continue;
        std::string why;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) why = labelCut(*label);
        if (const auto* field = qobject_cast<const QLineEdit*>(widget)) why = fieldCut(*field);
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            why = buttonCut(*button);
        const bool hasText = !why.empty() || qobject_cast<const QLabel*>(widget) ||
                             qobject_cast<const QLineEdit*>(widget) ||
                             qobject_cast<const QAbstractButton*>(widget);
        std::string by;
        // The parents are asked after the widget's own check has passed, so a widget gives one
        // line at most.
        if (why.empty() && hasText && cutByParent(*widget, by)) why = "cut by " + by;
        if (!why.empty()) cuts.push_back(describe(widget) + ": " + why);
    }
    return cuts;
}

std::vector<QWidget*> tabChain(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowActive(&window);
    std::vector<QWidget*> chain;
    // With no focus left, the first Tab goes to the window itself and the chain begins at its
    // first stop.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // The bound ends the walk if the focus falls into a loop that never returns to the first
    // widget.
    for (int i = 0; i < 300; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // With A and B in the window the walk sees A, B, A and returns A, B. It also ends when Tab
        // leaves nothing focused.
        if (!now || (!chain.empty() && now == chain.front())) break;
        if (!chain.empty() && now == chain.back()) break;  // Tab went nowhere
        chain.push_back(now);
    }
    return chain;
}

std::string ringFault(QWidget& control) {
    QWidget* ring = nullptr;
    for (auto* widget : control.window()->findChildren<QWidget*>("focusRing"))
        if (widget->isVisible()) ring = widget;
    if (!ring) return "no ring";
    // The ring and the control may have different parents, so both are compared in screen
    // coordinates.
    const auto global = [](const QWidget& widget) {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    };
    const auto* field = qobject_cast<const QLineEdit*>(&control);
    // A bare field's frame is drawn by the box it sits in.
    const QWidget& around =
        field && !field->hasFrame() && control.parentWidget() ? *control.parentWidget() : control;
    if (!global(*ring).contains(global(around)))
        return "the ring leaves part of " + describe(&around) + " out";
    QWidget* holder = ring->parentWidget();
    // The ring's geometry is in its parent's coordinates, the same as the parent's rect().
    if (!isViewport(holder) && !holder->rect().contains(ring->geometry()))
        return "the ring is cut by " + describe(holder);
    return {};
}

std::vector<QWidget*> controls(QWidget& window) {
    std::vector<QWidget*> found;
    for (auto* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || !widget->isEnabled()) continue;
        // QScrollBar is a QAbstractSlider too, which is why it has to be taken out by name below.
        const bool control = qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QAbstractSlider*>(widget);
        // A scroll bar is worked with the wheel and the list it scrolls.
        if (control && !widget->inherits("QScrollBar")) found.push_back(widget);
    }
    return found;
}

std::string readingOrderBreak(const std::vector<QWidget*>& chain) {
    // A widget in a scroll area reads within the area's content as if nothing were scrolled (Tab
    // scrolls to the widget it reaches); against widgets outside, the whole area is one place.
    const auto scrollAreaOf = [](const QWidget* widget) -> const QWidget* {
        // Climbs to the nearest viewport and returns the area that owns it; null means the widget
        // is not in a scroll area.
        for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
            if (w->parentWidget() && isViewport(w->parentWidget()))
                return w->parentWidget()->parentWidget();
        return nullptr;
    };
    // Scrolling moves the viewport's direct child, so its position is left out of the sum. A
    // button at 340 in content scrolled to -300 counts with 340, not 40; the places of the
    // viewport and the area are added alike for both widgets compared.
    const auto unscrolled = [](const QWidget* widget) {
        QPoint at;
        for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
            if (!(w->parentWidget() && isViewport(w->parentWidget()))) at += w->pos();
        return QRect(at, widget->size());
    };
    const auto inWindow = [](const QWidget* widget) {
        return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    };
    // Tab goes round: reading order has one step back, from the last to the first.
    std::vector<std::string> breaks;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const QWidget* from = chain[i];
        // The remainder pairs the last widget with the first, which closes the round.
        const QWidget* to = chain[(i + 1) % chain.size()];
        const QWidget* area = scrollAreaOf(from);
        const bool together = area && area == scrollAreaOf(to);
        const QRect before = together ? unscrolled(from) : inWindow(area ? area : from);
        const QWidget* toArea = scrollAreaOf(to);
        const QRect now = together ? unscrolled(to) : inWindow(toArea ? toArea : to);
        // Two widgets share a row when their heights overlap: 30 px high at tops 10 and 14, they
        // end at 39 and 43, so their left edges decide. Without an overlap the tops do.
        const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
        const bool forward = sameRow ? now.left() >= before.left() : now.top() >= before.top();
        if (!forward) breaks.push_back(describe(from) + " -> " + describe(to));
    }
    // The one step back may fall anywhere, so a chain that starts midway, such as B, C, A, passes
    // as well.
    if (breaks.size() <= 1) return {};
    std::string all;
    for (const auto& step : breaks) all += step + "; ";
    return all;
}

}  // namespace drav::test
