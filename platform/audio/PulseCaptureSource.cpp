/*
 * Records mono float samples from a PulseAudio source and passes them to the caller's callback.
 * start() sets the stream up under the event thread's lock, then waits on mutex_ and changed_
 * until onStreamState reports how the connect ended. From then on the event thread calls onRead,
 * which empties the stream through readAvailable(), and stop() does so a last time on the calling
 * thread before the teardown. The event thread's lock guards the stream and the callbacks, while
 * mutex_ guards just streamState_.
 */
#include "platform/audio/PulseCaptureSource.h"

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <vector>

#include "platform/AudioRecorderBackend.h"
#include "base/Text.h"

namespace drav::platform {
namespace {

constexpr pa_usec_t fragmentMicroseconds = 20000;

}  // namespace

PulseCaptureSource::PulseCaptureSource(const PulseServer& server, int sampleRate)
    : server_(server),
      sampleRate_(sampleRate),
      connection_(std::make_unique<PulseConnection>(server, "Drav")) {}

PulseCaptureSource::~PulseCaptureSource() {
    // The stream belongs to the connection's context, so it goes first. stop() has also released
    // the event thread's lock by the time the connection ends that thread.
    stop();
    connection_.reset();
}

void PulseCaptureSource::start(Samples onSamples, Failure onFailure) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate_), 1};
    {
        // Held until the handlers and the connect request are in place, so no event meets a
        // half-prepared stream.
        PulseConnection::Lock lock(*connection_);
        if (stream_) throw AudioRecorderBackendError("PulseAudio: already capturing");
        onSamples_ = std::move(onSamples);
        onFailure_ = std::move(onFailure);
        stream_ = pa_stream_new(connection_->context(), "Recording", &sampleFormat, nullptr);
        if (!stream_) throw AudioRecorderBackendError("PulseAudio: " + connection_->lastError());
        pa_stream_set_state_callback(stream_, &PulseCaptureSource::onStreamState, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureSource::onRead, this);
        pa_buffer_attr attributes{};
        // The largest value leaves the buffer's upper limit to the server.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // At 16000 Hz, 20000 microseconds are 320 samples of 4 bytes, a fragment of 1280 bytes.
        attributes.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentMicroseconds, &sampleFormat));
        const char* device = server_.device.empty() ? nullptr : server_.device.c_str();
        if (pa_stream_connect_record(stream_, device, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            const std::string message = connection_->lastError();
            disconnectStream();
            throw AudioRecorderBackendError("PulseAudio: " + message);
        }
        connection_->setOnLost([this](const std::string& message) { fail(message); });
    }
    // The event thread's lock is free again here: onStreamState needs that thread to run, and
    // holding the lock would turn each wait into a time-out.
    std::unique_lock lock(mutex_);
    const bool settled = changed_.wait_for(lock, server_.connectTimeout, [&] {
        return streamState_ == PA_STREAM_READY || streamState_ == PA_STREAM_FAILED ||
               streamState_ == PA_STREAM_TERMINATED;
    });
    const int state = streamState_;
    // Released before the event thread's lock is taken below: onStreamState takes mutex_ while
    // that lock is held, so the opposite order could deadlock.
    lock.unlock();
    if (!settled || state != PA_STREAM_READY) {
        std::string message = settled ? connection_->lastError() : pa_strerror(PA_ERR_TIMEOUT);
        PulseConnection::Lock loopLock(*connection_);
        disconnectStream();
        throw AudioRecorderBackendError(repairUtf8("PulseAudio: " + message));
    }
}

void PulseCaptureSource::stop() {
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    if (!stream_) return;
    // What the server already handed over still belongs to the recording: the last word.
    if (!failed_ && pa_stream_get_state(stream_) == PA_STREAM_READY) readAvailable();
    disconnectStream();
}

// The caller holds the event thread's lock. The handlers are removed before the disconnect, so the
// termination it causes is not reported as a failure.
void PulseCaptureSource::disconnectStream() {
    if (!stream_) return;
    connection_->setOnLost(nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseCaptureSource::onStreamState(pa_stream* stream, void* opaque) {
    auto* self = static_cast<PulseCaptureSource*>(opaque);
    const int state = pa_stream_get_state(stream);
    int previous;
    {
        std::lock_guard lock(self->mutex_);
        previous = self->streamState_;
        self->streamState_ = state;
    }
    self->changed_.notify_all();
    // Only the loss of a stream that was ready goes to fail(). A stream that fails while
    // connecting ends the wait in start(), which throws.
    if (previous == PA_STREAM_READY &&
        (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
        self->fail("PulseAudio: " + self->connection_->lastError());
    }
}

void PulseCaptureSource::onRead(pa_stream*, std::size_t, void* opaque) {
    static_cast<PulseCaptureSource*>(opaque)->readAvailable();
}

void PulseCaptureSource::readAvailable() {
    std::vector<float> silence;
    while (!failed_ && pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            fail("PulseAudio: " + connection_->lastError());
            return;
        }
        // No bytes means an empty buffer, and there is no fragment to drop.
        if (bytes == 0) return;
        const std::size_t count = bytes / sizeof(float);
        if (data) {
            onSamples_(static_cast<const float*>(data), count);
        } else {
            // A hole in the stream: keep the timeline, fill it with silence.
            silence.assign(count, 0.0f);
            onSamples_(silence.data(), count);
        }
        // Peeking does not advance the stream, so holes are dropped too. The data pointer ends
        // with this call: the receiver has to be done with the samples by then.
        pa_stream_drop(stream_);
    }
}

// One break can arrive twice, from the connection's handler and from the stream's state. failed_
// lets the first through and also stops further reading.
void PulseCaptureSource::fail(const std::string& message) {
    if (failed_) return;
    failed_ = true;
    if (onFailure_) onFailure_(repairUtf8(message));
}

}  // namespace drav::platform
