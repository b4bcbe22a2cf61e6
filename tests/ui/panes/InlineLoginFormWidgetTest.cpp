/*
 * Drives the sign-in form with key presses and mouse clicks against a test server and a fake
 * platform. A test sets the server's reply first, then clicks, and waitUntilLoaded() runs the
 * platform queue until the form has the answer. The form sits in a host widget, which the tests
 * hide and show because polling and the badge's animation depend on being on screen. Widgets are
 * found by object name, so renaming one in the form breaks the tests that look for it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "hud/AnimatedPaw.h"
#include "hud/Theme.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"
#include "ui/panes/InlineLoginFormWidget.h"
#include "ui/panes/LoginFormPieces.h"

namespace drav {
namespace {

namespace json = platform::json;
using loginPieces::CapsuleButton;
using loginPieces::YandexTile;
using test::AccountTestServer;
using Phase = InlineLoginForm::Phase;

constexpr const char* requestCodePath = "/api/auth/request-code";
constexpr const char* checkPath = "/api/auth/check-activation";
constexpr const char* verifyPath = "/api/auth/verify";

// One QApplication for the binary, ended before exit: Qt's own globals are gone by the time
// function statics are destroyed.
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Lets the tests run without a display, unless the environment already names a platform.
        // It has to come before QApplication, which picks its platform plugin when constructed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members declared before app_.
    int argc_ = 1;
    // Thirteen characters and the closing zero make 14. A writable array, because argv takes
    // non-const pointers.
    char name_[14] = "test_ui_panes";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registers the environment before main() runs the tests. GoogleTest takes ownership of it and
// deletes it, so nothing here may do so.
[[maybe_unused]] testing::Environment* const applicationEnvironment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// extra goes in straight after the link's closing quote, so it must be empty or start with a
// comma, as in ,"status":"code_sent". Neither argument is escaped.
std::string requestCodeReply(const std::string& link, const std::string& extra = "") {
    return R"({"ok":true,"phone":"+79991234567","bot_username":"dravik_bot","bot_link":")" + link +
           "\"" + extra + "}";
}

class InlineLoginFormWidgetTest : public testing::Test {
protected:
    InlineLoginFormWidgetTest() {
        // The analytics service is shared by the whole binary, so the destructor resets it, or the
        // next test would find this test's account.
        AnalyticsService::shared().setAccount(store);
        host = std::make_unique<QWidget>();
        host->setAutoFillBackground(true);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, themeBackground());
        host->setPalette(palette);
        host->setFixedWidth(560);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(20, 20, 20, 20);
        // No owner is needed here: adding it to the layout makes it a child of host, which deletes
        // it.
        widget = new InlineLoginFormWidget(store);
        layout->addWidget(widget);
        layout->addStretch(1);
    }
    ~InlineLoginFormWidgetTest() override {
        // The widget goes first, while the store, server and platform it uses are still alive.
        host.reset();
        AnalyticsService::resetShared();
    }

    void show() {
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    template <class T>
    T* child(const char* name) {
        // A missing child is reported by name, but the null pointer is still returned, and a
        // caller that uses it will crash after the message.
        T* found = widget->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    InlineLoginForm& form() { return widget->form(); }

    void waitUntilLoaded() {
        // The form can stop loading before the widgets have caught up, so Qt's own events are
        // processed afterwards.
        ASSERT_TRUE(platform.queue().runUntil([&] { return !form().loading(); }));
        QApplication::processEvents();
    }

    // Types the number and presses "Получить код"; returns once the reply is shown.
    void requestCode(const std::string& reply) {
        // Set before the click, so the reply is in place when the request arrives. The digits are
        // typed after whatever the field holds, so a second call needs the field cleared first.
        server.setReply(requestCodePath, {200, reply});
        QTest::keyClicks(child<QLineEdit>("phoneField"), "89991234567");
        QTest::mouseClick(child<CapsuleButton>("getCodeButton"), Qt::LeftButton);
        waitUntilLoaded();
    }

    void screenshot(const QString& name) {
        // Each nested layout asks its parent on a later turn.
        for (int level = 0; level < 6; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Wrapped texts make the height depend on the width.
        host->resize(host->width(), host->hasHeightForWidth() ? host->heightForWidth(host->width())
                                                              : host->sizeHint().height());
        QApplication::processEvents();
        const QString dir = DRAV_SCREENSHOT_DIR;
        QDir().mkpath(dir);
        ASSERT_TRUE(host->grab().save(dir + "/" + name + ".png")) << name.toStdString();
    }

    // Members are destroyed from the last to the first, so the store goes before the server and
    // the platform.
    platform::FakePlatform platform;
    AccountTestServer server;
    std::shared_ptr<AccountStore> store = std::make_shared<AccountStore>();
    std::unique_ptr<QWidget> host;
    InlineLoginFormWidget* widget = nullptr;
};

TEST_F(InlineLoginFormWidgetTest, TypingANumberShowsItMaskedAndReturnInTheFieldDoesNothing) {
    show();
    auto* field = child<QLineEdit>("phoneField");
    auto* button = child<CapsuleButton>("getCodeButton");
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClicks(field, "89991234567");
    // The leading 8 becomes +7 and the other ten digits fill the mask.
    EXPECT_EQ(field->text(), "+7 (999) 123-45-67");
    EXPECT_EQ(form().phone(), "+7 (999) 123-45-67");
    EXPECT_TRUE(button->isEnabled());

    QTest::keyClick(field, Qt::Key_Return);
    // Gives a wrongly started request the chance to go out before the log is checked.
    platform.queue().runUntilIdle();
    EXPECT_FALSE(form().loading());
    EXPECT_TRUE(server.received(requestCodePath).empty());

    // Deleting the closing bracket puts it back; deleting a digit shortens the number.
    field->setCursorPosition(8);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "+7 (999) 123-45-67");
    field->end(false);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "+7 (999) 123-45-6");
}

TEST_F(InlineLoginFormWidgetTest, ReturnVerifiesOnlyWhileVerifyIsEnabled) {
    show();
    // The code_sent status takes the form straight to the code field. Without it the form asks for
    // the bot first.
    requestCode(requestCodeReply("https://t.me/dravik_bot", R"(,"status":"code_sent")"));
    ASSERT_EQ(form().phase(), Phase::enterCode);
    auto* code = child<QLineEdit>("codeField");
    ASSERT_TRUE(code->isVisible());
    server.setReply(verifyPath, {200, R"({"access_token":"t","user":)" +
                                          std::string(AccountTestServer::userJson) + "}"});

    // Three digits are too few: the button stays disabled and Return has to respect that. The
    // fourth digit enables it.
    QTest::keyClicks(code, "123");
    QTest::keyClick(code, Qt::Key_Return);
    EXPECT_FALSE(form().loading());
    EXPECT_FALSE(child<CapsuleButton>("verifyButton")->isEnabled());

    QTest::keyClicks(code, "4");
    EXPECT_TRUE(child<CapsuleButton>("verifyButton")->isEnabled());
    // The keypad's Enter is a separate key in Qt from Return, so it is tried here as well.
    QTest::keyClick(code, Qt::Key_Enter);
    EXPECT_TRUE(form().loading());
    waitUntilLoaded();
    // Exactly one request, so the Return after three digits sent none.
    ASSERT_EQ(server.received(verifyPath).size(), 1u);
    EXPECT_EQ(json::parse(server.received(verifyPath)[0].body)["code"], "1234");
    EXPECT_TRUE(store->isSignedIn());
}

TEST_F(InlineLoginFormWidgetTest, TheBotBlockPollsOnlyWhileItIsOnScreen) {
    show();
    server.setReply(checkPath, {200, R"({"activated":false,"code_ready":false})"});
    requestCode(requestCodeReply("https://t.me/dravik_bot"));
    ASSERT_EQ(form().phase(), Phase::needBotActivation);
    EXPECT_TRUE(child<QWidget>("botPage")->isVisible());
    EXPECT_TRUE(form().isPolling());

    platform.queue().advance(2);
    ASSERT_TRUE(server.waitForRequests(checkPath, 1));
    // Waits until the first answer has been handled and the next poll is queued, so that hiding
    // has something to cancel.
    ASSERT_TRUE(platform.queue().runUntil([&] { return platform.queue().hasPendingTasks(); }));

    host->hide();  // the window closes
    EXPECT_FALSE(form().isPolling());
    // Ten seconds would hold several polls at the 2 s pace of the first one, so an unchanged count
    // means polling has stopped.
    platform.queue().advance(10);
    EXPECT_EQ(server.received(checkPath).size(), 1u);

    host->show();  // shown again: a fresh poll
    EXPECT_TRUE(form().isPolling());
    // Leaving the bot page stops polling just as hiding does. The fresh poll has not reached its
    // first request yet, so the count stays at 1.
    QTest::mouseClick(child<QWidget>("changeNumberButton"), Qt::LeftButton);
    EXPECT_EQ(form().phase(), Phase::enterPhone);
    EXPECT_FALSE(form().isPolling());
    platform.queue().advance(10);
    EXPECT_EQ(server.received(checkPath).size(), 1u);
}

TEST_F(InlineLoginFormWidgetTest, TheBotLinkShowsAndOpensOnlyForWebAndTelegramLinks) {
    show();
    // The reply is accepted and the bot page shown, but a file link is neither a web nor a
    // Telegram link, so the button stays hidden.
    requestCode(requestCodeReply("file:///etc/passwd"));
    auto* link = child<CapsuleButton>("botLinkButton");
    EXPECT_FALSE(link->isVisible());
    screenshot("bot-activation-without-link");

    QTest::mouseClick(child<QWidget>("changeNumberButton"), Qt::LeftButton);
    // The number is still in the field after going back, and requestCode() would type after it.
    child<QLineEdit>("phoneField")->clear();
    requestCode(requestCodeReply("https://t.me/dravik_bot?start=x", R"(,"dev_code":"4321")"));
    // The pointer found earlier is still good: the button is hidden and shown, not built again.
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(child<QLineEdit>("codeField")->text(), "4321") << "the code the server sent along";
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(platform.workspace().openedURLs(),
              std::vector<std::string>{"https://t.me/dravik_bot?start=x"});
    screenshot("bot-activation-with-link");
}

TEST_F(InlineLoginFormWidgetTest, TheHeaderBadgeIsThePawThatMovesWhileOnScreen) {
    show();
    // Not a QObject of its own kind: found by its C++ type.
    AnimatedPaw* paw = nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>())
        if (!paw) paw = dynamic_cast<AnimatedPaw*>(child);
    ASSERT_NE(paw, nullptr);
    EXPECT_EQ(paw->size(), QSize(103, 103)) << "a 64 badge in its glow";
    // The badge is moving when any timer among its children is active.
    auto animating = [&] {
        const auto timers = paw->findChildren<QTimer*>();
        return std::any_of(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); });
    };
    EXPECT_TRUE(animating());
    host->hide();
    EXPECT_FALSE(animating()) << "no frames while hidden";
}

TEST_F(InlineLoginFormWidgetTest, ScreenshotsOfEveryState) {
    show();
    screenshot("phone-empty");

    auto* field = child<QLineEdit>("phoneField");
    QTest::keyClicks(field, "89991234567");
    screenshot("phone-typed");

    server.setReply(requestCodePath, {500, "Внутренняя ошибка"});
    QTest::mouseClick(child<CapsuleButton>("getCodeButton"), Qt::LeftButton);
    // Checked before the queue runs, while the request is still open. The other way to sign in is
    // disabled for that time.
    EXPECT_TRUE(child<CapsuleButton>("getCodeButton")->isLoading());
    EXPECT_FALSE(child<YandexTile>("yandexTile")->isEnabled());
    screenshot("phone-loading");
    waitUntilLoaded();
    EXPECT_TRUE(child<QWidget>("errorLine")->isVisible());
    EXPECT_EQ(child<QLabel>("errorText")->text(), "Сервер вернул 500: Внутренняя ошибка");
    screenshot("phone-error");

    QTest::mouseClick(child<YandexTile>("yandexTile"), Qt::LeftButton);
    EXPECT_TRUE(child<YandexTile>("yandexTile")->inFlight());
    EXPECT_FALSE(child<QWidget>("errorLine")->isVisible()) << "a new attempt clears the line";
    screenshot("yandex-in-flight");
    // Ends the browser sign-in as if the user had cancelled it. The exception is handled on the
    // queue, hence the wait before the next attempt.
    platform.webAuthSessions().fail(std::make_exception_ptr(
        platform::WebAuthSessionError(platform::WebAuthSessionError::Code::canceledLogin)));
    ASSERT_TRUE(platform.queue().runUntil([&] { return !form().yandexInFlight(); }));

    server.setReply(requestCodePath,
                    {200, requestCodeReply("https://t.me/dravik_bot", R"(,"status":"code_sent")")});
    // The number typed at the start is still there after the error and the cancelled sign-in, so
    // one click is enough.
    QTest::mouseClick(child<CapsuleButton>("getCodeButton"), Qt::LeftButton);
    waitUntilLoaded();
    screenshot("code-empty");
    QTest::keyClicks(child<QLineEdit>("codeField"), "123456");
    screenshot("code-typed");

    // A refused code keeps the user on the code page, and the last screenshot shows the error
    // there.
    server.setReply(verifyPath, {400, "Неверный код"});
    QTest::mouseClick(child<CapsuleButton>("verifyButton"), Qt::LeftButton);
    EXPECT_TRUE(child<CapsuleButton>("verifyButton")->isLoading());
    screenshot("code-loading");
    waitUntilLoaded();
    screenshot("code-error");
}

}  // namespace
}  // namespace drav
