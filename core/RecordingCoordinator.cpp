/*
 * Drives a dictation from key press to pasted text. Key and button entries start and stop the
 * recorder and steer currentMode_; a finished recording goes from finishRecording through
 * finishStopped, withTimeout and finishTranscribed to the history and the paste, while failures go
 * through failDictation. The entries check AppState's recordingState before acting, so it must
 * return to idle after a dictation. Timers and background results hold weak pointers and check
 * that the coordinator still exists. Recordings left by a killed run are collected by
 * recoverLeftRecordings.
 */
#include "core/RecordingCoordinator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <system_error>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "core/DravikError.h"
#include "core/HotkeyDisplayName.h"
#include "core/RetryableError.h"
#include "core/SettingsStore.h"
#include "history/HistoryStore.h"
#include "platform/AudioDecoder.h"
#include "platform/Files.h"
#include "platform/FirstOf.h"
#include "platform/Pasteboard.h"
#include "platform/Paths.h"
#include "platform/Platform.h"
#include "platform/Sounds.h"
#include "platform/Workspace.h"
#include "speech/LocalWhisperPipeline.h"
#include "speech/SinglePassPipeline.h"
#include "speech/TextClassifier.h"
#include "speech/TwoStagePipeline.h"

namespace drav {

namespace rules = dictation;
using platform::json::Value;
using RecordingState = AppState::RecordingState;
using Kind = RecordingState::Kind;

namespace {

// The one trace a chord leaves, for whoever looks into the key handling.
constexpr std::string_view chordLogLine = "Chord with FN: the press was a shortcut, not a gesture";

void track(std::string_view event, Value properties = Value::object()) {
    AnalyticsService::shared().track(event, properties);
}

double secondsSince(std::chrono::system_clock::time_point then) {
    return std::chrono::duration<double>(platform::clock().now() - then).count();
}

// A file that cannot be removed is left without a word; a recording that stays in the recordings
// folder that way is met again by recoverLeftRecordings.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The text goes into the history, the log and analytics properties, and an error may carry bytes
// that are not valid UTF-8, so it is repaired here once for all of them.
std::string describeError(const std::exception_ptr& error) {
    return platform::repairUtf8(describe(error));
}

// Tests an exception_ptr for a type, which is done by rethrowing and catching it. On a match the
// error is copied into holder and the returned pointer leads into that copy, so it lives as long
// as the caller's holder; on any other type holder stays as it was and null comes back. The error
// must not be null, since rethrowing a null exception_ptr is undefined.
template <class E>
const E* errorAs(const std::exception_ptr& error, std::optional<E>& holder) {
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        holder = e;
        return &*holder;
    } catch (...) {
    }
    return nullptr;
}

// A dictation cut short by the end of the program.
class InterruptedError : public AppError {
public:
    std::string description() const override { return std::string(rules::interruptedMessage); }
};

// Our recordings are named "tessik-" + an upper-case UUID + ".m4a"; nothing else is ours to touch.
// The UUID of a recording of ours, from its name; none for any other name.
std::optional<platform::Uuid> recordingId(const std::string& name) {
    constexpr std::string_view prefix = "tessik-";
    constexpr std::string_view suffix = ".m4a";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // The shortest name passing both tests is "tessik-.m4a", 11 characters, so the length cannot
    // go below zero. A full name has 7 + 36 + 4 = 47 characters, and the 36 in the middle are the
    // UUID.
    const auto id =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto uuid = platform::Uuid::parse(id);
    // Parsing alone may accept other spellings; writing the UUID back and comparing admits just
    // the canonical one, so one UUID has one file name.
    if (!uuid || uuid->text() != id) return std::nullopt;
    return uuid;
}

bool isRecordingName(const std::string& name) {
    return recordingId(name).has_value();
}

// What the background check of recoverLeftRecordings learns about one file. The result handler
// reads it in this order: unfinished keeps the file for the next start, a duration above zero
// gives it a history entry, and anything else has it removed. recordedAt is the file's
// modification time.
struct LeftRecording {
    std::filesystem::path file;
    std::chrono::system_clock::time_point recordedAt;
    std::optional<double> durationSec;  // none: not a readable recording
    bool unfinished = false;            // could not be completed now: stays as it is
};

void logStopped(const AudioRecorder::RecordingResult& result) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(result.url, sizeError);
    // A size of -1 in the log means that it could not be read.
    const std::int64_t bytes = sizeError ? -1 : static_cast<std::int64_t>(size);
    platform::log().info("Recording stopped: " + std::to_string(bytes) +
                         "B, dur=" + platform::formatFixed(result.duration, 2) +
                         "s, peak=" + platform::formatFixed(result.peakPower, 1) + "dB");
}

std::string notStoredMessage(HistoryStore::AddOutcome outcome) {
    return std::string(outcome == HistoryStore::AddOutcome::diskFull
                           ? rules::notStoredMessage
                           : rules::notStoredOtherMessage);
}

// Missing usage is reported as 0, so the analytics event carries the property either way.
Value costValue(const std::optional<UsageInfo>& usage) {
    return usage ? Value(usage->costUSD) : Value(0);
}

// A failed run whose recording is kept for a retry: saved into "Drav/audio", or, should that
// fail, named where it lies, so the entry still leads to it and it never lingers unlisted. A
// recording that is gone altogether leaves nothing to retry: the failure stays what it was.
std::exception_ptr keptForRetry(const std::filesystem::path& url, std::exception_ptr failure,
                                std::string message) {
    // persistAudio moves the file, so the path in the error, not url, is the one to use from here
    // on.
    if (const auto saved = RecordingCoordinator::persistAudio(url))
        return std::make_exception_ptr(RetryableError(std::move(message), *saved));
    std::error_code error;
    if (!std::filesystem::exists(url, error)) return failure;
    return std::make_exception_ptr(RetryableError(std::move(message), url.string()));
}

}  // namespace

std::shared_ptr<RecordingCoordinator> RecordingCoordinator::create(
    std::shared_ptr<AppState> appState) {
    // weak_from_this works only on an object owned by a shared_ptr, and the timers and tasks below
    // rely on it; that owner is made here.
    return std::shared_ptr<RecordingCoordinator>(new RecordingCoordinator(std::move(appState)));
}

RecordingCoordinator::RecordingCoordinator(std::shared_ptr<AppState> appState)
    : appState_(std::move(appState)) {}

// A main-queue task that does nothing once the coordinator is gone.
template <class Fn>
void RecordingCoordinator::postTask(Fn fn) {
    // The lock holds the coordinator for the length of fn, so fn may use the reference even if the
    // last other owner lets go meanwhile.
    platform::mainQueue().post([weak = weak_from_this(), fn = std::move(fn)]() mutable {
        if (auto self = weak.lock()) fn(*self);
    });
}

// ---- Gestures ---------------------------------------------------------------------------------

void RecordingCoordinator::handleKeyDown() {
    press(false);
}

void RecordingCoordinator::handleFnKeyDown() {
    press(true);
}

