#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/MicrophonePermission.h"
#include "platform/audio/PulseConnection.h"

namespace drav::platform {

// Linux asks no one for the microphone: access is there exactly when something can be captured,
// so "authorized" means a readable stand-in file or a default source on the sound server, and
// anything else is the unknown status (never a refusal). The probe runs on a thread of its own
// when the object is made and again on each request; until the first one ends the status is
// notDetermined.
class PulseMicrophonePermission : public MicrophonePermission {
public:
    struct Options {
        std::optional<std::filesystem::path> micFile;  // the stand-in, as $DRAV_MIC_FILE names it
        PulseServer server;
    };
    static Options optionsFromEnvironment();

    explicit PulseMicrophonePermission(Options options = optionsFromEnvironment());
    // Waits for running probes, which take at most the connection time-out and one query.
    ~PulseMicrophonePermission() override;

    Status authorizationStatus() const override { return status_.load(); }
    // The completion runs on the probe's thread.
    void requestAccess(std::function<void(bool granted)> completion) override;

    // Blocking: whether anything can be captured now.
    static bool captureAvailable(const Options& options);

private:
    void probe(std::function<void(bool)> completion);

    Options options_;
    std::atomic<Status> status_{Status::notDetermined};
    std::mutex mutex_;
    std::list<std::thread> probes_;
};

}  // namespace drav::platform
