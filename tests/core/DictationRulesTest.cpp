/*
 * Pins the plain decision functions behind a dictation without a coordinator, clock or network:
 * whether a recording is dropped, whether a transcript came too fast to be real, which credential
 * and models a cloud run gets, and when a tip may show again. Tables drive the drop and credential
 * rules, and a trace names the row that failed. The tests share no state and can run in any order.
 * User-facing texts are compared literally, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "core/DictationRules.h"
#include "core/DravikError.h"

namespace drav::dictation {
namespace {

// One recording and the verdict expected for it. The flags are checked one by one because several
// can hold at once, while the message is a single text picked from their combination.
struct DropCase {
    double seconds;
    float peakDb;
    bool isShort, quiet, suspicious;
    const char* message;  // null: kept
};

TEST(DropRules, BoundariesFromTheRecording) {
    // Rows sit on both sides of each limit: 1.19 s is short and 1.20 s is not; -45 dB is quiet and
    // -40 dB is not. Suspicious needs both under 3 s and below -20 dB, so 2.99 s at -20.01 dB is
    // dropped while 3.0 s at -25 dB is kept. At 1.0 s and -50 dB all three hold, and the
    // short-and-quiet text wins over the one about silence.
    const DropCase cases[] = {
        {1.19, -10, true, false, false, "Слишком коротко — подержи FN дольше"},
        {1.20, -10, false, false, false, nullptr},
        {2.0, -25, false, false, true, "Похоже на тишину — запись отброшена"},
        {2.0, -20, false, false, false, nullptr},
        {3.0, -25, false, false, false, nullptr},
        {2.99, -20.01f, false, false, true, "Похоже на тишину — запись отброшена"},
        {1.0, -50, true, true, true, "Слишком коротко и тихо — попробуй ещё раз"},
        {4.0, -45, false, true, false, "Слишком тихо — говори ближе к микрофону"},
        {4.0, -40, false, false, false, nullptr},
        {1.0, -160, true, true, true, "Слишком коротко и тихо — попробуй ещё раз"},
        {0.0, 0, true, false, false, "Слишком коротко — подержи FN дольше"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.peakDb << " dB");
        const auto verdict = judgeRecording(c.seconds, c.peakDb);
        EXPECT_EQ(verdict.isShort, c.isShort);
        EXPECT_EQ(verdict.quiet, c.quiet);
        EXPECT_EQ(verdict.suspicious, c.suspicious);
        EXPECT_EQ(verdict.dropped(), c.message != nullptr);
        // The text is asked for only when the recording is dropped; the table says nothing about
        // it for a kept one.
        if (c.message) {
            EXPECT_EQ(verdict.message(), c.message);
        }
    }
}

TEST(HallucinationFilter, CountsLetterAndDigitRunsAndFiltersAbove300WordsPerMinute) {
    // The text of twenty ends in a space, which must not count as one more word.
    std::string twenty, twentyOne;
    for (int i = 0; i < 20; ++i) twenty += "слово ";
    twentyOne = twenty + "ещё";
    EXPECT_EQ(countLetterAndDigitWords(twenty), 20u);
    EXPECT_EQ(countLetterAndDigitWords(twentyOne), 21u);
    // 20 words in 4 s are 20 * 60 / 4 = 300 a minute, the highest rate let through; one word more
    // gives 315, and the rate itself is returned.
    EXPECT_EQ(implausibleWordsPerMinute(20, 4), std::nullopt);  // exactly 300
    ASSERT_TRUE(implausibleWordsPerMinute(21, 4));
    EXPECT_DOUBLE_EQ(*implausibleWordsPerMinute(21, 4), 315);
    // Punctuation only has no words, so it is never filtered; neither is a zero duration.
    EXPECT_EQ(countLetterAndDigitWords("... !!! — ?"), 0u);
    EXPECT_EQ(implausibleWordsPerMinute(0, 0.1), std::nullopt);
    EXPECT_EQ(implausibleWordsPerMinute(50, 0), std::nullopt);
    // Hyphens and apostrophes split; digits count as words.
    EXPECT_EQ(countLetterAndDigitWords("кто-то it's 2026"), 5u);
}

TEST(DictationTexts, TimeoutAndRoundings) {
    EXPECT_EQ(timeoutMessage(25),
              "LLM не ответил за 25 сек. Жми «Повторить» в истории — отправим запись ещё раз.");
    // The seconds are cut, not rounded: 25.9 still reads 25.
    EXPECT_EQ(timeoutMessage(25.9),
              "LLM не ответил за 25 сек. Жми «Повторить» в истории — отправим запись ещё раз.");
    // The double nearest to 1.005 lies just below it, so times 100 it rounds to 100 and gives 1.0,
    // not 1.01. The expectation repeats the arithmetic for that reason.
    EXPECT_DOUBLE_EQ(roundedDurationSec(1.005), std::round(1.005 * 100) / 100);
    EXPECT_DOUBLE_EQ(roundedDurationSec(2.345678), 2.35);
    EXPECT_DOUBLE_EQ(roundedDurationSec(0.125), 0.13);  // halves away from zero
    // The level is rounded as a float and widened afterwards, so the expected value is the float
    // -12.3, which differs from the double -12.3 in its later digits.
    EXPECT_DOUBLE_EQ(roundedPeakDb(-12.34f), static_cast<double>(-12.3f));
    // Times 10 this is -0.5, which rounds away from zero to -1 and gives -0.1.
    EXPECT_DOUBLE_EQ(roundedPeakDb(-0.05f),
                     static_cast<double>(std::round(-0.05f * 10.0f) / 10.0f));
    // The prefix takes the first eight characters of the id and leaves the bracket open.
    EXPECT_EQ(retryLogPrefix("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "retry[E621E1F8");
    // The length stands in for the whole prompt: adding or dropping a character has to change the
    // number here.
    EXPECT_EQ(cleanupPrompt.size(), 402u);
    EXPECT_EQ(verbatimPrompt.size(), 273u);
}

// useEmbeddedKey, stored key, token, user record -> credential or error 4.
struct CredentialCase {
    const char* name;
    bool useEmbeddedKey;
    const char* apiKey;
    std::optional<std::string> token;
    // Whether a user record exists beside the token; a token alone still ends in error 4.
    bool signedIn;
    std::optional<CloudCredential> expected;  // none: error 4
};

TEST(PipelineDecision, CredentialDecisionTable) {
    using Kind = CloudCredential::Kind;
    // A stored key wins while useEmbeddedKey is off, even over a signed-in account. Otherwise the
    // account token is used, given a user record. A key made of blanks counts as none, yet a real
    // key is handed on with the blanks around it.
    const CredentialCase cases[] = {
        {"own key", false, "sk-1", std::nullopt, false, CloudCredential{Kind::ownKey, "sk-1"}},
        {"own key wins over a signed-in account", false, "sk-1", "tok", true,
         CloudCredential{Kind::ownKey, "sk-1"}},
        {"key with spaces around is passed as stored", false, "  sk-1 \t", std::nullopt, false,
         CloudCredential{Kind::ownKey, "  sk-1 \t"}},
        {"empty key, signed in", false, "", "tok", true,
         CloudCredential{Kind::accountToken, "tok"}},
        {"spaces and tabs only use the backend", false, " \t ", "tok", true,
         CloudCredential{Kind::accountToken, "tok"}},
        // Mended: the chat client trims line breaks too, so such a key is no key of the user's.
        {"line breaks only use the backend (mended)", false, "\n\r\n", "tok", true,
         CloudCredential{Kind::accountToken, "tok"}},
        {"embedded on ignores a stored key", true, "sk-1", "tok", true,
         CloudCredential{Kind::accountToken, "tok"}},
        {"embedded on, signed out", true, "sk-1", std::nullopt, false, std::nullopt},
        {"empty key, no token", false, "", std::nullopt, false, std::nullopt},
        {"token without a user record", false, "", "tok", false, std::nullopt},
        {"embedded on, token without a user record", true, "", "tok", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(resolveCloudCredential(c.useEmbeddedKey, c.apiKey, c.token, c.signedIn),
                      *c.expected);
        } else {
            // Catching by hand gives access to the code and text of the error. ADD_FAILURE keeps a
            // call that throws nothing from passing.
            try {
                resolveCloudCredential(c.useEmbeddedKey, c.apiKey, c.token, c.signedIn);
                ADD_FAILURE() << "no error";
            } catch (const DravikError& error) {
                EXPECT_EQ(error.code, 4);
                EXPECT_EQ(error.description(),
                          "Войди в аккаунт во вкладке «Аккаунт» — для пользования Tessik нужен "
                          "баланс.");
            }
        }
    }
}

TEST(PipelineDecision, PresetTableAndCustomModel) {
    using Kind = CloudPipelinePlan::Kind;
    const std::string cleanup(cleanupPrompt), verbatim(verbatimPrompt);
    // A single pass leaves the second model and the last prompt empty; the two-stage plan fills
    // both.
    EXPECT_EQ(planCloudPipeline(PipelinePreset::fast, std::nullopt),
              (CloudPipelinePlan{Kind::singlePass, "preset:fast-audio", "", cleanup, ""}));
    EXPECT_EQ(planCloudPipeline(PipelinePreset::cheap, std::nullopt),
              (CloudPipelinePlan{Kind::twoStage, "preset:cheap-audio", "preset:cheap-cleanup",
                                 cleanup, verbatim}));
    EXPECT_EQ(planCloudPipeline(PipelinePreset::precise, std::nullopt),
              (CloudPipelinePlan{Kind::singlePass, "preset:precise-audio", "", cleanup, ""}));
    // A custom model replaces the shape of the plan as well as its model: cheap, otherwise two
    // stages, becomes a single pass.
    for (const auto preset :
         {PipelinePreset::fast, PipelinePreset::cheap, PipelinePreset::precise}) {
        SCOPED_TRACE(std::string(rawValue(preset)));
        EXPECT_EQ(planCloudPipeline(preset, "openai/gpt-4o-audio"),
                  (CloudPipelinePlan{Kind::singlePass, "openai/gpt-4o-audio", "", cleanup, ""}));
    }
    EXPECT_EQ(planCloudPipeline(PipelinePreset::local, "openai/gpt-4o-audio"), std::nullopt);
}

TEST(Tips, CooldownsAndCards) {
    using namespace std::chrono;
    const system_clock::time_point now{seconds(1'800'000'000)};
    // A tip never shown is due at once. After that the limits are 21600 s (6 hours) and 86400 s
    // (24 hours), and a wait of exactly that length is enough.
    EXPECT_TRUE(tipIsDue(std::nullopt, now, shortTapTipCooldownSec));
    EXPECT_FALSE(tipIsDue(now - seconds(21599), now, shortTapTipCooldownSec));
    EXPECT_TRUE(tipIsDue(now - seconds(21600), now, shortTapTipCooldownSec));
    EXPECT_FALSE(tipIsDue(now - seconds(86399), now, longHoldTipCooldownSec));
    EXPECT_TRUE(tipIsDue(now - seconds(86400), now, longHoldTipCooldownSec));

    EXPECT_EQ(shortTapTipCard("FN"),
              (NudgeContent{"hand.tap", "Слишком короткое нажатие",
                            "Запись не началась, токены не списаны. Удерживай FN или сделай "
                            "двойной клик для длинной записи.",
                            "FN"}));
    // The shortcut's label goes into the sentence and again into the last field.
    EXPECT_EQ(longHoldTipCard("⌃⌥K"),
              (NudgeContent{"hand.tap.fill", "Кнопку можно не держать",
                            "В следующий раз нажми ⌃⌥K дважды — запись начнётся сама. Одно "
                            "нажатие закончит. Удерживать не нужно.",
                            "⌃⌥K"}));
}

}  // namespace
}  // namespace drav::dictation
