#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "base/Json.h"
#include "core/AppState.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"

class QWidget;

namespace drav::test {

// A fresh platform, a stand-in web host for the analytics and the one AppState; Qt runs on the
// offscreen platform.
class OnboardingFixture : public testing::Test {
protected:
    static constexpr const char* eventPath = "/api/analytics/event";

    OnboardingFixture();
    ~OnboardingFixture() override;

    // Runs what the main queue has due and lets Qt handle its events.
    void settle();
    // Moves virtual time on in frame-sized steps, handling Qt's events on the way.
    void advance(double seconds);
    // Waits for `count` events in all and returns them, oldest first.
    std::vector<platform::json::Value> waitForEvents(std::size_t count);
    // The properties of an event as sent, in compact JSON.
    static std::string propertiesOf(const platform::json::Value& event);
    // Writes the widget to screenshots/onboarding/<name>.png in the build tree.
    void screenshot(QWidget& widget, const QString& name);

    platform::FakePlatform platform;
    AccountTestServer server;
    std::shared_ptr<AppState> appState;
};

}  // namespace drav::test