// One entry for both kinds of press. What it does depends on the recording state first and
// currentMode_ second: idle starts a recording, hands-free ends it, a press inside the double-tap
// window makes it hands-free, and a further press in holdPending does nothing. With mayBeChord the
// visible effects wait for confirmFnPress, but the recorder starts at once, so words spoken during
// the wait are captured.
void RecordingCoordinator::press(bool mayBeChord) {
    if (quitting_) return;
    // An earlier press still in doubt is settled before this one, since both use deferredPress_,
    // unannouncedStart_ and announceTimer_. The state is read afterwards because settling can
    // change it.
    confirmFnPress();
    chordUndoesPress_ = false;
    const auto state = appState_->recordingState().get();
    switch (state.kind) {
        case Kind::processing:
        case Kind::error:
            return;
        case Kind::recording:
            if (currentMode_ == Mode::toggleSticky) {
                deferOrDo(mayBeChord, DeferredPress::endHandsFree);
            } else if (currentMode_ == Mode::awaitingDoubleTap) {
                // The window closes at the press; only the confirmation may wait.
                doubleTapCancelTask_.cancel();
                keyDownAt_ = platform::clock().now();
                deferOrDo(mayBeChord, DeferredPress::confirmDoubleTap);
            }
            return;
        case Kind::idle:
            break;
    }
    keyDownAt_ = platform::clock().now();
    currentMode_ = Mode::holdPending;
    currentRecordingWasHold_ = true;
    unannouncedStart_.emplace();
    try {
        // The recorder's log line and a failure are both put into unannouncedStart_ instead of
        // being shown: a press that turns out to be a shortcut then leaves no start or error on
        // screen.
        recorder_->start(&unannouncedStart_->recorderLine);
    } catch (const AppError& error) {
        unannouncedStart_->failure = platform::repairUtf8(error.description());
    }
    if (!unannouncedStart_->failure) watchCapture();
    // Remembered for keepInterruptedRecording, which uses this name instead of asking at the quit.
    frontAppAtStart_ = platform::workspace().frontmostApplicationName();
    if (mayBeChord) {
        // This flag outlasts the confirmation: until the release, another key can still take back
        // a recording already announced, as long as the mode is holdPending.
        chordUndoesPress_ = true;
        confirmFnPressLater();
    } else {
        confirmFnPress();
    }
}

void RecordingCoordinator::deferOrDo(bool mayBeChord, DeferredPress action) {
    if (!mayBeChord) {
        doDeferredPress(action);
        return;
    }
    // Kept until the timer, the release or the next press confirms it, or until a chord, the
    // record button or a quit drops it.
    deferredPress_ = action;
    confirmFnPressLater();
}

void RecordingCoordinator::doDeferredPress(DeferredPress action) {
    if (action == DeferredPress::endHandsFree) {
        // With the mode cleared, the release of this same press finds no holdPending and does
        // nothing.
        currentMode_.reset();
        lastKeyUpAt_.reset();
        platform::sounds().play("Bottle", 0.3f);
        startFinishing();
        return;
    }
    // The recorder has run since the first tap, so the hands-free recording holds what was said
    // from there on; only the mode changes. Clearing the hold flag keeps finishStopped from
    // offering the long-hold tip for it.
    currentMode_ = Mode::toggleSticky;
    lastKeyUpAt_.reset();
    currentRecordingWasHold_ = false;
    platform::sounds().play("Purr", 0.4f);
    platform::log().info("Double-tap confirmed → toggleSticky");
}

// Starts the wait after which a press of Fn alone counts as a gesture. The release, the next press
// and the record button end the wait early through confirmFnPress.
void RecordingCoordinator::confirmFnPressLater() {
    announceTimer_ = platform::mainQueue().after(
        platform::MainQueue::Duration(rules::fnHeldAloneBeforeStartSec), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->confirmFnPress();
        });
}

// Settles a press still in doubt: runs the deferred action, or announces the start made by press.
// Presses, releases, the button and the timer all call it, and repeated calls do no harm: each
// store is emptied by std::exchange before it is acted on, so a second call finds nothing. A press
// fills at most one of the two, as deferred actions come from a running recording and starts from
// idle.
void RecordingCoordinator::confirmFnPress() {
    announceTimer_.cancel();
    if (const auto action = std::exchange(deferredPress_, std::nullopt)) {
        doDeferredPress(*action);
        return;
    }
    if (!unannouncedStart_) return;
    const auto [recorderLine, failure] = *std::exchange(unannouncedStart_, std::nullopt);
    // Written only now, so the log shows no recording start for a mere shortcut.
    if (recorderLine) platform::log().write(*recorderLine);
    if (failure) {
        platform::log().error("Recording start failed: " + *failure);
        // The mode is still holdPending, so the release of a long enough hold goes on to
        // finishRecording, which sees notRecording and leaves this error on screen.
        appState_->setRecordingState(RecordingState::error(*failure));
        scheduleErrorReset();
        return;
    }
    appState_->setRecordingState(RecordingState::recording());
    platform::sounds().play("Pop", 0.35f);
    platform::log().info("Recording started (hold pending)");
}

// Takes back what the current press of Fn did, as another key made it a shortcut. A deferred end
// of a hands-free recording is forgotten. A start by this press is stopped and its file removed. A
// deferred double tap discards the first tap's recording as well, since press has already
// cancelled the window timer that would have ended it.
void RecordingCoordinator::handleFnChord() {
    announceTimer_.cancel();
    const auto deferred = std::exchange(deferredPress_, std::nullopt);
    const bool startedByThisPress = std::exchange(chordUndoesPress_, false);
    if (deferred == DeferredPress::endHandsFree) {
        // The hands-free recording goes on as if the key had never been touched.
        platform::log().debug(chordLogLine);
        return;
    }
    // A start is taken back unless something else (the record button) has taken it over since.
    const bool undoStart = startedByThisPress && currentMode_ == Mode::holdPending;
    // A tap followed by Right Ctrl+C: the lone tap would only have been discarded.
    const bool undoFirstTap = deferred == DeferredPress::confirmDoubleTap;
    // Nothing of this press is left to undo, for instance after the record button took over: the
    // recorder is not touched.
    if (!undoStart && !undoFirstTap) return;
    unannouncedStart_.reset();
    doubleTapCancelTask_.cancel();
    currentMode_.reset();
    keyDownAt_.reset();
    lastKeyUpAt_.reset();
    currentRecordingWasHold_ = false;
    try {
        removeQuietly(recorder_->stop().url);
    } catch (...) {
        // A start that failed left nothing to remove.
    }
    // The state says recording only if a start was announced; an unannounced one has not changed
    // it.
    if (appState_->recordingState().get().is(Kind::recording))
        appState_->setRecordingState(RecordingState::idle());
    platform::log().debug(chordLogLine);
}

void RecordingCoordinator::handleKeyUp() {
    // Let go with no other key: the press was the gesture after all.
    confirmFnPress();
    chordUndoesPress_ = false;
    // Only holdPending cares about a release. A hands-free recording runs on after the second tap
    // is let go, and a recording already ended has no mode.
    if (currentMode_ != Mode::holdPending) return;
    // Without a known press time the hold counts as infinitely long, so the recording is finished
    // and not thrown away as a tap.
    const double held =
        keyDownAt_ ? secondsSince(*keyDownAt_) : std::numeric_limits<double>::infinity();
    // The comparison is strict: a press of exactly the threshold is a hold. For a shorter one the
    // recorder keeps running through the double-tap window, so a second tap continues the same
    // recording; if none comes, doubleTapWindowExpired discards it.
    if (held < rules::shortClickThresholdSec) {
        currentMode_ = Mode::awaitingDoubleTap;
        lastKeyUpAt_ = platform::clock().now();
        platform::log().info("Short tap (" + platform::formatFixed(held, 2) +
                             "s) — awaiting double-tap");
        doubleTapCancelTask_ = platform::mainQueue().after(
            platform::MainQueue::Duration(rules::doubleTapWindowSec), [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->doubleTapWindowExpired();
            });
        return;
    }
    currentMode_.reset();
    lastKeyUpAt_.reset();
    platform::sounds().play("Bottle", 0.3f);
    platform::log().info("Hold release (" + platform::formatFixed(held, 2) + "s) → stopping");
    startFinishing();
}

