#pragma once

#include <vector>

class QWidget;

namespace drav {

// Qt's Tab order is the order widgets were made in; views that build parts later (a section's
// pane, an onboarding step) put them back in reading order with these.

// The widgets in `subtree` (itself included) that Tab can reach, in their current Tab order.
std::vector<QWidget*> tabStops(QWidget& subtree);

// The same in the order their layouts show them (top to bottom, left to right within a row), for
// parts whose widgets are made or remade in any order, such as a pane's cards.
std::vector<QWidget*> tabStopsInReadingOrder(QWidget& subtree);

// Moves `stops` to follow `after` in the Tab order, one after another.
void chainTabStops(QWidget* after, const std::vector<QWidget*>& stops);

}  // namespace drav
