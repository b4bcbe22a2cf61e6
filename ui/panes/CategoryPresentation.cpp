/*
 * Maps a text category to its Russian title, symbol name and system colour through one switch.
 */
#include "ui/panes/CategoryPresentation.h"

#include "hud/Theme.h"

namespace drav {

CategoryPresentation CategoryPresentation::of(TextCategory category) {
    switch (category) {
        case TextCategory::docs:
            return {"Документы", "doc.text", systemGreen()};
        case TextCategory::messages:
            return {"Сообщения", "bubble.left.and.bubble.right", systemBlue()};
        case TextCategory::tasks:
            return {"Задачи", "checklist", systemOrange()};
        case TextCategory::emails:
            return {"Письма", "envelope", systemPink()};
        case TextCategory::ideas:
            return {"Идеи", "lightbulb", systemPurple()};
        case TextCategory::code:
            return {"Код", "chevron.left.forwardslash.chevron.right", systemCyan()};
        case TextCategory::notes:
            return {"Заметки", "note.text", systemYellow()};
        // Leaves the switch for the return below, which also catches a value outside the listed
        // cases. There is no default label, so compilers that check enum switches can point out a
        // category without a case.
        case TextCategory::other:
            break;
    }
    return {"Другое", "tray", systemGray()};
}

}  // namespace drav