void RecordingCoordinator::toggleRecording() {
    if (quitting_) return;
    // The button takes over from a press of Fn still in doubt: a start counts, and what the press
    // was about to do to a running recording is left to the button.
    deferredPress_.reset();
    confirmFnPress();
    chordUndoesPress_ = false;
    const auto state = appState_->recordingState().get();
    switch (state.kind) {
        case Kind::processing:
        case Kind::error:
            return;
        case Kind::recording:
            // Clearing the mode means that a key release coming later does nothing: a hold ended
            // by the button is not finished a second time.
            currentMode_.reset();
            startFinishing();
            return;
        case Kind::idle:
            break;
    }
    // Hands-free from the outset, so a press of the hotkey can end what the button started.
    currentMode_ = Mode::toggleSticky;
    keyDownAt_ = platform::clock().now();
    try {
        // No log line is collected here: a click cannot turn into a chord, so the start is
        // announced without a wait.
        recorder_->start();
    } catch (const AppError& error) {
        appState_->setRecordingState(
            RecordingState::error(platform::repairUtf8(error.description())));
        scheduleErrorReset();
        return;
    }
    watchCapture();
    frontAppAtStart_ = platform::workspace().frontmostApplicationName();
    appState_->setRecordingState(RecordingState::recording());
}

// Looks at the recorder every captureCheckSec while it runs. The finishing code does not stop this
// timer; checkCapture cancels it at the first look that finds no current recording.
void RecordingCoordinator::watchCapture() {
    captureWatch_ = platform::mainQueue().every(
        platform::MainQueue::Duration(rules::captureCheckSec), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->checkCapture();
        });
}

void RecordingCoordinator::checkCapture() {
    auto* capture = recorder_->recorder();
    if (!recorder_->currentURL() || !capture) {
        captureWatch_.cancel();  // stopped
        return;
    }
    // A press still in doubt is told once it is confirmed (or taken back, which stops it).
    if (capture->isRecording() || !appState_->recordingState().get().is(Kind::recording)) return;
    // Cancelled before the message is set, so it is given once. The new state is still of kind
    // recording: the release or the button goes on to finishRecording as usual, and what was
    // captured is transcribed.
    captureWatch_.cancel();
    platform::log().error("Microphone stopped during the recording; what was recorded is kept");
    appState_->setRecordingState(
        RecordingState::recording(std::string(rules::microphoneStoppedMessage)));
}

// Posted, not called, so the key handler returns before the recorder is stopped. Should two
// finishes be queued, the second gets notRecording from stop and ends there.
void RecordingCoordinator::startFinishing() {
    postTask([](RecordingCoordinator& self) { self.finishRecording(); });
}

void RecordingCoordinator::doubleTapWindowExpired() {
    // The mode is tested again when the timer fires, for the button may have ended the recording
    // or a press may have moved it on.
    if (currentMode_ != Mode::awaitingDoubleTap) return;
    currentMode_.reset();
    lastKeyUpAt_.reset();
    platform::log().info("Double-tap window expired — discarding short tap");
    // The tip waits for idle by itself, so it can be asked for before the recording is discarded.
    shortTapTip();
    postTask([](RecordingCoordinator& self) { self.cancelRecording(); });
}

void RecordingCoordinator::cancelRecording() {
    // The task may run after something else has ended the recording; a state other than recording
    // is then left alone.
    if (!appState_->recordingState().get().is(Kind::recording)) return;
    try {
        const auto result = recorder_->stop();
        removeQuietly(result.url);
    } catch (...) {
        // Nothing to discard then; the state goes back to idle all the same.
    }
    appState_->setRecordingState(RecordingState::idle());
}

// The state is tested when the time is up, not assumed: a retry may have replaced the error by
// processing, which must not be cut back to idle.
void RecordingCoordinator::scheduleErrorReset() {
    platform::mainQueue().postAfter(platform::MainQueue::Duration(rules::errorResetSec),
                                    [weak = weak_from_this()] {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        auto& state = *self->appState_;
                                        if (state.recordingState().get().is(Kind::error))
                                            state.setRecordingState(RecordingState::idle());
                                    });
}

// ---- Tips -------------------------------------------------------------------------------------

std::string RecordingCoordinator::hotkeyDisplayName() const {
    // The drav:: qualifier is needed: inside the class the plain name means this member.
    return drav::hotkeyDisplayName(*appState_->settings());
}

namespace {

// What sets the two gesture tips apart; showing them follows one rule.
struct TipKind {
    // Pointers to member functions let offerTip read and write a different stored date for each
    // tip, so the two keep separate cooldowns.
    const platform::Published<std::optional<SettingsStore::Date>>& (
        SettingsStore::*lastShownAt)() const;
    void (SettingsStore::*setLastShownAt)(std::optional<SettingsStore::Date>);
    double cooldownSec;
    const char* event;
    const char* logName;
    NudgeContent (*card)(const std::string& hotkey);
};

const TipKind shortTapTipKind{&SettingsStore::lastShortTapTipAt,
                              &SettingsStore::setLastShortTapTipAt,
                              rules::shortTapTipCooldownSec,
                              "short_tap_tip_shown",
                              "ShortTapTip",
                              rules::shortTapTipCard};
const TipKind longHoldTipKind{&SettingsStore::lastLongHoldTipAt,
                              &SettingsStore::setLastLongHoldTipAt,
                              rules::longHoldTipCooldownSec,
                              "long_hold_tip_shown",
                              "LongHoldTip",
                              rules::longHoldTipCard};

// Queues the card if its cooldown is over. The cooldown starts at the queueing, not when the card
// is seen: the date is written first, so a card that checkNudge later drops for want of an idle
// moment still counts as shown.
void offerTip(RecordingCoordinator& coordinator, const TipKind& kind) {
    auto& settings = *coordinator.appState()->settings();
    const auto now = platform::clock().now();
    if (!rules::tipIsDue((settings.*kind.lastShownAt)().get(), now, kind.cooldownSec)) return;
    const std::string hotkey = coordinator.hotkeyDisplayName();
    (settings.*kind.setLastShownAt)(now);
    track(kind.event, Value{{"hotkey", hotkey}});
    platform::log().info(std::string(kind.logName) + ": queued for hotkey=" + hotkey);
    coordinator.showNudgeWhenIdle(kind.card(hotkey));
}

}  // namespace

void RecordingCoordinator::shortTapTip() {
    offerTip(*this, shortTapTipKind);
}

void RecordingCoordinator::longHoldTip() {
    offerTip(*this, longHoldTipKind);
}

void RecordingCoordinator::showNudgeWhenIdle(NudgeContent content) {
    postTask([content = std::move(content)](RecordingCoordinator& self) mutable {
        self.checkNudge(std::move(content), rules::nudgeMaxChecks);
    });
}

// Shows the card at the first look that finds idle, else looks again after nudgeRecheckSec.
// checksLeft counts looks, not waits: from 3, three busy looks take it to 2, 1 and 0 with two
// waits between them, and the card is dropped.
void RecordingCoordinator::checkNudge(NudgeContent content, int checksLeft) {
    if (appState_->recordingState().get().is(Kind::idle)) {
        appState_->showNudge(std::move(content), rules::nudgeShowSec);
        return;
    }
    if (--checksLeft <= 0) return;  // never idle for half a minute: the card is dropped
    platform::mainQueue().postAfter(
        platform::MainQueue::Duration(rules::nudgeRecheckSec),
        [weak = weak_from_this(), content = std::move(content), checksLeft]() mutable {
            if (auto self = weak.lock()) self->checkNudge(std::move(content), checksLeft);
        });
}

// ---- Finishing --------------------------------------------------------------------------------

void RecordingCoordinator::finishRecording(Done onDone) {
    // Read before the recorder is stopped, so it names the program in front when the recording
    // ended and not one that came up later.
    const auto frontApp = platform::workspace().frontmostApplicationName();
    AudioRecorder::RecordingResult result;
    try {
        result = recorder_->stop();
    } catch (const AudioRecorderError& error) {
        if (error.kind == AudioRecorderError::Kind::notRecording) {
            // The start failed (its error is on screen) or another finish got here first:
            // there is no dictation, so nothing is stored or reported.
            platform::log().error("finishRecording failed: " + error.description());
            if (onDone) onDone();
            return;
        }
        // Any other failure to stop is a lost dictation: it gets an entry with length 0, as there
        // is no result to tell how long it was.
        failDictation(std::current_exception(), 0, frontApp);
        if (onDone) onDone();
        return;
    } catch (...) {
        failDictation(std::current_exception(), 0, frontApp);
        if (onDone) onDone();
        return;
    }
    finishStopped(result, frontApp, std::move(onDone));
}

