/*
 * Checks which speech pipeline and which cloud mode RecordingCoordinator::buildPipeline picks from
 * the stored settings and the account. The tests change settings, build, then cast the result to a
 * concrete pipeline type to read its models and prompts; refused builds are told apart by error
 * code. The last test instead runs a whole dictation against a loopback server and looks at the
 * classification request that follows it.
 */
#include <gtest/gtest.h>

#include "account/AccountStore.h"
#include "core/DictationRules.h"
#include "core/DravikError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/LocalWhisperPipeline.h"
#include "speech/SinglePassPipeline.h"
#include "speech/TwoStagePipeline.h"
#include "tests/core/DictationFixture.h"

namespace drav::test {
namespace {

using ModeKind = OpenRouterService::Mode::Kind;
using PipelineSetup = RecordingCoordinator::PipelineSetup;

const std::string cleanup(dictation::cleanupPrompt);

class PipelineConstruction : public DictationTest {
protected:
    // With no override, buildPipeline works from the settings. DictationTest::SetUp is not called
    // from here, so the coordinator must already exist when this runs.
    void SetUp() override { coordinator->pipelineBuilderOverride = nullptr; }

    void signIn() { app->account()->signIn("tok", TessikAPI::UserDTO{7, "+70000000000", 1, 1}); }
    // Gives 0 when the build succeeds and drops the built pipeline. Exceptions other than
    // DravikError escape and fail the test.
    int errorCode() {
        try {
            coordinator->buildPipeline();
        } catch (const DravikError& error) {
            return error.code;
        }
        return 0;
    }
    // Null when the pipeline is of another type, hence the ASSERT_TRUE before its fields are read.
    // The pointer is borrowed: setup must outlive it.
    static const SinglePassPipeline* single(const PipelineSetup& setup) {
        return dynamic_cast<const SinglePassPipeline*>(setup.pipeline.get());
    }
};

TEST_F(PipelineConstruction, LocalPresetNeedsOnlyTheModelFile) {
    auto& settings = *app->settings();
    settings.setPreset(PipelinePreset::local);
    settings.setCustomModelId("openai/gpt-4o-audio");
    // The local preset wins over the custom model id, so the build fails for lack of the model
    // file instead of going to the cloud.
    EXPECT_EQ(errorCode(), -101);

    // The build accepts this text as a model, so it depends on the file being there under this
    // name, not on its contents.
    platform::writeFileAtomically(fp.paths().modelsDirectory() / "ggml-large-v3-turbo-q5_0.bin",
                                  "not really a model");
    settings.setUseEmbeddedKey(true);  // no account either: nothing of it is needed
    const auto setup = coordinator->buildPipeline();
    const auto* local = dynamic_cast<const LocalWhisperPipeline*>(setup.pipeline.get());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->model, WhisperModel::largeV3TurboQ5);
    EXPECT_FALSE(setup.cloudMode) << "a local run is never classified";
}

TEST_F(PipelineConstruction, OwnKeyBuildsDirectClientsForEveryPreset) {
    auto& settings = *app->settings();
    settings.setApiKey(" sk-own ");
    settings.setPreset(PipelinePreset::precise);
    auto setup = coordinator->buildPipeline();
    ASSERT_TRUE(setup.cloudMode);
    EXPECT_EQ(setup.cloudMode->kind, ModeKind::direct);
    EXPECT_EQ(setup.cloudMode->credential, " sk-own ") << "the key as stored";
    ASSERT_TRUE(single(setup));
    EXPECT_EQ(single(setup)->model, "preset:precise-audio");
    EXPECT_EQ(single(setup)->systemPrompt, cleanup);

    // The next dictation takes the new preset; nothing of the first build is reused.
    settings.setPreset(PipelinePreset::cheap);
    const auto cheap = coordinator->buildPipeline();
    const auto* twoStage = dynamic_cast<const TwoStagePipeline*>(cheap.pipeline.get());
    ASSERT_TRUE(twoStage);
    EXPECT_EQ(twoStage->sttModel, "preset:cheap-audio");
    EXPECT_EQ(twoStage->cleanupModel, "preset:cheap-cleanup");
    EXPECT_EQ(twoStage->sttPrompt, std::string(dictation::verbatimPrompt));
    // The first setup is still held here, so the two services cannot merely share a reused
    // address.
    EXPECT_NE(twoStage->service, single(setup)->service);

    // A custom model replaces every cloud preset with one pass; white space around it goes.
    settings.setCustomModelId("  openai/gpt-4o-audio\n");
    const auto custom = coordinator->buildPipeline();
    ASSERT_TRUE(single(custom));
    EXPECT_EQ(single(custom)->model, "openai/gpt-4o-audio");
    EXPECT_EQ(single(custom)->systemPrompt, cleanup);
    // Trimmed to nothing, the id counts as unset, and the cheap preset chosen above is back with
    // its two stages.
    settings.setCustomModelId(" \n ");
    EXPECT_TRUE(dynamic_cast<const TwoStagePipeline*>(coordinator->buildPipeline().pipeline.get()));
}

TEST_F(PipelineConstruction, TheBackendNeedsASignedInAccountAndIgnoresCustomModels) {
    auto& settings = *app->settings();
    settings.setUseEmbeddedKey(true);
    settings.setCustomModelId("openai/gpt-4o-audio");
    EXPECT_EQ(errorCode(), 4);
    signIn();
    const auto setup = coordinator->buildPipeline();
    ASSERT_TRUE(setup.cloudMode);
    EXPECT_EQ(setup.cloudMode->kind, ModeKind::proxy);
    EXPECT_EQ(setup.cloudMode->credential, "tok");
    ASSERT_TRUE(single(setup));
    // The custom id set above has no effect in proxy mode; the model still comes from a preset.
    EXPECT_EQ(single(setup)->model, "preset:fast-audio");

    // Mended: a key of line breaks is no key, as the chat client would send it.
    settings.setUseEmbeddedKey(false);
    settings.setApiKey("\n\n");
    EXPECT_EQ(coordinator->buildPipeline().cloudMode->kind, ModeKind::proxy);
    EXPECT_TRUE(coordinator->usesBackend());
}

// Mended: the launch refresh may have failed offline; asking again now lets the next dictation
// work once the network is back.
TEST_F(PipelineConstruction, ATokenWithoutItsUserFailsAndStartsARefresh) {
    app->settings()->setUseEmbeddedKey(true);
    app->account()->setAccessToken("tok");
    // The failing build is also what starts the refresh, so this call has to come before the wait
    // below.
    EXPECT_EQ(errorCode(), 4);
    ASSERT_TRUE(fp.queue().runUntil([&] { return app->account()->isSignedIn(); }));
    EXPECT_EQ(web.meRequests(), 1);
    EXPECT_EQ(coordinator->buildPipeline().cloudMode->kind, ModeKind::proxy);
}

TEST_F(PipelineConstruction, ACloudDictationIsClassifiedWithTheSameCredential) {
    LoopbackServer openRouter([](httplib::Server& s) {
        s.Post("/api/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"choices":[{"message":{"role":"assistant","content":"ideas"}}]})",
                            "application/json");
        });
    });
    ScopedEnvironment host("DRAV_OPENROUTER_HOST", openRouter.origin());
    const std::string text = "Надо бы придумать новое название для нашего маленького проекта";
    // Speech recognition is scripted and sends nothing, which leaves the classification as the one
    // request the server sees.
    pipeline->behaviour = [&](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{text, std::nullopt};
    };
    coordinator->pipelineBuilderOverride = [this] { return PipelineSetup{pipeline, cloudMode}; };
    hold(3, -10);
    settle();
    // The category arrives after the entry is stored, so settling the dictation is not enough to
    // wait for.
    ASSERT_TRUE(fp.queue().runUntil([&] { return entries().at(0).category.has_value(); }));
    EXPECT_EQ(entries().at(0).category, TextCategory::ideas);
    const auto requests = openRouter.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-own");
    // The JSON body writes the slash as \/, so a search for the plain model name would find
    // nothing.
    EXPECT_NE(requests[0].body.find("google\\/gemini-2.5-flash-lite"), std::string::npos);
}

}  // namespace
}  // namespace drav::test
