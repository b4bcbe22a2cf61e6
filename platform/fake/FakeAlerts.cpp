/*
 * Plays a modal alert as one synchronous call: queued work and the test's hook run first, then the
 * front of the answer queue is turned into a button index. Answers are used up in the order
 * answerWith added them.
 */
#include "platform/fake/FakeAlerts.h"

#include <algorithm>
#include <stdexcept>

#include "platform/fake/ManualMainQueue.h"

namespace drav::platform {

FakeAlerts::FakeAlerts(ManualMainQueue& queue) : queue_(queue) {}

Alerts::Response FakeAlerts::runModal(const Alert& alert) {
    shown_.push_back(alert);
    // The answers are read only after this and the hook, so either may still script the answer to
    // this very alert.
    queue_.runUntilIdle();
    if (whileOpen_) whileOpen_(alert);

    Response response{alert.defaultButton, alert.checkboxChecked};
    if (answers_.empty()) return response;
    const Answer answer = answers_.front();
    // Taken off before its title is looked up, so an answer that does not fit is used up too.
    answers_.pop_front();
    const auto found = std::find(alert.buttons.begin(), alert.buttons.end(), answer.buttonTitle);
    if (found == alert.buttons.end()) {
        // A script that does not fit the alert is the test's mistake: fail loudly.
        throw std::invalid_argument("FakeAlerts: no button \"" + answer.buttonTitle + "\" on \"" +
                                    alert.messageText + "\"");
    }
    response.button = static_cast<std::size_t>(found - alert.buttons.begin());
    response.checkboxChecked = answer.checkboxChecked;
    return response;
}

void FakeAlerts::answerWith(std::string buttonTitle, bool checkboxChecked) {
    answers_.push_back({std::move(buttonTitle), checkboxChecked});
}

std::vector<std::string> FakeAlerts::messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& alert : shown_) texts.push_back(alert.messageText);
    return texts;
}

}  // namespace drav::platform
