#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/MainQueue.h"
#include "base/Result.h"
#include "base/Uuid.h"
#include "core/AppState.h"
#include "core/AudioRecorder.h"
#include "core/DictationRules.h"
#include "core/HotkeyReceiver.h"
#include "core/NudgeContent.h"
#include "core/TextInjector.h"
#include "history/HistoryEntry.h"
#include "history/HistoryStore.h"
#include "speech/OpenRouterService.h"
#include "speech/SpeechPipeline.h"

namespace drav {

// The dictation state machine, one for the run, main thread only: the gestures that start, keep,
// stop or discard a recording, the tips and sounds, finishing a dictation (drop rules,
// transcription under a time-out, hallucination filter, history, paste) and the retry of a saved
// one. Long work runs on workers through firstOf; every delayed step holds the coordinator weakly.
class RecordingCoordinator : public HotkeyReceiver,
                             public std::enable_shared_from_this<RecordingCoordinator> {
public:
    struct PipelineSetup {
        std::shared_ptr<SpeechPipeline> pipeline;
        // The credential of a cloud pipeline; none for the local one (then nothing is classified).
        std::optional<OpenRouterService::Mode> cloudMode;
    };
    using Done = std::function<void()>;

    static std::shared_ptr<RecordingCoordinator> create(std::shared_ptr<AppState> appState);
    RecordingCoordinator(const RecordingCoordinator&) = delete;
    RecordingCoordinator& operator=(const RecordingCoordinator&) = delete;

    // The hotkey's press and release. A press of Fn starts the recording at once, so no word is
    // lost, but the user hears and sees it only once Fn has been held alone for
    // fnHeldAloneBeforeStartSec or let go; a chord during that press undoes it without a trace.
    // A press that would end a hands-free recording waits as long, and a chord leaves it running;
    // the second tap of a double tap waits too, and a chord there discards the recording.
    void handleKeyDown() override;
    void handleFnKeyDown() override;
    void handleFnChord() override;
    void handleKeyUp() override;
    // The record button and the menu item: starts a hands-free recording or finishes one.
    void toggleRecording();

    // Stops the recorder and takes the recording to its end; `onDone` follows once everything,
    // the paste included, is over. Never fails towards its caller.
    void finishRecording(Done onDone = {});
    // Discards a running recording and its file.
    void cancelRecording();
    void doubleTapWindowExpired();
    // Before the program ends: a running recording is stopped and kept as a failed entry that can
    // be retried (unless the drop rules discard it, as they would have at a release); a
    // dictation on its way may finish within `graceSec`, else it is kept the same way. `onSaved`
    // follows once nothing is left to save; with no grace, before the call returns. The
    // coordinator takes no new dictation afterwards. A second call during the wait adds nothing
    // (the first one's `onSaved` follows) unless it gives no grace, which ends the wait at once;
    // after the wait, its `onSaved` follows at once.
    void saveBeforeQuit(double graceSec, Done onSaved);
    // Recordings a killed run left in the recordings folder (or, from older versions, straight in
    // the temporary folder) become failed entries, once, whenever they hold sound; a file there
    // with nothing usable is removed, one that cannot be completed now stays for the next start.
    // Only for the one running instance, before its first recording. `onDone` follows when all
    // are handled.
    void recoverLeftRecordings(Done onDone = {});
    // Transcribes a failed entry's saved recording again and replaces the entry.
    void retry(const platform::Uuid& id, Done onDone = {});

    // A fresh pipeline for the current preset and credential. Throws DravikError.
    PipelineSetup buildPipeline();
    bool usesBackend() const;
    // Throws DravikError::signInRequired.
    OpenRouterService::Mode resolveCloudMode();
    std::shared_ptr<SpeechPipeline> makeCloudPipeline(
        std::shared_ptr<const OpenRouterService> service);
    // Files the text under a category with a client of its own; returns at once.
    void classifyInBackground(const platform::Uuid& id, const std::string& text,
                              const OpenRouterService::Mode& mode);

    // Runs the pipeline on the recording against the time-out. On any failure the recording is
    // saved for a retry and the failure comes back as a RetryableError naming the saved file, or
    // the file where it lies when it could not be moved. A recording that no longer exists gives
    // the failure itself, which nothing can retry.
    // The returned token gives the run up; its failure is then delivered as any other.
    platform::CancelToken withTimeout(double seconds, const std::filesystem::path& url,
                                      std::shared_ptr<SpeechPipeline> pipeline,
                                      std::function<void(platform::Result<SpeechResult>)> onDone);
    // Moves the recording into "Drav/audio" (mode 0600); the saved path, or none when there was
    // no file or it could not be moved. A file already there stays where it is.
    static std::optional<std::string> persistAudio(const std::filesystem::path& url);
    void scheduleSlowProcessingFlag(double seconds);
    void scheduleErrorReset();
    std::string hotkeyDisplayName() const;
    void showNudgeWhenIdle(NudgeContent content);

    const std::shared_ptr<AppState>& appState() const { return appState_; }
    // For the HUD's level poll, which holds it weakly.
    const std::shared_ptr<AudioRecorder>& recorder() const { return recorder_; }
    TextInjector& injector() { return injector_; }

    // Tests and benchmarks: builds pipelines instead of buildPipeline's own choice.
    std::function<PipelineSetup()> pipelineBuilderOverride;

private:
    enum class Mode { holdPending, awaitingDoubleTap, toggleSticky };
    using Date = std::chrono::system_clock::time_point;

    explicit RecordingCoordinator(std::shared_ptr<AppState> appState);

    template <class Fn>
    void postTask(Fn fn);
    enum class DeferredPress { endHandsFree, confirmDoubleTap };
    void press(bool mayBeChord);
    void deferOrDo(bool mayBeChord, DeferredPress action);
    void doDeferredPress(DeferredPress action);
    void confirmFnPressLater();
    void confirmFnPress();
    void startFinishing();
    // From a successful start until the recording stops: a microphone that stops delivering on
    // the way is told on the HUD and in the log.
    void watchCapture();
    void checkCapture();
    void shortTapTip();
    void longHoldTip();
    void finishStopped(const AudioRecorder::RecordingResult& result,
                       const std::optional<std::string>& frontApp, Done onDone);
    void finishTranscribed(const AudioRecorder::RecordingResult& result,
                           const std::optional<std::string>& frontApp, const PipelineSetup& setup,
                           std::chrono::steady_clock::time_point startedAt,
                           platform::Result<SpeechResult> transcription, Done onDone);
    void failDictation(std::exception_ptr error, double durationSec,
                       const std::optional<std::string>& frontApp);
    // Stores the entry, then removes `recordingToRemove` (the dictation's recording, once its
    // text is stored); an entry the history refuses is kept, with that recording, and offered to
    // the history again (keepNotStored).
    HistoryStore::AddOutcome store(
        const HistoryEntry& entry,
        const std::optional<std::filesystem::path>& recordingToRemove = std::nullopt);
    void paste(const std::string& text, Done onDone);
    void retryTranscribed(const platform::Uuid& id, const std::string& prefix,
                          const std::string& audioPath, const PipelineSetup& setup,
                          platform::Result<SpeechResult> transcription);
    void checkNudge(NudgeContent content, int checksLeft);
    struct PendingDictation;
    void dictationSettled(const std::shared_ptr<PendingDictation>& dictation);
    void keepInterruptedRecording();
    void giveUpPendingDictation();
    void keepLeftRecording(const std::filesystem::path& file, double durationSec,
                           std::chrono::system_clock::time_point recordedAt);
    // The history could not take the entry (a full disk, say): it is offered again every few
    // seconds, and its recording, if any, stays until it is taken.
    void keepNotStored(HistoryEntry entry, std::optional<std::filesystem::path> recording);
    void offerNotStored();
    void sayCutByFullDisk(const AudioRecorder::RecordingResult& result);

    const std::shared_ptr<AppState> appState_;
    const std::shared_ptr<AudioRecorder> recorder_ = std::make_shared<AudioRecorder>();
    TextInjector injector_;

    std::optional<Mode> currentMode_;
    std::optional<Date> keyDownAt_;
    std::optional<Date> lastKeyUpAt_;
    platform::Timer doubleTapCancelTask_;
    bool currentRecordingWasHold_ = false;
    // The application in front when the recording started: what a quit stores with it, since
    // asking the display then may find it gone.
    std::optional<std::string> frontAppAtStart_;
    platform::Timer captureWatch_;

    // What a press of Fn did that is not confirmed yet (held alone long enough, or let go). A
    // start: the recorder runs (or failed to start) while the recording state, which the HUD
    // shows, still says idle. Or what the press does to a running recording, not done yet.
    struct UnannouncedStart {
        std::optional<platform::Log::Line> recorderLine;
        std::optional<std::string> failure;
    };
    std::optional<UnannouncedStart> unannouncedStart_;
    std::optional<DeferredPress> deferredPress_;
    platform::Timer announceTimer_;
    // The Fn press in progress started the recording, so a chord takes it back.
    bool chordUndoesPress_ = false;

    // A stopped recording on its way through the pipeline, until its paste is over.
    struct PendingDictation {
        AudioRecorder::RecordingResult result;
        std::optional<std::string> frontApp;
        platform::CancelToken run;
        bool transcribed = false;  // its entry is stored; only the paste may be left
    };
    std::shared_ptr<PendingDictation> pending_;
    // Set once the program is quitting: called when the pending dictation has settled.
    Done quitSaved_;
    platform::Timer quitDeadline_;
    bool quitting_ = false;

    struct NotStored {
        HistoryEntry entry;
        std::optional<std::filesystem::path> recording;
    };
    std::vector<NotStored> notStored_;
    platform::Timer notStoredRetry_;
};

// Lets the history list retry through AppState; holds the coordinator weakly.
void installRetryHook(AppState& appState, const std::shared_ptr<RecordingCoordinator>& coordinator);

}  // namespace drav
