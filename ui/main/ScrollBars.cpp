#include "ui/main/ScrollBars.h"

#include <QAbstractScrollArea>

namespace drav {

void showVerticalBarOnlyWhen(QAbstractScrollArea& area, bool needed) {
    const auto policy = needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // A new policy lays the bar and the viewport out before it returns.
    if (area.verticalScrollBarPolicy() != policy) area.setVerticalScrollBarPolicy(policy);
}

}  // namespace drav