// Sorts a stopped recording. One judged unusable is deleted, reported as dropped and shown as an
// error, without a history entry. A usable one gets its pipeline and runs under withTimeout, with
// a PendingDictation kept in pending_ until the paste is over, so that a quit can wait for it or
// give it up. onDone is called once on each path, except when a quit has given the dictation up or
// the coordinator is gone.
void RecordingCoordinator::finishStopped(const AudioRecorder::RecordingResult& result,
                                         const std::optional<std::string>& frontApp, Done onDone) {
    logStopped(result);

    // Strictly longer than the threshold, and only for a held recording. The flag is then cleared
    // because a start by the button does not set it and would inherit the old value.
    if (currentRecordingWasHold_ && result.duration > rules::longHoldTipThresholdSec) longHoldTip();
    currentRecordingWasHold_ = false;

    const auto verdict = rules::judgeRecording(result.duration, result.peakPower);
    if (verdict.dropped()) {
        const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
        platform::log().info("Recording dropped (short=" + flag(verdict.isShort) +
                             ", quiet=" + flag(verdict.quiet) +
                             ", suspicious=" + flag(verdict.suspicious) + ")");
        track("record_dropped", Value{{"duration_sec", rules::roundedDurationSec(result.duration)},
                                      {"peak_db", rules::roundedPeakDb(result.peakPower)},
                                      {"reason_short", verdict.isShort},
                                      {"reason_quiet", verdict.quiet},
                                      {"reason_suspicious", verdict.suspicious}});
        removeQuietly(result.url);
        appState_->setRecordingState(RecordingState::error(verdict.message()));
        scheduleErrorReset();
        if (onDone) onDone();
        return;
    }

    // From here the key and the button are refused until the state changes again, so neither can
    // start a recording during the transcription.
    appState_->setRecordingState(RecordingState::processing());
    scheduleSlowProcessingFlag(rules::slowProcessingThresholdSec);
    track("record_finished", Value{{"duration_sec", rules::roundedDurationSec(result.duration)},
                                   {"peak_db", rules::roundedPeakDb(result.peakPower)},
                                   {"front_app", frontApp.value_or("unknown")}});
    // The monotonic clock measures the latency, so a change of the system time cannot distort it.
    const auto startedAt = platform::clock().monotonicNow();

    PipelineSetup setup;
    try {
        setup = buildPipeline();
    } catch (...) {
        // Signing in or fetching the model mends this: the recording waits for a retry.
        const auto failure = std::current_exception();
        failDictation(keptForRetry(result.url, failure, describeError(failure)), result.duration,
                      frontApp);
        if (onDone) onDone();
        return;
    }
    // The pointer doubles as the identity of this run: the result callback and dictationSettled
    // compare it with pending_ to see whether the dictation is still theirs to finish. The
    // callback captures it before run is assigned, so the object is made first.
    auto dictation = std::make_shared<PendingDictation>();
    dictation->result = result;
    dictation->frontApp = frontApp;
    pending_ = dictation;
    dictation->run = withTimeout(
        rules::transcribeTimeoutSec, result.url, setup.pipeline,
        [weak = weak_from_this(), dictation, setup, startedAt,
         onDone = std::move(onDone)](platform::Result<SpeechResult> transcription) {
            auto self = weak.lock();
            // Given up at a quit: it has its entry already.
            if (!self || self->pending_ != dictation) return;
            // From now on finishTranscribed writes the history entry, so giveUpPendingDictation
            // must not write another one.
            dictation->transcribed = true;
            self->finishTranscribed(dictation->result, dictation->frontApp, setup, startedAt,
                                    std::move(transcription), [weak, dictation, onDone] {
                                        // Runs when the paste is over or when there was none. The
                                        // order counts: the full-disk message is set first, then
                                        // the caller hears of the end, and dictationSettled comes
                                        // last because it may let the program quit.
                                        auto self = weak.lock();
                                        if (self) self->sayCutByFullDisk(dictation->result);
                                        if (onDone) onDone();
                                        if (self) self->dictationSettled(dictation);
                                    });
        });
}

void RecordingCoordinator::dictationSettled(const std::shared_ptr<PendingDictation>& dictation) {
    // The next dictation may have begun while this one's paste went on.
    if (pending_ != dictation) return;
    // Releases a quit that waits for this dictation. The deadline is cancelled and quitSaved_ is
    // taken out before it is called, so it runs once.
    pending_.reset();
    quitDeadline_.cancel();
    if (auto saved = std::exchange(quitSaved_, nullptr)) saved();
}

// ---- Quitting and recovery --------------------------------------------------------------------

void RecordingCoordinator::saveBeforeQuit(double graceSec, Done onSaved) {
    // A second request. With no grace it cuts the first one's wait short, which calls the first
    // callback and then this one. With grace given and the first still waiting, this onSaved is
    // not called.
    if (quitting_) {
        // No grace: the program ends now, whatever the first request still waits for.
        if (graceSec <= 0 && quitSaved_) giveUpPendingDictation();
        // Saved already: nothing to wait for. Else the first request's wait goes on.
        if (!quitSaved_ && onSaved) onSaved();
        return;
    }
    // Set before anything is saved: from here press and toggleRecording refuse to start a new
    // recording.
    quitting_ = true;
    // A recording still running is closed first; a dictation already being transcribed is dealt
    // with after it.
    keepInterruptedRecording();
    if (!pending_) {
        if (onSaved) onSaved();
        return;
    }
    if (graceSec <= 0) {
        giveUpPendingDictation();
        if (onSaved) onSaved();
        return;
    }
    // A set quitSaved_ marks a quit that is waiting, so a request without a callback stores an
    // empty function in its place.
    quitSaved_ = onSaved ? std::move(onSaved) : [] {};
    quitDeadline_ = platform::mainQueue().after(platform::MainQueue::Duration(graceSec),
                                                [weak = weak_from_this()] {
                                                    if (auto self = weak.lock())
                                                        self->giveUpPendingDictation();
                                                });
}

// Ends a recording the quit has interrupted. The pending press, both key timers and the mode are
// cleared first, so that none of them acts on the recorder afterwards. The recorder is then
// stopped, and the file is either discarded by the same judgement as in finishStopped or moved to
// the audio folder with a failed entry, from which it can be retried.
void RecordingCoordinator::keepInterruptedRecording() {
    // Whatever a press was about to do is moot now.
    announceTimer_.cancel();
    doubleTapCancelTask_.cancel();
    deferredPress_.reset();
    unannouncedStart_.reset();
    chordUndoesPress_ = false;
    currentMode_.reset();
    lastKeyUpAt_.reset();
    // No X request here: a lost display ends the program through this save.
    const auto frontApp = frontAppAtStart_;
    AudioRecorder::RecordingResult result;
    try {
        result = recorder_->stop();
    } catch (...) {
        return;  // nothing is being recorded
    }
    std::error_code error;
    if (!std::filesystem::exists(result.url, error)) return;  // a start that failed
    logStopped(result);
    if (rules::judgeRecording(result.duration, result.peakPower).dropped()) {
        // A release would have discarded it as well.
        removeQuietly(result.url);
        if (appState_->recordingState().get().is(Kind::recording))
            appState_->setRecordingState(RecordingState::idle());
        return;
    }
    // No pipeline is started for it. InterruptedError supplies the failure that remains if the
    // file has vanished by now and there is nothing to retry.
    failDictation(keptForRetry(result.url, std::make_exception_ptr(InterruptedError()),
                               std::string(rules::interruptedMessage)),
                  result.duration, frontApp);
}

