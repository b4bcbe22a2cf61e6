#pragma once

#include "platform/Alerts.h"

namespace drav::platform {

// Alerts as our own application-modal dialog: bold message, informative text, an optional
// checkbox, the buttons in a row with the first one rightmost and the default one on Return.
// Escape and the window's close button answer "Отмена" when the alert has it, close a notice with
// one button by that button, and do nothing where the user must choose.
// The main queue keeps running while it is open (the dialog's loop processes it). An alert the
// program closes without an answer (a quit signal ends every loop) answers "Отмена", else its
// last button, with the checkbox off.
class QtAlerts : public Alerts {
public:
    static constexpr const char* cancelTitle = "Отмена";
    // Set on the destructive button, for the application's style to draw it as a warning.
    static constexpr const char* destructiveProperty = "destructive";

    Response runModal(const Alert& alert) override;
};

}  // namespace drav::platform
