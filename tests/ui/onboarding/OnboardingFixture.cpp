/*
 * Hosts the onboarding UI tests: one QApplication spans the whole run, while each test gets its
 * own AppState. The constructor points the shared analytics service at that state's account, and
 * the destructor resets it. In between, tests alternate the fake platform's queue with Qt's event
 * loop.
 */
#include "tests/ui/onboarding/OnboardingFixture.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include "account/AnalyticsService.h"

namespace drav::test {

namespace json = platform::json;

namespace {

// One QApplication for the binary, ended before exit.
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps references to argc and argv, so they are members declared before app_ and
    // outlive it.
    int argc_ = 1;
    char name_[19] = "test_ui_onboarding";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// GoogleTest takes ownership; registering during static initialization puts this ahead of
// RUN_ALL_TESTS.
[[maybe_unused]] testing::Environment* const applicationEnvironment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

}  // namespace

OnboardingFixture::OnboardingFixture() : appState(std::make_shared<AppState>()) {
    AnalyticsService::shared().setAccount(appState->account());
}

OnboardingFixture::~OnboardingFixture() {
    // Runs before the members are destroyed, so appState still exists during the reset.
    AnalyticsService::resetShared();
}

void OnboardingFixture::settle() {
    // Repeats because Qt handlers may queue platform work, and the reverse.
    for (int round = 0; round < 3; ++round) {
        platform.queue().runUntilIdle();
        QApplication::processEvents();
    }
}

void OnboardingFixture::advance(double seconds) {
    constexpr double frame = 1.0 / 60;
    // The last step is shortened: 0.04 s runs as 1/60, 1/60 and about 0.0067. The 1e-9 keeps
    // rounding error from adding a sliver step.
    for (double done = 0; done + 1e-9 < seconds; done += frame) {
        platform.queue().advance(std::min(frame, seconds - done));
        QApplication::processEvents();
    }
}

std::vector<json::Value> OnboardingFixture::waitForEvents(std::size_t count) {
    // A timeout fails the test but still returns the events received, so check the size before
    // indexing.
    EXPECT_TRUE(server.waitForRequests(eventPath, count)) << "waiting for " << count;
    return server.events();
}

std::string OnboardingFixture::propertiesOf(const json::Value& event) {
    return event.contains("event_properties") ? json::encode(event["event_properties"]) : "{}";
}

void OnboardingFixture::screenshot(QWidget& widget, const QString& name) {
    QApplication::processEvents();
    const QString dir = DRAV_SCREENSHOT_DIR;
    QDir().mkpath(dir);
    ASSERT_TRUE(widget.grab().save(dir + "/" + name + ".png")) << name.toStdString();
}

}  // namespace drav::test