void RecordingCoordinator::giveUpPendingDictation() {
    // Taken out at once, so the deadline and a second quit request cannot both call it.
    const auto saved = std::exchange(quitSaved_, nullptr);
    if (pending_ && !pending_->transcribed) {
        // pending_ is emptied before the cancel: when the cancelled run reports back, the identity
        // test in finishStopped fails and no second entry is stored.
        const auto dictation = std::exchange(pending_, nullptr);
        dictation->run.cancel();
        failDictation(
            keptForRetry(dictation->result.url, std::make_exception_ptr(InterruptedError()),
                         std::string(rules::interruptedMessage)),
            dictation->result.duration, dictation->frontApp);
    }
    // A paste still going on has its entry already; it ends with the program.
    if (saved) saved();
}

// Finds recordings a killed run left behind and gives them history entries. It goes in three
// steps: list the candidate files here, then move, complete and decode them in the background,
// then act on each result. The background part touches no member, which is why the decoder, the
// recorder factory, the folder and the list are captured by value.
void RecordingCoordinator::recoverLeftRecordings(Done onDone) {
    std::vector<LeftRecording> found;
    const auto folder = platform::paths().recordingsDirectory();
    std::vector<std::filesystem::path> folders = {folder};
    // Older versions recorded straight into the temporary folder.
    if (platform::paths().temporaryDirectory() != folder)
        folders.push_back(platform::paths().temporaryDirectory());
    for (const auto& searched : folders) {
        std::error_code error;
        // A folder that cannot be opened only sets error and yields an empty range, so the other
        // folder is still searched.
        for (const auto& item : std::filesystem::directory_iterator(searched, error)) {
            struct stat info {};
            // Only names of our own form go further, so other programs' files in the temporary
            // folder are neither decoded nor removed.
            if (!isRecordingName(item.path().filename().string())) continue;
            // Another user's file, or a link someone placed at our name, is not ours.
            if (::lstat(item.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                info.st_uid != ::geteuid())
                continue;
            // Seconds and nanoseconds are joined into one duration since the epoch, then converted
            // to the system clock's own unit: 10 s and 500,000,000 ns become 10.5 s.
            const auto modified = std::chrono::seconds(info.st_mtim.tv_sec) +
                                  std::chrono::nanoseconds(info.st_mtim.tv_nsec);
            found.push_back(
                {item.path(),
                 std::chrono::system_clock::time_point(
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(modified)),
                 std::nullopt});
        }
    }
    if (found.empty()) {
        if (onDone) onDone();
        return;
    }
    // A recording cut off by the kill lacks its index: it is completed with what reached the
    // disk first. Decoding then tells a recording from a file with nothing usable in it.
    platform::background().run(
        [decoder = platform::Platform::current().audioDecoder,
         recorders = platform::Platform::current().audioRecorderFactory, folder,
         found](const platform::CancelToken& cancel) mutable {
            for (auto& left : found) {
                cancel.throwIfCancelled();
                if (left.file.parent_path() != folder) {
                    // Its working files belong where nobody else may enter.
                    try {
                        platform::moveFile(left.file, folder / left.file.filename());
                    } catch (const AppError& failure) {
                        platform::log().error("Left recording not moved: " +
                                              platform::repairUtf8(failure.description()));
                        // Marked unfinished, the file is kept by the result handler; with an empty
                        // duration alone it would be removed without having been looked into.
                        left.unfinished = true;
                        continue;
                    }
                    left.file = folder / left.file.filename();
                }
                // An unfinished file waits for the next start and a complete one goes on to the
                // decoder. Any other outcome leaves durationSec empty, which later has the file
                // removed.
                const auto outcome =
                    recorders->completeCutOffRecording(left.file, AudioRecorder::settings, cancel);
                left.unfinished = outcome == platform::LeftRecordingOutcome::unfinished;
                if (outcome != platform::LeftRecordingOutcome::complete) continue;
                try {
                    const auto samples = decoder->decodeMono16k(left.file, cancel);
                    // Length is samples over rate: at 16,000 samples a second, 40,000 samples make
                    // 2.5 s. The cast makes it a floating-point division.
                    left.durationSec =
                        static_cast<double>(samples.size()) / platform::AudioDecoder::sampleRate;
                } catch (const CancelledError&) {
                    // A cancel must not fall into the catch below: the file would pass for
                    // unreadable, although nobody finished looking at it.
                    throw;
                } catch (...) {
                    // Not a readable recording.
                }
            }
            return found;
        },
        [weak = weak_from_this(),
         onDone = std::move(onDone)](platform::Result<std::vector<LeftRecording>> checked) {
            auto self = weak.lock();
            // After a failed or cancelled check no file is removed and no entry is made, so the
            // recordings are found again at the next start.
            if (self && checked.ok()) {
                for (const auto& left : checked.value()) {
                    const auto name = platform::repairUtf8(left.file.filename().string());
                    if (left.unfinished) {
                        platform::log().info(
                            "Kept a recording left by an earlier run for the next start: " + name);
                        continue;
                    }
                    // Whatever it holds is the user's: even a second of it.
                    if (left.durationSec && *left.durationSec > 0) {
                        self->keepLeftRecording(left.file, *left.durationSec, left.recordedAt);
                        continue;
                    }
                    platform::log().info("Removed an unusable recording left by an earlier run: " +
                                         name);
                    removeQuietly(left.file);
                }
            }
            if (onDone) onDone();
        });
}

void RecordingCoordinator::keepLeftRecording(const std::filesystem::path& file, double durationSec,
                                             std::chrono::system_clock::time_point recordedAt) {
    auto& history = *appState_->history();
    // finishTranscribed names an entry after its recording, which makes the id comparison below
    // possible. A name without a UUID gives an empty optional, which equals no entry's id.
    const auto id = recordingId(file.filename().string());
    for (const auto& entry : history.entries.get()) {
        // An earlier start could not move it out of the temporary folder and named it there.
        if (entry.audioPath && std::filesystem::path(*entry.audioPath) == file) return;
        // Its dictation was stored, and the run ended before the recording was removed.
        if (entry.id == id) {
            removeQuietly(file);
            platform::log().info("Removed the recording of a stored dictation: " +
                                 platform::repairUtf8(file.filename().string()));
            return;
        }
    }
    const auto saved = persistAudio(file);
    HistoryEntry entry;
    // The recording's own UUID is the mark of a stored dictation in the loop above, so an
    // interrupted one gets a random id instead.
    entry.id = platform::Uuid::random();
    entry.createdAt = recordedAt;
    entry.durationSec = durationSec;
    entry.errorMessage = std::string(rules::interruptedMessage);
    entry.modelUsed = std::string(title(appState_->settings()->preset()));
    // If the move failed, the entry names the file where it lies; the path test above then
    // recognises it at the next start and adds no second entry.
    entry.audioPath = saved.value_or(file.string());
    store(entry);
    platform::log().info("Kept a recording left by an earlier run: " +
                         platform::repairUtf8(file.filename().string()));
}

void RecordingCoordinator::sayCutByFullDisk(const AudioRecorder::RecordingResult& result) {
    // Pasted (or stored) as it came, but the user must know it is not all that was said.
    if (!result.cutByFullDisk || !appState_->recordingState().get().is(Kind::idle)) return;
    // Shown only from idle, so it does not cover an error already on screen, such as the one for a
    // failed paste.
    appState_->setRecordingState(RecordingState::error(std::string(rules::cutByFullDiskMessage)));
    scheduleErrorReset();
}

void RecordingCoordinator::keepNotStored(HistoryEntry entry,
                                         std::optional<std::filesystem::path> recording) {
    platform::log().info(
        "Kept a dictation the history could not store; offered to it again every " +
        platform::formatFixed(rules::notStoredRetrySec, 0) + " s");
    notStored_.push_back({std::move(entry), std::move(recording)});
    // The timer runs while the list is not empty: the first entry starts it, later ones just join,
    // and offerNotStored cancels it after the last.
    if (notStored_.size() > 1) return;
    notStoredRetry_ = platform::mainQueue().every(
        platform::MainQueue::Duration(rules::notStoredRetrySec), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->offerNotStored();
        });
}

