#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Alerts.h"

namespace drav::platform {

class ManualMainQueue;

// Alerts answered by the test. Each alert is recorded, then the main queue runs until idle (as
// the modal loop of a real alert would run it), then the next scripted answer is given; without
// one the default button is pressed. Main thread only.
class FakeAlerts : public Alerts {
public:
    explicit FakeAlerts(ManualMainQueue& queue);

    Response runModal(const Alert& alert) override;

    // The next alert is answered with the button of this title; an alert without such a
    // button throws std::invalid_argument.
    void answerWith(std::string buttonTitle, bool checkboxChecked = false);
    // Runs while the next alerts are open, after the queue has run.
    void whileOpen(std::function<void(const Alert&)> action) { whileOpen_ = std::move(action); }

    const std::vector<Alert>& shown() const { return shown_; }
    std::vector<std::string> messageTexts() const;
    void clear() { shown_.clear(); }

private:
    struct Answer {
        std::string buttonTitle;
        bool checkboxChecked;
    };

    ManualMainQueue& queue_;
    std::deque<Answer> answers_;
    std::function<void(const Alert&)> whileOpen_;
    std::vector<Alert> shown_;
};

}  // namespace drav::platform
