#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace drav {

// Lays `pane` out as one padded column at most `maxWidth` wide, centred, its content at the top;
// returns the column's layout for the pane's cards.
QVBoxLayout* addCentredPaneColumn(QWidget& pane, int maxWidth);

// Layouts without margins, their items `spacing` apart; the column is set on `owner`.
QVBoxLayout* tightColumn(QWidget* owner, int spacing);
QHBoxLayout* tightRow(int spacing);

}  // namespace drav
