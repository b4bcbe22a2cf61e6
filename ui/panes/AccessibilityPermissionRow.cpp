/*
 * Shows whether pasting is allowed and, after a button press, asks for it and polls the answer.
 * The constructor, the poll and refresh all go through setGranted, which keeps the cached flag and
 * the drawn row in step.
 */
#include "ui/panes/AccessibilityPermissionRow.h"

#include "platform/AccessibilityTrust.h"
#include "platform/Platform.h"
#include "ui/panes/AccessibilitySettings.h"
#include "ui/panes/PermissionRowLayout.h"

namespace drav {

AccessibilityPermissionRow::AccessibilityPermissionRow(bool granted, QWidget* parent)
    : PermissionRow("Accessibility", [this] { requestAccess(); }, parent), granted_(granted) {
    setGranted(granted);
}

void AccessibilityPermissionRow::requestAccess() {
    auto& trust = platform::accessibilityTrust();
    trust.isProcessTrustedWithPrompt();
    if (!trust.isProcessTrusted()) openAccessibilitySettings();
    poll_.start([this] {
        const bool fresh = platform::accessibilityTrust().isProcessTrusted();
        // Redraws on a change only; a tick that finds the same state leaves the row alone.
        if (fresh != granted_) setGranted(fresh);
        return fresh;
    });
}

void AccessibilityPermissionRow::refresh() {
    setGranted(platform::accessibilityTrust().isProcessTrusted());
}

void AccessibilityPermissionRow::setGranted(bool granted) {
    granted_ = granted;
    layout_->showState(granted,
                       "Чтобы вставлять распознанный текст в активное поле любого приложения");
}

}  // namespace drav
