#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/audio/CaptureSource.h"
#include "platform/audio/PulseConnection.h"

struct pa_stream;

namespace drav::platform {

// The microphone through PulseAudio: a record stream of mono float samples in fragments of about
// 20 ms. Connects when made, so a missing or silent server is a creation error.
class PulseCaptureSource : public CaptureSource {
public:
    // Throws AudioRecorderBackendError with the server's message.
    PulseCaptureSource(const PulseServer& server, int sampleRate);
    ~PulseCaptureSource() override;

    void start(Samples onSamples, Failure onFailure) override;
    void stop() override;

private:
    static void onStreamState(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    void readAvailable();
    void fail(const std::string& message);
    void disconnectStream();

    PulseServer server_;
    int sampleRate_;
    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    Samples onSamples_;
    Failure onFailure_;
    bool failed_ = false;  // guarded by the event thread's lock
    std::mutex mutex_;
    std::condition_variable changed_;
    int streamState_ = 0;  // pa_stream_state_t
};

}  // namespace drav::platform
