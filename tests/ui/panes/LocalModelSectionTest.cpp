/*
 * Drives the local model section through download, check, failure, retry, cancel, delete and
 * sign-out. A ModelHost serves the bytes, a ModelDownloader moves through its states as the fake
 * platform's queue is run, and LocalModelSection turns sign-in, that state and the file on disk
 * into one LocalModelBody. The tests press buttons and read labels by object name, so those names
 * must stay in step with the section. A download needs host.serve() before the press, and a change
 * of account needs the queue run before its effect is looked at.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <fstream>

#include "PaneScreenshot.h"
#include "account/AccountStore.h"
#include "base/Sha256.h"
#include "core/AppState.h"
#include "platform/fake/FakePlatform.h"
#include "speech/LocalWhisperEngineCache.h"
#include "speech/ModelDownloader.h"
#include "speech/WhisperLibrary.h"
#include "tests/speech/FakeWhisperLibrary.h"
#include "tests/support/ModelHost.h"
#include "ui/panes/LocalModelSection.h"
#include "hud/Theme.h"

namespace drav {
namespace {

using State = ModelDownloadState;
using Body = LocalModelBody;
constexpr auto turbo = WhisperModel::largeV3TurboQ5;

// Describes every model by the size and SHA-256 of body. The downloader and the engine cache get
// facts made from the same body, so they agree on what a good file is. The lambda keeps its own
// copy, since it outlives the argument.
WhisperModelCatalog catalogFor(const std::string& body) {
    return [body](WhisperModel) {
        return WhisperModelFacts{static_cast<std::int64_t>(body.size()),
                                 platform::Sha256::hexOf(body)};
    };
}

// Sign-in is looked at before anything else, then the downloader's state; the file counts only
// while that state is idle. So failed stays failed with a file present, and completed holds
// without one.
TEST(LocalModelBody, TheDownloaderDecidesFirstAndAFileOnDiskMakesIdleReady) {
    const struct {
        bool signedIn;
        State state;
        bool exists;
        Body body;
    } cases[] = {
        {false, State::completed(), true, Body::signedOut},
        {false, State::downloading(0.5), false, Body::signedOut},
        {true, State::idle(), true, Body::completed},
        {true, State::idle(), false, Body::idle},
        {true, State::downloading(0.1), true, Body::downloading},
        {true, State::verifying(), false, Body::verifying},
        {true, State::completed(), false, Body::completed},
        {true, State::failed("x"), true, Body::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.body));
        EXPECT_EQ(localModelBody(c.signedIn, c.state, c.exists), c.body);
    }
    EXPECT_EQ(downloadPercentText(0), "0%");
    EXPECT_EQ(downloadPercentText(0.5), "50%");
    // Percentages are cut, not rounded, so 0.999 does not yet read as 100%.
    EXPECT_EQ(downloadPercentText(0.999), "99%");
    EXPECT_EQ(downloadPercentText(1.0), "100%");
}

// Starts signed in but without a section: a test calls build() itself, after putting in place what
// the section should find. Member order matters: body comes before the downloader made from it,
// and section comes last so that it is destroyed before the downloader, cache and appState it was
// given.
class LocalModelSectionTest : public testing::Test {
protected:
    LocalModelSectionTest() {
        cache.setCatalog(catalogFor(body));
        appState.account()->signIn("token", TessikAPI::UserDTO{.id = 1, .phone = "+79990000000"});
    }

    void build() {
        section = std::make_unique<LocalModelSection>(appState, &downloader, &cache);
        section->setAutoFillBackground(true);
        QPalette palette = section->palette();
        palette.setColor(QPalette::Window, themeBackground());
        section->setPalette(palette);
        section->setFixedWidth(640);
        section->show();
    }
    // Runs the queue until the download ends either way, so the caller still has to check which
    // way it was. A stalled download reaches neither end and needs a condition of its own.
    bool settle() {
        return platform.queue().runUntil([&] {
            const auto kind = downloader.state.get().kind;
            return kind == State::Kind::completed || kind == State::Kind::failed;
        });
    }
    // A missing label reads as an empty string, the same as a label without text.
    QString label(const char* name) {
        auto* found = section->findChild<QLabel*>(name);
        return found ? found->text() : QString();
    }
    bool shows(const QString& text) {
        // Visibility is judged relative to the section, so a label in a hidden part does not count
        // although findChildren returns it.
        for (auto* l : section->findChildren<QLabel*>())
            if (l->text() == text && l->isVisibleTo(section.get())) return true;
        return false;
    }
    // When the button is missing, ASSERT_NE leaves only this helper; the calling test goes on.
    void press(const char* name) {
        auto* button = section->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    void writeModelFile(const std::string& content) {
        // The temporary stream is closed at the end of the statement, so the whole file is written
        // before the caller goes on.
        std::ofstream(ModelDownloader::modelFileURL(turbo), std::ios::binary) << content;
    }

    // Before the platform, so the client's kept connections are closed when the server stops.
    test::ModelHost host;
    platform::FakePlatform platform;
    // Opens like a ggml file, so the engine cache loads it.
    std::string body = "lmgg" + std::string(300000, 'm');
    ModelDownloader downloader{catalogFor(body)};
    LocalWhisperEngineCache cache{std::make_shared<test::FakeWhisperLibrary>()};
    AppState appState;
    std::unique_ptr<LocalModelSection> section;
};

TEST_F(LocalModelSectionTest,
       ADownloadShowsPercentThenTheCheckThenTheSizeAndADeleteGoesIdleMended) {
    build();
    EXPECT_EQ(section->body(), Body::idle);
    host.serve({body, 200, true});
    std::vector<QString> percents;
    bool sawCheck = false;
    // The section has been listening since build(), before this watch is added. The labels are
    // read inside the notification, which checks that they are right at each step and not only at
    // the end.
    auto watch = downloader.state.changed.connect([&](const State& state) {
        if (state.kind == State::Kind::downloading) percents.push_back(label("percent"));
        if (state.kind == State::Kind::verifying) sawCheck = shows("Проверяем целостность файла…");
    });
    press("downloadButton");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), "0%");
    EXPECT_TRUE(sawCheck);
    EXPECT_EQ(section->body(), Body::completed);
    EXPECT_EQ(label("sizeCaption"), "Готово · занимает 0.3 MB");
    EXPECT_EQ(section->modelSize(), static_cast<std::int64_t>(body.size()));

    // Loads the model, so that the delete has an engine to drop as well as a file to remove.
    cache.engine(turbo, {});
    ASSERT_EQ(cache.loadedModel(), turbo);
    press("deleteButton");
    EXPECT_EQ(section->body(), Body::idle);
    EXPECT_EQ(downloader.state.get(), State::idle());
    EXPECT_FALSE(cache.loadedModel());
    EXPECT_FALSE(std::filesystem::exists(ModelDownloader::modelFileURL(turbo)));
}

TEST_F(LocalModelSectionTest, AStalledDownloadShowsHowFarItGotAndCancelGoesBackToIdle) {
    build();
    // The host sends the first half of the file, then nothing.
    host.serve({body, 200, false, true});
    press("downloadButton");
    ASSERT_EQ(section->body(), Body::downloading);
    // settle() cannot succeed here, as the state stays at downloading. Half of the 300,004 bytes
    // is 150,002, exactly 0.5, hence 50%.
    ASSERT_TRUE(platform.queue().runUntil([&] { return label("percent") == "50%"; }))
        << label("percent").toStdString();
    auto* bar = section->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    press("cancelButton");
    EXPECT_EQ(downloader.state.get(), State::idle());
    EXPECT_EQ(section->body(), Body::idle);
}

TEST_F(LocalModelSectionTest, TheCheckSpinnerTurnsWhileShownAndStopsWhenHidden) {
    build();
    // The queue is drained first and the state below is set by hand, without a download, so a task
    // pending later can only come from the spinner.
    platform.queue().runUntilIdle();
    ASSERT_FALSE(platform.queue().hasPendingTasks());
    downloader.state.set(State::verifying());
    auto* spinner = section->findChild<QWidget*>("verifyingSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    const QImage before = spinner->grab().toImage();
    platform.queue().advance(0.1);
    EXPECT_NE(spinner->grab().toImage(), before);
    // A hidden section must leave no task behind, and showing it again has to restart the turning.
    // Leaving the verifying state stops it too.
    section->hide();
    EXPECT_FALSE(platform.queue().hasPendingTasks());
    section->show();
    EXPECT_TRUE(platform.queue().hasPendingTasks());
    downloader.state.set(State::failed("x"));
    EXPECT_FALSE(platform.queue().hasPendingTasks());
}

TEST_F(LocalModelSectionTest, AFailedDownloadShowsTheReasonAndRetryCompletes) {
    build();
    // This answer has an error status and neither the size nor the hash of body.
    host.serve({"gone", 410});
    press("downloadButton");
    ASSERT_TRUE(settle());
    EXPECT_EQ(section->body(), Body::failed);
    EXPECT_EQ(label("failureReason"), "Ошибка скачивания: Файл повреждён при загрузке. Попробуй ещё раз.");
    // The good file has to be in place before the press that starts the new download. settle()
    // relies on that press leaving the failed state at once; otherwise it would stop on the old
    // failure.
    host.serve({body});
    press("retryButton");
    ASSERT_TRUE(settle());
    EXPECT_EQ(section->body(), Body::completed);
}

TEST_F(LocalModelSectionTest, SignedOutShowsOnlyTheNoticeAndAFileFoundAtStartIsReady) {
    // Written before build() while the downloader is idle, so the file alone makes the section
    // ready.
    writeModelFile(body);
    build();
    EXPECT_EQ(section->body(), Body::completed);
    EXPECT_EQ(label("sizeCaption"), "Готово · занимает 0.3 MB");
    // Whether whisper.cpp is present depends on the build, so either outcome passes as long as the
    // notice agrees with it.
    EXPECT_EQ(shows("В этой сборке нет whisper.cpp — локальная модель не заработает."),
              installedWhisperLibrary() == nullptr);

    appState.account()->logout();
    platform.queue().runUntilIdle();
    EXPECT_EQ(section->body(), Body::signedOut);
    EXPECT_TRUE(shows("Войди в аккаунт чтобы получить доступ к локальной модели."));
    // findChild also finds hidden widgets, so null means that the button is gone and not just out
    // of sight.
    EXPECT_EQ(section->findChild<QAbstractButton*>("deleteButton"), nullptr);
}

TEST_F(LocalModelSectionTest, ScreenshotsOfEveryBody) {
    build();
    const std::pair<State, const char*> states[] = {
        {State::idle(), "local-model-idle"},
        {State::downloading(0.426), "local-model-downloading"},
        {State::verifying(), "local-model-verifying"},
        {State::completed(), "local-model-completed"},
        {State::failed("Не удалось сохранить файл: на диске не осталось места, а это длинная "
                       "причина, которая должна переноситься на несколько строк без обрезки"),
         "local-model-failed"},
    };
    // States are set directly, so no server answer is needed. Only the saving is checked, not the
    // picture.
    for (const auto& [state, name] : states) {
        downloader.state.set(state);
        EXPECT_TRUE(test::savePaneScreenshot(*section, name));
    }
    appState.account()->logout();
    platform.queue().runUntilIdle();
    EXPECT_TRUE(test::savePaneScreenshot(*section, "local-model-signed-out"));
}

}  // namespace
}  // namespace drav
