#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/NudgeContent.h"
#include "speech/PipelinePreset.h"

namespace drav::dictation {

// The fixed numbers of one dictation. No setting changes them.
inline constexpr double minDurationSec = 1.2;
inline constexpr float minPeakDbThreshold = -40;
inline constexpr double suspiciousDurationSec = 3.0;
inline constexpr float suspiciousPeakDbThreshold = -20;
inline constexpr double maxRealisticWordsPerMinute = 300;
inline constexpr double transcribeTimeoutSec = 25;
inline constexpr double slowProcessingThresholdSec = 5;
inline constexpr double shortClickThresholdSec = 0.5;
inline constexpr double doubleTapWindowSec = 0.5;
// How long Fn must be held with no other key before a recording it started is shown and heard;
// until then another key makes the press a chord, which leaves no trace.
inline constexpr double fnHeldAloneBeforeStartSec = 0.15;
inline constexpr double longHoldTipThresholdSec = 60;
inline constexpr double longHoldTipCooldownSec = 86400;
inline constexpr double shortTapTipCooldownSec = 21600;
inline constexpr double errorResetSec = 3;
inline constexpr double nudgeShowSec = 9;
inline constexpr double nudgeRecheckSec = 0.5;
inline constexpr int nudgeMaxChecks = 60;

// Why a stopped recording is thrown away; all false means it goes on to transcription.
struct DropVerdict {
    bool isShort = false;
    bool quiet = false;
    bool suspicious = false;

    bool dropped() const { return isShort || quiet || suspicious; }
    // The text the HUD shows for a dropped recording.
    std::string message() const;
};

DropVerdict judgeRecording(double durationSec, float peakDb);

// Words as the hallucination filter counts them: runs of letters and digits.
std::size_t countLetterAndDigitWords(std::string_view text);
// The words per minute of a result, when that is faster than anyone speaks; none otherwise
// (also without words or without a duration).
std::optional<double> implausibleWordsPerMinute(std::size_t words, double durationSec);

inline constexpr std::string_view hallucinationMessage = "Слишком быстро или ошибка распознавания";
inline constexpr std::string_view hallucinationEntryMessage =
    "Слишком быстро или ошибка распознавания. Текст не вставлен.";
inline constexpr std::string_view clipboardFallbackMessage =
    "Текст в буфере, Ctrl+V вставит. Дай Accessibility для авто-вставки.";

// A dictation the program could not finish because it was closed (or killed) first; its
// recording is kept for a retry.
inline constexpr std::string_view interruptedMessage =
    "Диктовка прервана: программа закрылась. Жми «Распознать ещё раз» в истории.";
// The microphone stopped delivering during a recording (the sound server went away); the
// recording goes on to its end and what came before is sent.
inline constexpr std::string_view microphoneStoppedMessage =
    "Микрофон отключился — отправлю то, что успел записать";
// How often a running recording checks that its microphone still delivers.
inline constexpr double captureCheckSec = 0.25;
// The disk is full: a recording cannot start ("Не удалось начать запись: " + this), one that ran
// into it holds only what came before, and a finished dictation may not reach the history, which
// then takes it as soon as there is room again.
inline constexpr std::string_view diskFullDetail = "на диске нет места";
inline constexpr std::string_view cutByFullDiskMessage =
    "Запись оборвалась: на диске нет места. Распознано то, что успело записаться.";
inline constexpr std::string_view notStoredMessage =
    "Диктовка не попала в историю: на диске нет места. Добавим её, как только место появится.";
inline constexpr std::string_view notStoredOtherMessage =
    "Диктовка не попала в историю. Добавим её, как только запись в историю снова получится.";
// How often a dictation the history could not take is offered to it again, seconds.
inline constexpr double notStoredRetrySec = 10;

// How long a dictation on its way may still take once the program is asked to quit.
inline constexpr double quitGraceSec = 2;

// "LLM не ответил за 25 сек. ..." with the whole seconds of the time-out.
std::string timeoutMessage(double seconds);

// Analytics forms: the duration to 2 decimals (halves away from zero), the peak to 1 decimal in
// single precision.
double roundedDurationSec(double durationSec);
double roundedPeakDb(float peakDb);

// Cloud presets go through the maker's backend when the user asked for it or has no key of their
// own. The key is trimmed of white space and line breaks, as the chat client trims it, so a key
// the client would send as empty never counts as the user's own.
bool usesBackend(bool useEmbeddedKey, std::string_view apiKey);

// The credential of a cloud run.
struct CloudCredential {
    enum class Kind { ownKey, accountToken };
    Kind kind;
    std::string value;  // the key exactly as stored, or the bearer token

    bool operator==(const CloudCredential&) const = default;
};

// Own key when it is in use; otherwise the account's token, which needs a user record too.
// Throws DravikError::signInRequired.
CloudCredential resolveCloudCredential(bool useEmbeddedKey, const std::string& apiKey,
                                       const std::optional<std::string>& accessToken,
                                       bool isSignedIn);

inline constexpr std::string_view cleanupPrompt =
    "Распознай речь и оформи. Убери паразиты, повторы, оговорки. Пунктуация, заглавные, абзацы "
    "по смыслу, перечисления — списком. Тишина → пустая строка, не придумывай. Смешение ru/en "
    "сохраняй как есть, не переводи. Только текст.";
inline constexpr std::string_view verbatimPrompt =
    "Распознай речь дословно, ничего не добавляй и не убирай. Если только тишина — верни пустую "
    "строку. Сохраняй смешение русского и английского как есть.";
inline constexpr std::string_view classifierModel = "google/gemini-2.5-flash-lite";
inline constexpr std::string_view localModelFileName = "ggml-large-v3-turbo-q5_0.bin";

// Which cloud pipeline a preset runs, with what models and prompts.
struct CloudPipelinePlan {
    enum class Kind { singlePass, twoStage };
    Kind kind = Kind::singlePass;
    std::string model;  // single pass; the transcription model of two stages
    std::string cleanupModel;
    std::string systemPrompt;  // single pass; the clean-up prompt of two stages
    std::string sttPrompt;

    bool operator==(const CloudPipelinePlan&) const = default;
};

// A custom model (own key only, see effectiveCustomModelId) replaces every preset with one pass.
// The local preset has no cloud plan.
std::optional<CloudPipelinePlan> planCloudPipeline(PipelinePreset preset,
                                                   const std::optional<std::string>& customModel);

// A tip is due when it was never shown or its cooldown has passed.
bool tipIsDue(const std::optional<std::chrono::system_clock::time_point>& lastShown,
              std::chrono::system_clock::time_point now, double cooldownSec);
NudgeContent shortTapTipCard(const std::string& hotkey);
NudgeContent longHoldTipCard(const std::string& hotkey);

// "retry[" + the first eight characters of the id's text form.
std::string retryLogPrefix(std::string_view idText);

}  // namespace drav::dictation
