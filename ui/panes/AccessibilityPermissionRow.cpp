#include "ui/panes/AccessibilityPermissionRow.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "platform/AccessibilityTrust.h"
#include "platform/Platform.h"
#include "ui/panes/AccessibilitySettings.h"
#include "ui/panes/PermissionRowLayout.h"

namespace drav {

AccessibilityPermissionRow::AccessibilityPermissionRow(bool granted, QWidget* parent)
    : QWidget(parent), granted_(granted) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    layout_ = new PermissionRowLayout(
        "Accessibility", [this] { requestAccess(); }, this);
    stack->addWidget(layout_);
    setGranted(granted);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) refresh();
            });
}

void AccessibilityPermissionRow::requestAccess() {
    auto& trust = platform::accessibilityTrust();
    trust.isProcessTrustedWithPrompt();
    if (!trust.isProcessTrusted()) openAccessibilitySettings();
    poll_.start([this] {
        const bool fresh = platform::accessibilityTrust().isProcessTrusted();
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

void AccessibilityPermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void AccessibilityPermissionRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopPolling();
}

}  // namespace drav
