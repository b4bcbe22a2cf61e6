#include "hud/TabChain.h"

#include <QWidget>
#include <algorithm>

namespace drav {

std::vector<QWidget*> tabStops(QWidget& subtree) {
    std::vector<QWidget*> stops;
    QWidget* start = subtree.window();
    QWidget* widget = start;
    do {
        if ((widget == &subtree || subtree.isAncestorOf(widget)) &&
            (widget->focusPolicy() & Qt::TabFocus))
            stops.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    return stops;
}

std::vector<QWidget*> tabStopsInReadingOrder(QWidget& subtree) {
    auto stops = tabStops(subtree);
    std::stable_sort(stops.begin(), stops.end(), [&subtree](QWidget* a, QWidget* b) {
        const QRect first(a->mapTo(&subtree, QPoint(0, 0)), a->size());
        const QRect second(b->mapTo(&subtree, QPoint(0, 0)), b->size());
        const bool sameRow = first.top() < second.bottom() && second.top() < first.bottom();
        return sameRow ? first.left() < second.left() : first.top() < second.top();
    });
    return stops;
}

void chainTabStops(QWidget* after, const std::vector<QWidget*>& stops) {
    for (QWidget* stop : stops) {
        if (!after) {
            after = stop;
            continue;
        }
        QWidget::setTabOrder(after, stop);
        after = stop;
    }
}

}  // namespace drav
