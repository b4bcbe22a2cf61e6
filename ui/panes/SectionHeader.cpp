/*
 * Stacks a bold title over an optional subtitle in one margin-free column.
 */
#include "ui/panes/SectionHeader.h"

#include <QVBoxLayout>

#include "hud/Theme.h"
#include "ui/panes/LoginFormPieces.h"

namespace drav {

SectionHeader::SectionHeader(const QString& title, std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(
        loginPieces::plainLabel(title, loginPieces::paneFont(28, QFont::Bold), whiteAt(1)));
    // Tests presence, not content: an empty string that was passed still adds a label, and with it
    // the 4 of spacing above it.
    if (subtitle) {
        stack->addWidget(
            loginPieces::plainLabel(*subtitle, loginPieces::paneFont(12), whiteAt(0.55), true));
    }
}

}  // namespace drav
