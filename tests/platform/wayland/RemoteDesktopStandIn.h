#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/wayland/PasteRoutes.h"

namespace drav::test {

// The desktop's answers about the remote-desktop sessions the paste asks for, in the test's
// hands: each session asked for keeps its answer and gets a poster of its own.
struct RemoteDesktopStandIn {
    std::vector<std::function<void(bool, std::string)>> answers;
    std::vector<std::shared_ptr<platform::FakeKeyEventPoster>> posters;

    platform::PasteRoutes::RemoteDesktopFactory factory() {
        return [this](std::function<void(bool, std::string)> connected) {
            answers.push_back(std::move(connected));
            posters.push_back(std::make_shared<platform::FakeKeyEventPoster>());
            return posters.back();
        };
    }
    // The desktop answers about the session asked for last.
    void answer(bool ok, std::string reason) { answers.back()(ok, std::move(reason)); }
};

}  // namespace drav::test
