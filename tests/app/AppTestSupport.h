#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AnalyticsService.h"
#include "app/AppDelegate.h"
#include "base/Json.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeStatusItem.h"
#include "platform/fake/FakeUpdater.h"
#include "tests/account/AccountTestServer.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "ui/main/MainViewWidget.h"

namespace drav::test {

// The main view in the main window. Not findChild: our widgets have no meta-object of their own,
// so it takes the first widget of any kind.
inline MainViewWidget* mainViewOf(QWidget& window) {
    for (auto* widget : window.findChildren<QWidget*>())
        if (auto* view = dynamic_cast<MainViewWidget*>(widget)) return view;
    return nullptr;
}

// The delegate on the fake platform, offscreen, with the web and speech hosts on loopback.
class AppDelegateFixture : public testing::Test {
protected:
    ~AppDelegateFixture() override {
        delegate.reset();
        AnalyticsService::resetShared();
    }

    std::shared_ptr<AppDelegate> makeDelegate(BundleInfo bundle = {"1.4.0", "140"}) {
        AppDelegate::Shell shell{
            [this] { return statusItem; },
            menus,
            [this] { return updater; },
            [this] { ++quits; },
        };
        return std::make_shared<AppDelegate>(std::move(bundle), std::move(shell));
    }

    void launch(BundleInfo bundle = {"1.4.0", "140"}) {
        delegate = makeDelegate(std::move(bundle));
        delegate->applicationDidFinishLaunching();
        fake.queue().runUntilIdle();
    }

    // The analytics events of that name the web host received, waiting for `count` of them.
    std::vector<platform::json::Value> events(const std::string& name, std::size_t count = 0) {
        if (count) server.waitForRequests("/api/analytics/event", count);
        std::vector<platform::json::Value> found;
        for (const auto& request : server.received("/api/analytics/event")) {
            auto body = platform::json::Value::parse(request.body, nullptr, false);
            if (body.is_object() && body.value("event", "") == name) found.push_back(body);
        }
        return found;
    }

    QtApplicationScope app;
    platform::FakePlatform fake;
    AccountTestServer server;
    ScopedEnvironment speechHost{"DRAV_SPEECH_HOST", server.origin()};
    ScopedEnvironment openRouterHost{"DRAV_OPENROUTER_HOST", server.origin()};
    std::shared_ptr<platform::FakeStatusItem> statusItem =
        std::make_shared<platform::FakeStatusItem>();
    std::shared_ptr<platform::FakeMenuPresenter> menus =
        std::make_shared<platform::FakeMenuPresenter>();
    std::shared_ptr<platform::FakeUpdater> updater = std::make_shared<platform::FakeUpdater>();
    int quits = 0;
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace drav::test
