#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/MicrophonePermission.h"
#include "platform/audio/PulseConnection.h"

namespace drav::platform {

// Linux asks no one for the microphone: access is there exactly when something can be captured,
// so "authorized" means a readable stand-in file or a default source on the sound server, and
// anything else is the unknown status (never a refusal). The probe runs on a worker thread when
// the object is made and again on each request; until the first one ends the status is
// notDetermined. Probes run one at a time on at most one thread: requests that arrive during a
// probe share the next one, so the stored status is always the newest answer.
class PulseMicrophonePermission : public MicrophonePermission {
public:
    struct Options {
        std::optional<std::filesystem::path> micFile;  // the stand-in, as $DRAV_MIC_FILE names it
        PulseServer server;
    };
    static Options optionsFromEnvironment();
    // Blocking: whether anything can be captured now.
    using CaptureCheck = std::function<bool()>;

    explicit PulseMicrophonePermission(Options options = optionsFromEnvironment());
    explicit PulseMicrophonePermission(CaptureCheck check);
    // Waits for the running probe, which takes at most the connection time-out for the
    // connection and for each of its two queries.
    ~PulseMicrophonePermission() override;

    Status authorizationStatus() const override { return status_.load(); }
    // The completion runs on the probe's thread.
    void requestAccess(std::function<void(bool granted)> completion) override;

    // The real check: the stand-in file when one is named, else the server's source.
    static bool captureAvailable(const Options& options);

private:
    void probe(std::function<void(bool)> completion);
    void probeWhileWanted();

    CaptureCheck check_;
    std::atomic<Status> status_{Status::notDetermined};
    std::mutex mutex_;
    bool probeWanted_ = false;
    bool probing_ = false;
    std::vector<std::function<void(bool)>> waiting_;
    std::thread worker_;
};

}  // namespace drav::platform
