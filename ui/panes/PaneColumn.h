#pragma once

class QVBoxLayout;
class QWidget;

namespace drav {

// Lays `pane` out as one padded column at most `maxWidth` wide, centred, its content at the top;
// returns the column's layout for the pane's cards.
QVBoxLayout* addCentredPaneColumn(QWidget& pane, int maxWidth);

}  // namespace drav