void RecordingCoordinator::offerNotStored() {
    auto& history = *appState_->history();
    while (!notStored_.empty()) {
        // One refusal is enough for this round: the disk is still full.
        if (history.add(notStored_.front().entry) != HistoryStore::AddOutcome::stored) return;
        // The recording is given up only after the history has the entry; until then the file on
        // disk is what the next start could recover.
        if (const auto& recording = notStored_.front().recording) removeQuietly(*recording);
        platform::log().info("The history took a dictation it could not store before");
        // The reference to the recording leads into this element, so the erase comes after its
        // last use.
        notStored_.erase(notStored_.begin());
    }
    notStoredRetry_.cancel();
}

// Turns a transcription into its results: a failure goes to failDictation, an implausibly fast
// text is refused, and the rest is stored, announced and pasted. The entry is built before the
// plausibility test because both outcomes store it. onDone is called once, by the paste or by the
// branch that ends earlier.
void RecordingCoordinator::finishTranscribed(const AudioRecorder::RecordingResult& result,
                                             const std::optional<std::string>& frontApp,
                                             const PipelineSetup& setup,
                                             std::chrono::steady_clock::time_point startedAt,
                                             platform::Result<SpeechResult> transcription,
                                             Done onDone) {
    if (!transcription.ok()) {
        failDictation(transcription.error(), result.duration, frontApp);
        if (onDone) onDone();
        return;
    }
    const SpeechResult speech = std::move(transcription.value());
    auto& settings = *appState_->settings();
    const PipelinePreset preset = settings.preset();

    HistoryEntry entry;
    // Named after its recording: a run that ends between storing it and removing the recording
    // leaves a recording the next start knows as stored.
    entry.id = recordingId(result.url.filename().string()).value_or(platform::Uuid::random());
    entry.createdAt = platform::clock().now();
    entry.durationSec = result.duration;
    entry.modelUsed = std::string(title(preset));
    // Through the backend the cost is the reported one, and without usage it stays unknown; when
    // the backend is not used it is 0. An unknown cost is thus kept apart from a free one.
    if (usesBackend()) {
        if (speech.usage) entry.costUSD = speech.usage->costUSD;
    } else {
        entry.costUSD = 0;
    }
    if (speech.usage) {
        entry.promptTokens = speech.usage->promptTokens;
        entry.completionTokens = speech.usage->completionTokens;
    }
    entry.appContext = frontApp;

    const std::size_t words = rules::countLetterAndDigitWords(speech.text);
    // Speech has a limit of speed: 50 words in 2 s would be 1500 a minute. A value comes back only
    // when the rate is implausible, and it is cut to a whole number for the log and analytics.
    if (const auto wpm = rules::implausibleWordsPerMinute(words, result.duration)) {
        const auto wholeWpm = static_cast<std::int64_t>(*wpm);
        platform::log().error(
            "Hallucination dropped: dur=" + platform::formatFixed(result.duration, 2) +
            "s, words=" + std::to_string(words) + ", wpm=" + std::to_string(wholeWpm) +
            ", preview=\"" + platform::firstCharacters(speech.text, 80) + "\"");
        track("transcription_hallucinated",
              Value{{"duration_sec", rules::roundedDurationSec(result.duration)},
                    {"word_count", static_cast<std::int64_t>(words)},
                    {"wpm", wholeWpm},
                    {"cost_usd", costValue(speech.usage)}});
        // The request was made and has its cost, so it is added to the totals even though the text
        // is refused.
        if (speech.usage) settings.recordSpend(*speech.usage);
        entry.errorMessage = std::string(rules::hallucinationEntryMessage);
        // The entry keeps the message but neither the text nor an audio path, and the recording is
        // removed once it is stored, so a retry of this entry would stop at its audio check.
        store(entry, result.url);
        appState_->setRecordingState(
            RecordingState::error(std::string(rules::hallucinationMessage)));
        scheduleErrorReset();
        if (onDone) onDone();
        return;
    }

    settings.markRequest();
    if (speech.usage) settings.recordSpend(*speech.usage);
    entry.text = speech.text;
    // Removed once stored, before the paste: a kill during the paste then leaves the row alone,
    // not the row and a recording the next start would list a second time.
    const auto stored = store(entry, result.url);
    // Comes after store because the category is later written to the row by its id. The local
    // pipeline has no cloud mode and so no classification.
    if (setup.cloudMode) classifyInBackground(entry.id, speech.text, *setup.cloudMode);
    appState_->setLastTranscription(speech.text);
    if (stored == HistoryStore::AddOutcome::stored) {
        appState_->setRecordingState(RecordingState::idle());
    } else {
        // The text is still pasted below; the error only tells that the history lacks it.
        appState_->setRecordingState(RecordingState::error(notStoredMessage(stored)));
        scheduleErrorReset();
    }
    // Counts from just before the pipeline was built to here, so the paste is not part of it.
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
        platform::clock().monotonicNow() - startedAt);
    track("transcription_success",
          Value{{"duration_sec", rules::roundedDurationSec(result.duration)},
                {"client_latency_ms", static_cast<std::int64_t>(latency.count())},
                {"word_count", static_cast<std::int64_t>(
                                   platform::countPiecesBetweenWhitespaceAndNewlines(speech.text))},
                {"cost_usd", costValue(speech.usage)},
                {"preset", std::string(title(preset))},
                {"mode_proxy",
                 setup.cloudMode && setup.cloudMode->kind == OpenRouterService::Mode::Kind::proxy},
                {"preset_local", preset == PipelinePreset::local}});
    // There is nothing to paste; the entry with the empty text stays in the history.
    if (speech.text.empty()) {
        if (onDone) onDone();
        return;
    }
    paste(speech.text, std::move(onDone));
}

// Hands an entry to the history and removes the recording only after the entry was stored.
// Otherwise both go to the waiting list, and the file stays on disk until the entry is taken. A
// caller that passes no recording keeps the file, as failDictation does for a retry.
HistoryStore::AddOutcome RecordingCoordinator::store(
    const HistoryEntry& entry, const std::optional<std::filesystem::path>& recordingToRemove) {
    const auto stored = appState_->history()->add(entry);
    if (stored != HistoryStore::AddOutcome::stored) {
        keepNotStored(entry, recordingToRemove);
    } else if (recordingToRemove) {
        removeQuietly(*recordingToRemove);
    }
    return stored;
}

void RecordingCoordinator::paste(const std::string& text, Done onDone) {
    // The text is captured as well as passed, since the fallback needs it once the injection
    // reports back. A failed injection leaves it on the clipboard for the user to paste, with an
    // error to say so.
    injector_.inject(text, [weak = weak_from_this(), text,
                            onDone = std::move(onDone)](platform::Result<void> outcome) {
        auto self = weak.lock();
        if (self && !outcome.ok()) {
            const std::string description = describeError(outcome.error());
            platform::log().error("Injection failed: " + description + " — copying to clipboard");
            auto& pasteboard = platform::pasteboard();
            pasteboard.clearContents();
            pasteboard.setString(text);
            track("injection_failed_clipboard_fallback", Value{{"error", description}});
            self->appState_->setRecordingState(
                RecordingState::error(std::string(rules::clipboardFallbackMessage)));
            self->scheduleErrorReset();
        }
        // Called after a failed paste too, since the caller counts on it to settle the dictation.
        if (onDone) onDone();
    });
}

