#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace drav::platform {

// Modal alerts for code that is not UI: the caller waits until the user answers. Main thread
// only; while an alert is open the main queue keeps running, as in any modal loop. An alert
// belongs to the window the user is in, if any: that window waits for it and gets the keyboard
// back afterwards; the program's other windows and menus stay usable.
class Alerts {
public:
    // Every member has a default, so an alert names only what it sets.
    struct Alert {
        std::string messageText;
        std::string informativeText{};
        // Button titles in the order they are added; the first one is the rightmost.
        std::vector<std::string> buttons{};
        // The button Return presses.
        std::size_t defaultButton = 0;
        // A checkbox under the text when present, with its initial state.
        std::optional<std::string> checkboxTitle{};
        bool checkboxChecked = false;
        // Bring the program ahead of other programs first (it may have no window yet).
        bool activateApplication = false;
        // The button Escape and closing press; unset, the one titled "Отмена" (if any) does.
        std::optional<std::size_t> cancelButton{};
        // An alert nobody asked for: it appears without taking the keyboard from the program
        // the user is typing in, and is answered by clicking it.
        bool showWithoutActivating = false;
        // The button that destroys something, drawn as a warning.
        std::optional<std::size_t> destructiveButton{};
    };

    struct Response {
        std::size_t button = 0;  // index into Alert::buttons
        bool checkboxChecked = false;
    };

    virtual ~Alerts() = default;
    virtual Response runModal(const Alert& alert) = 0;
};

}  // namespace drav::platform
