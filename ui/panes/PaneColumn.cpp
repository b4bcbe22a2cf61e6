/*
 * Builds the layouts the panes share: a centred column of limited width, and margin-free columns
 * and rows.
 */
#include "ui/panes/PaneColumn.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace drav {

QVBoxLayout* addCentredPaneColumn(QWidget& pane, int maxWidth) {
    auto* outer = new QHBoxLayout(&pane);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* box = new QWidget;
    box->setMaximumWidth(maxWidth);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    // The sides share what is left once the column has its width.
    outer->addStretch(1);
    // Stretch 1000 against 1 and 1 gives the box nearly the full width until it reaches maxWidth.
    // With maxWidth 900 in a pane 1100 wide, each side gets 100.
    outer->addWidget(box, 1000, Qt::AlignTop);
    outer->addStretch(1);
    return column;
}

QVBoxLayout* tightColumn(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* tightRow(int spacing) {
    // Has no parent yet: the caller must add it to a layout, which then owns it.
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace drav