// Ends a dictation that failed: reports it, stores an entry and shows the error. A RetryableError
// adds two things, its message for the user and the path of the kept recording; with any other
// error the entry has no audio path and retry will refuse it.
void RecordingCoordinator::failDictation(std::exception_ptr error, double durationSec,
                                         const std::optional<std::string>& frontApp) {
    const std::string description = describeError(error);
    // The description may quote a server's reply.
    platform::log().error("finishRecording failed: " +
                          platform::escapingControlCharacters(platform::repairUtf8(description)));
    std::optional<RetryableError> retryable;
    errorAs<RetryableError>(error, retryable);
    track("transcription_failed",
          Value{{"error", description}, {"is_retryable", retryable.has_value()}});

    HistoryEntry entry;
    entry.id = platform::Uuid::random();
    entry.createdAt = platform::clock().now();
    // What was recorded, so the statistics and the list show the real length of a failed try.
    entry.durationSec = durationSec;
    entry.errorMessage = retryable ? retryable->userMessage : description;
    entry.modelUsed = std::string(title(appState_->settings()->preset()));
    entry.appContext = frontApp;
    if (retryable) entry.audioPath = retryable->savedAudioPath;
    const auto stored = store(entry);

    appState_->setRecordingState(RecordingState::error(stored == HistoryStore::AddOutcome::stored
                                                           ? *entry.errorMessage
                                                           : notStoredMessage(stored)));
    scheduleErrorReset();
}

void RecordingCoordinator::scheduleSlowProcessingFlag(double seconds) {
    // Nothing cancels this timer; it asks for the state when it fires and raises the flag only
    // while that is processing.
    platform::mainQueue().postAfter(platform::MainQueue::Duration(seconds),
                                    [weak = weak_from_this()] {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        auto& state = *self->appState_;
                                        if (state.recordingState().get().is(Kind::processing))
                                            state.setSlowProcessing(true);
                                    });
}

// Races the transcription against the clock with firstOf and hands onDone one result. A success
// passes unchanged. After a failure or a timeout keptForRetry first tries to move the recording,
// so onDone receives a RetryableError with the path where it now lies, or the original error when
// the file is gone. finishStopped keeps the returned token so that a quit can cancel the run.
platform::CancelToken RecordingCoordinator::withTimeout(
    double seconds, const std::filesystem::path& url, std::shared_ptr<SpeechPipeline> pipeline,
    std::function<void(platform::Result<SpeechResult>)> onDone) {
    return platform::firstOf(
        [pipeline, url](const platform::CancelToken& cancel) {
            return pipeline->transcribe(url, cancel);
        },
        platform::MainQueue::Duration(seconds),
        [seconds, url, onDone = std::move(onDone)](platform::Result<SpeechResult> outcome) {
            if (outcome.ok()) {
                onDone(std::move(outcome));
                return;
            }
            std::optional<TimeoutError> timedOut;
            // Only a timeout gets the wording with the seconds; other errors keep their own
            // description.
            const std::string message = errorAs<TimeoutError>(outcome.error(), timedOut)
                                            ? rules::timeoutMessage(seconds)
                                            : describeError(outcome.error());
            onDone(platform::Result<SpeechResult>::failure(
                keptForRetry(url, outcome.error(), message)));
        });
}

// Moves a recording into the audio folder and returns where it is, or nothing if it is missing or
// the move failed. A file already there is returned as it is, so a retry that fails again can come
// through here with its saved path.
std::optional<std::string> RecordingCoordinator::persistAudio(const std::filesystem::path& url) {
    std::error_code error;
    if (!std::filesystem::exists(url, error)) return std::nullopt;
    const auto folder = platform::paths().audioDirectory();
    std::filesystem::create_directories(folder, error);
    const auto target = folder / url.filename();
    // Both paths are resolved before the comparison, so a link or a ".." cannot hide that they are
    // one file. Without this test the removal below would delete the only copy.
    if (std::filesystem::weakly_canonical(url, error) ==
        std::filesystem::weakly_canonical(target, error))
        return target.string();
    // Clears an older file of the same name, so that the move finds the place free.
    removeQuietly(target);
    try {
        platform::moveFile(url, target);
    } catch (const AppError& failure) {
        platform::log().error("persistAudio failed: " + failure.description());
        return std::nullopt;
    }
    // Recordings are the user's voice: only the user may read them, wherever they came from.
    ::chmod(target.c_str(), platform::privateFileMode);
    return target.string();
}

// ---- Pipeline construction --------------------------------------------------------------------

bool RecordingCoordinator::usesBackend() const {
    const auto& settings = *appState_->settings();
    return rules::usesBackend(settings.useEmbeddedKey(), settings.apiKey().get());
}

OpenRouterService::Mode RecordingCoordinator::resolveCloudMode() {
    const auto& settings = *appState_->settings();
    auto& account = *appState_->account();
    try {
        const auto credential =
            rules::resolveCloudCredential(settings.useEmbeddedKey(), settings.apiKey().get(),
                                          account.accessToken().get(), account.isSignedIn());
        // An own key talks to the service directly; any other credential goes through the proxy.
        if (credential.kind == rules::CloudCredential::Kind::ownKey)
            return OpenRouterService::Mode::direct(credential.value);
        return OpenRouterService::Mode::proxy(credential.value);
    } catch (const DravikError&) {
        // A token whose user record never came (the launch refresh failed offline): ask again
        // now, so the next dictation works once the network is back.
        if (account.accessToken().get() && !account.isSignedIn() && !account.isRefreshing().get())
            account.refresh();
        // Thrown on all the same: this dictation fails and its recording is kept for a retry,
        // while the refresh serves the next one.
        throw;
    }
}

std::shared_ptr<SpeechPipeline> RecordingCoordinator::makeCloudPipeline(
    std::shared_ptr<const OpenRouterService> service) {
    const auto& settings = *appState_->settings();
    const auto plan = rules::planCloudPipeline(
        settings.preset(), effectiveCustomModelId(usesBackend(), settings.customModelId().get()));
    if (plan && plan->kind == rules::CloudPipelinePlan::Kind::twoStage)
        return std::make_shared<TwoStagePipeline>(std::move(service), plan->model,
                                                  plan->cleanupModel, plan->systemPrompt,
                                                  plan->sttPrompt);
    // The local preset never reaches here; fast stands in should it ever.
    const auto single =
        plan ? *plan : *rules::planCloudPipeline(PipelinePreset::fast, std::nullopt);
    return std::make_shared<SinglePassPipeline>(std::move(service), single.model,
                                                single.systemPrompt);
}

// Chooses the pipeline and says through the cloud mode whether the text is classified afterwards.
// It throws when the local model is missing or no credential can be resolved; finishStopped and
// retry both catch that before a transcription starts.
RecordingCoordinator::PipelineSetup RecordingCoordinator::buildPipeline() {
    // An installed override replaces the whole choice, including the checks that throw.
    if (pipelineBuilderOverride) return pipelineBuilderOverride();
    const PipelinePreset preset = appState_->settings()->preset();
    if (preset == PipelinePreset::local) {
        const auto model = platform::paths().modelsDirectory() / rules::localModelFileName;
        std::error_code error;
        if (!std::filesystem::exists(model, error)) throw DravikError::localModelNotDownloaded();
        // The cloud mode stays empty, and so finishTranscribed and retryTranscribed send no text
        // to the classifier.
        return {std::make_shared<LocalWhisperPipeline>(WhisperModel::largeV3TurboQ5), std::nullopt};
    }
    auto mode = resolveCloudMode();
    auto service =
        std::make_shared<const OpenRouterService>(mode, platform::Platform::current().httpClient);
    return {makeCloudPipeline(std::move(service)), std::move(mode)};
}

