#include "ui/panes/AccessibilitySettings.h"

#include "platform/Alerts.h"
#include "platform/InputRoutes.h"
#include "platform/Platform.h"

namespace drav {

void openAccessibilitySettings() {
    platform::Alerts::Alert alert;
    alert.messageText = "Автовставка недоступна";
    // In a Wayland session the desktop decides, and the paste's route says what to do there.
    if (const auto* routes = platform::inputRoutes())
        alert.informativeText = routes->status().paste.advice;
    if (alert.informativeText.empty())
        alert.informativeText =
            "В этом сеансе программа не может сама нажать Ctrl+V: текст остаётся в буфере "
            "обмена. Автовставка работает в сеансе X11 с XTEST.";
    alert.buttons = {"Понятно"};
    platform::alerts().runModal(alert);
}

}  // namespace drav
