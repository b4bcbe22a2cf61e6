/*
 * Holds the decisions of a dictation as functions without state of their own: whether a recording
 * is dropped, whether a result is believable, which credential and cloud pipeline apply, and when
 * a tip is due. Each works from its arguments and the constants of the header, so the caller
 * supplies measurements, settings and the current time.
 */
#include "core/DictationRules.h"

#include <cmath>

#include "core/DravikError.h"
#include "base/Text.h"

namespace drav::dictation {

// The flags can be set together, so the order decides: the combined text first, then short, then
// quiet. The last text is for suspicious alone, but it also comes back when no flag is set, so ask
// dropped() first.
std::string DropVerdict::message() const {
    if (isShort && quiet) return "Слишком коротко и тихо — попробуй ещё раз";
    if (isShort) return "Слишком коротко — подержи FN дольше";
    if (quiet) return "Слишком тихо — говори ближе к микрофону";
    return "Похоже на тишину — запись отброшена";
}

// The comparisons are strict: exactly 1.2 s is not short. The third test catches what passes the
// first two: 2 s at -25 dB is neither short nor quiet, yet lies under both 3 s and -20 dB.
DropVerdict judgeRecording(double durationSec, float peakDb) {
    return {durationSec < minDurationSec, peakDb < minPeakDbThreshold,
            durationSec < suspiciousDurationSec && peakDb < suspiciousPeakDbThreshold};
}

std::size_t countLetterAndDigitWords(std::string_view text) {
    return platform::runsOfLettersAndDigits(text).size();
}

std::optional<double> implausibleWordsPerMinute(std::size_t words, double durationSec) {
    // Written as a negation so that a NaN duration is turned away too, along with zero and
    // negative ones.
    if (!(durationSec > 0) || words == 0) return std::nullopt;
    const double wpm = static_cast<double>(words) * 60 / durationSec;
    // 20 words in 3 s give 400 and are reported; 15 words give exactly 300 and pass.
    if (wpm > maxRealisticWordsPerMinute) return wpm;
    return std::nullopt;
}

std::string timeoutMessage(double seconds) {
    // The cast drops the fraction, so 25.9 reads as 25.
    return "LLM не ответил за " + std::to_string(static_cast<std::int64_t>(seconds)) +
           " сек. Жми «Повторить» в истории — отправим запись ещё раз.";
}

double roundedDurationSec(double durationSec) {
    return std::round(durationSec * 100) / 100;
}

double roundedPeakDb(float peakDb) {
    // Rounded as a float and widened last: -23.46 becomes -234.6, then -235, then -23.5.
    return static_cast<double>(std::round(peakDb * 10.0f) / 10.0f);
}

bool usesBackend(bool useEmbeddedKey, std::string_view apiKey) {
    if (useEmbeddedKey) return true;
    return platform::trimWhitespaceAndNewlines(apiKey).empty();
}

CloudCredential resolveCloudCredential(bool useEmbeddedKey, const std::string& apiKey,
                                       const std::optional<std::string>& accessToken,
                                       bool isSignedIn) {
    // The key goes out untrimmed; trimming only decides whether it counts as a key.
    if (!usesBackend(useEmbeddedKey, apiKey)) return {CloudCredential::Kind::ownKey, apiKey};
    // A token without its user record is a sign-in that never completed.
    if (!accessToken || !isSignedIn) throw DravikError::signInRequired();
    return {CloudCredential::Kind::accountToken, *accessToken};
}

std::optional<CloudPipelinePlan> planCloudPipeline(PipelinePreset preset,
                                                   const std::optional<std::string>& customModel) {
    using Kind = CloudPipelinePlan::Kind;
    // Tested before the custom model, so a custom model cannot turn the local preset into a cloud
    // run.
    if (preset == PipelinePreset::local) return std::nullopt;
    if (customModel)
        return CloudPipelinePlan{Kind::singlePass, *customModel, "", std::string(cleanupPrompt),
                                 ""};
    switch (preset) {
        case PipelinePreset::fast:
            return CloudPipelinePlan{Kind::singlePass, "preset:fast-audio", "",
                                     std::string(cleanupPrompt), ""};
        case PipelinePreset::cheap:
            return CloudPipelinePlan{Kind::twoStage, "preset:cheap-audio", "preset:cheap-cleanup",
                                     std::string(cleanupPrompt), std::string(verbatimPrompt)};
        case PipelinePreset::precise:
            return CloudPipelinePlan{Kind::singlePass, "preset:precise-audio", "",
                                     std::string(cleanupPrompt), ""};
        case PipelinePreset::local:
            break;
    }
    return std::nullopt;
}

bool tipIsDue(const std::optional<std::chrono::system_clock::time_point>& lastShown,
              std::chrono::system_clock::time_point now, double cooldownSec) {
    if (!lastShown) return true;
    // Exactly one cooldown later counts as due. If the clock was set back, the difference is
    // negative and the tip waits.
    return std::chrono::duration<double>(now - *lastShown).count() >= cooldownSec;
}

NudgeContent shortTapTipCard(const std::string& hotkey) {
    return {"hand.tap", "Слишком короткое нажатие",
            "Запись не началась, токены не списаны. Удерживай " + hotkey +
                " или сделай двойной клик для длинной записи.",
            hotkey};
}

NudgeContent longHoldTipCard(const std::string& hotkey) {
    return {"hand.tap.fill", "Кнопку можно не держать",
            "В следующий раз нажми " + hotkey +
                " дважды — запись начнётся сама. Одно нажатие закончит. Удерживать не нужно.",
            hotkey};
}

std::string retryLogPrefix(std::string_view idText) {
    // The bracket stays open in the result; an id shorter than eight characters is taken whole.
    return "retry[" + std::string(idText.substr(0, 8));
}

}  // namespace drav::dictation
