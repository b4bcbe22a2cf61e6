#include "hud/TabChain.h"

#include <QLayout>
#include <QWidget>
#include <set>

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

namespace {

// Box and flow layouts hold their items in the order they show them: a walk through the layouts
// reads the widgets as the eye does, before any geometry is known.
class LayoutWalk {
public:
    std::vector<QWidget*> stops;

    void visit(QWidget* widget) {
        if (!visited_.insert(widget).second) return;
        if (widget->focusPolicy() & Qt::TabFocus) stops.push_back(widget);
        if (QLayout* layout = widget->layout()) visit(layout);
        // Children outside any layout (a scroll area's viewport and its pane) come after.
        for (QObject* child : widget->children()) {
            if (auto* childWidget = qobject_cast<QWidget*>(child);
                childWidget && !childWidget->isWindow())
                visit(childWidget);
        }
    }

private:
    void visit(QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget())
                visit(widget);
            else if (QLayout* inner = item->layout())
                visit(inner);
        }
    }

    std::set<QWidget*> visited_;
};

}  // namespace

std::vector<QWidget*> tabStopsInReadingOrder(QWidget& subtree) {
    LayoutWalk walk;
    walk.visit(&subtree);
    return walk.stops;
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