void RecordingCoordinator::classifyInBackground(const platform::Uuid& id, const std::string& text,
                                                const OpenRouterService::Mode& mode) {
    auto classifier = std::make_shared<const TextClassifier>(
        std::make_shared<const OpenRouterService>(mode, platform::Platform::current().httpClient),
        std::string(rules::classifierModel));
    // Held weakly, so a slow classification does not keep the history alive. If the history is
    // gone or the request failed, the entry keeps the category it has.
    std::weak_ptr<HistoryStore> history = appState_->history();
    platform::background().run(
        [classifier, text](const platform::CancelToken& cancel) {
            return classifier->classify(text, cancel);
        },
        [history, id](platform::Result<TextCategory> category) {
            auto store = history.lock();
            if (!store || !category.ok()) return;
            store->updateCategory(id, category.value());
        });
}

// ---- Retry ------------------------------------------------------------------------------------

void RecordingCoordinator::retry(const platform::Uuid& id, Done onDone) {
    const std::string prefix = rules::retryLogPrefix(id.text());
    auto& log = platform::log();
    const auto state = appState_->recordingState().get();
    // unannouncedStart_ counts as busy too: the recorder may be running although the state still
    // says idle.
    if (state.is(Kind::recording) || state.is(Kind::processing) || unannouncedStart_) {
        // One dictation at a time: a retry now would take over the state of the running one.
        log.error(prefix + "]: busy");
        if (onDone) onDone();
        return;
    }
    track("retry_clicked");
    log.error(prefix + "]: start, recState=" + state.description());

    std::optional<std::string> audioPath;
    // The path is copied out of the list, because the entries may change before the transcription
    // is done.
    for (const auto& entry : appState_->history()->entries.get()) {
        if (entry.id == id) {
            audioPath = entry.audioPath;
            break;
        }
    }
    std::error_code error;
    if (!audioPath || !std::filesystem::exists(*audioPath, error)) {
        log.error(prefix + "]: нет аудио — guard fail");
        track("retry_aborted", Value{{"reason", "no_audio"}});
        if (onDone) onDone();
        return;
    }
    log.error(prefix + "]: guard ok, audio at " + platform::repairUtf8(*audioPath));

    // processing blocks the key and the button as in a first dictation. The run is not put into
    // pending_, though, so saveBeforeQuit does not wait for it; while it runs, the entry still
    // names the recording.
    appState_->setRecordingState(RecordingState::processing());
    scheduleSlowProcessingFlag(rules::slowProcessingThresholdSec);
    PipelineSetup setup;
    try {
        setup = buildPipeline();
    } catch (...) {
        const std::string description = describeError(std::current_exception());
        log.error(prefix + "]: buildPipeline threw: " + description);
        // The error goes into the entry being retried, not into a new one as failDictation would
        // do, and the state goes straight back to idle.
        appState_->history()->updateError(id, description);
        appState_->setRecordingState(RecordingState::idle());
        if (onDone) onDone();
        return;
    }
    log.error(prefix + "]: calling pipeline…");
    // withTimeout may move the recording after a failure, so the path used here is captured for
    // retryTranscribed to compare with the new one.
    withTimeout(rules::transcribeTimeoutSec, *audioPath, setup.pipeline,
                [weak = weak_from_this(), id, prefix, path = *audioPath, setup,
                 onDone = std::move(onDone)](platform::Result<SpeechResult> transcription) {
                    if (auto self = weak.lock())
                        self->retryTranscribed(id, prefix, path, setup, std::move(transcription));
                    if (onDone) onDone();
                });
}

// Finishes a retry inside its existing entry. A failure rewrites the entry's error and, if needed,
// its path; a success goes into the same entry through completeRetry. Unlike finishTranscribed it
// neither pastes nor tests the words per minute: the text goes to the entry and to the last
// transcription.
void RecordingCoordinator::retryTranscribed(const platform::Uuid& id, const std::string& prefix,
                                            const std::string& audioPath,
                                            const PipelineSetup& setup,
                                            platform::Result<SpeechResult> transcription) {
    auto& log = platform::log();
    if (!transcription.ok()) {
        std::optional<RetryableError> retryable;
        errorAs<RetryableError>(transcription.error(), retryable);
        const std::string message =
            retryable ? retryable->userMessage : describeError(transcription.error());
        log.error(prefix + "]: FAILED — " + message);
        // A recording that lay outside "Drav/audio" has just been moved there: keep its new place.
        std::optional<std::string> movedTo;
        // An empty movedTo means the path is unchanged: persistAudio returns a recording already
        // in the audio folder without moving it.
        if (retryable && retryable->savedAudioPath != audioPath)
            movedTo = retryable->savedAudioPath;
        appState_->history()->updateError(id, message, movedTo);
        appState_->setRecordingState(RecordingState::error(message));
        scheduleErrorReset();
        track("retry_failed", Value{{"error", message}});
        return;
    }
    const SpeechResult speech = std::move(transcription.value());
    log.error(prefix +
              "]: pipeline ok, text len=" + std::to_string(platform::characterCount(speech.text)));
    auto& settings = *appState_->settings();
    settings.markRequest();
    if (speech.usage) settings.recordSpend(*speech.usage);
    // The same rule as in finishTranscribed: 0 without the backend, the reported cost with it, and
    // unknown when no usage came.
    std::optional<double> cost;
    if (!usesBackend())
        cost = 0;
    else if (speech.usage)
        cost = speech.usage->costUSD;
    std::optional<std::int64_t> promptTokens, completionTokens;
    if (speech.usage) {
        promptTokens = speech.usage->promptTokens;
        completionTokens = speech.usage->completionTokens;
    }
    appState_->history()->completeRetry(id, speech.text, cost, promptTokens, completionTokens);
    // The store clears only "Drav/audio"; a recording that could never be moved there still lies
    // in the temporary folder, and once the entry has let go of it, it has served its purpose.
    const auto path = std::filesystem::path(audioPath).lexically_normal();
    // Both sides are normalised as text, so "/tmp/a/../x.m4a" counts as lying in "/tmp"; the disk
    // is not asked.
    const auto folder = path.parent_path();
    if (folder == platform::paths().recordingsDirectory().lexically_normal() ||
        folder == platform::paths().temporaryDirectory().lexically_normal()) {
        // The file is removed only if the entry is found and names no recording any more. An entry
        // that is missing or kept its path leaves released false and the file in place.
        bool released = false;
        for (const auto& entry : appState_->history()->entries.get())
            if (entry.id == id) released = !entry.audioPath;
        if (released) removeQuietly(path);
    }
    if (setup.cloudMode) classifyInBackground(id, speech.text, *setup.cloudMode);
    appState_->setLastTranscription(speech.text);
    appState_->setRecordingState(RecordingState::idle());
    track("retry_success",
          Value{{"word_count", static_cast<std::int64_t>(
                                   platform::countPiecesBetweenWhitespaceAndNewlines(speech.text))},
                {"cost_usd", costValue(speech.usage)}});
    log.error(prefix + "]: success, replaced entry");
}

// Connects AppState's retry hook to the coordinator. The weak pointer matters: the coordinator
// holds AppState by a shared_ptr, and a strong pointer in the hook would tie the two into a cycle
// that keeps both alive.
void installRetryHook(AppState& appState,
                      const std::shared_ptr<RecordingCoordinator>& coordinator) {
    appState.retryTranscriptionHook = [weak = std::weak_ptr<RecordingCoordinator>(coordinator)](
                                          const platform::Uuid& id, std::function<void()> onDone) {
        // Posted, so the hook returns before retry changes the state.
        platform::mainQueue().post([weak, id, onDone = std::move(onDone)]() mutable {
            auto self = weak.lock();
            if (!self) {
                // Called here too, so a caller waiting for the end is not left hanging.
                if (onDone) onDone();
                return;
            }
            self->retry(id, std::move(onDone));
        });
    };
}

}  // namespace drav
