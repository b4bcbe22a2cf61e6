/*
 * Synthesises short named sounds and plays each on a PulseAudio stream of its own. play() only
 * queues a request; the worker thread computes the samples, opens or replaces the connection and
 * starts the stream. Callbacks on the event thread then write the samples, wait for the drain and
 * call finish(). The worker does not wait for a sound to end, so sounds can overlap. mutex_ guards
 * the queue and stopping_, while the event thread's lock guards the set of running playbacks.
 */
#include "platform/audio/PulseSounds.h"

#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/AppError.h"
#include "base/Log.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// A sine whose frequency glides exponentially from `from` to `to` over the length.
std::vector<float> glide(double seconds, double from, double to, double decay) {
    const auto count = static_cast<std::size_t>(seconds * PulseSounds::sampleRate);
    std::vector<float> out(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / PulseSounds::sampleRate;
        // Equal times give equal ratios: from 1200 to 300 Hz the midpoint is 1200 * 0.25^0.5 = 600
        // Hz, not 750.
        const double frequency = from * std::pow(to / from, t / seconds);
        // The phase is summed step by step, because the sine of frequency times time would give a
        // wrong pitch while the frequency moves.
        phase += twoPi * frequency / PulseSounds::sampleRate;
        // A rise over 2 ms avoids a click at the start. The decay handles the end: after 0.08 s
        // with a decay of 0.015 about half a percent is left.
        const double attack = std::min(1.0, t / 0.002);
        out[i] = static_cast<float>(std::sin(phase) * attack * std::exp(-t / decay));
    }
    return out;
}

// Partials (frequency, level, decay) summed: a struck, ringing body.
std::vector<float> ring(double seconds, const std::vector<std::array<double, 3>>& partials) {
    const auto count = static_cast<std::size_t>(seconds * PulseSounds::sampleRate);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / PulseSounds::sampleRate;
        double value = 0;
        for (const auto& [frequency, level, decay] : partials) {
            // Each partial fades at its own rate: in "Glass" the one at 3920 Hz falls to 1/e in
            // 0.06 s, the one at 1568 Hz in 0.2 s.
            value += level * std::sin(twoPi * frequency * t) * std::exp(-t / decay);
        }
        out[i] = static_cast<float>(value * std::min(1.0, t / 0.003));
    }
    return out;
}

// A 140 Hz tone with two weaker overtones, made to pulse 28 times a second.
std::vector<float> purr() {
    const double seconds = 0.35;
    const auto count = static_cast<std::size_t>(seconds * PulseSounds::sampleRate);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / PulseSounds::sampleRate;
        const double tone = std::sin(twoPi * 140 * t) + 0.5 * std::sin(twoPi * 280 * t) +
                            0.25 * std::sin(twoPi * 420 * t);
        // Swings between 0.1 and 1.0, so the tone never stops entirely between pulses.
        const double flutter = 0.55 + 0.45 * std::sin(twoPi * 28 * t);
        // Rises over the first 30 ms and falls over the last 60 ms: at 0.32 s the factor is 0.03 /
        // 0.06 = 0.5.
        const double envelope = std::min({1.0, t / 0.03, (seconds - t) / 0.06});
        out[i] = static_cast<float>(tone * flutter * envelope);
    }
    return out;
}

// Scales the largest magnitude to `peak`: with a highest sample of 1.6 and a peak of 0.8 each
// sample is halved. Empty or all-zero input stays as it is, which avoids dividing by zero.
void normalise(std::vector<float>& samples, float peak) {
    float highest = 0;
    for (float s : samples) highest = std::max(highest, std::abs(s));
    if (highest > 0) {
        for (float& s : samples) s *= peak / highest;
    }
}

}  // namespace

// One sound under way, allocated by start() and freed by finish(). It lives on the heap because
// the stream's callbacks use it after start() has returned.
struct PulseSounds::Playback {
    PulseSounds* owner;
    pa_stream* stream;
    std::vector<float> samples;
    pa_operation* drain = nullptr;  // pending until the server has played every sample
};

PulseSounds::PulseSounds(PulseServer server)
    : server_(std::move(server)), worker_([this] { run(); }) {}

PulseSounds::~PulseSounds() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Once the worker has ended, no new playback or connection can appear, so the rest can be
    // taken down. Requests still queued are dropped.
    worker_.join();
    if (connection_) {
        {
            // The lock's scope ends before the connection is reset, since closing joins the event
            // thread, which may need this lock to finish.
            PulseConnection::Lock lock(*connection_);
            while (!playing_.empty()) finish(*playing_.begin());
        }
        connection_.reset();
    }
}

void PulseSounds::play(std::string_view name, float volume) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({std::string(name), std::clamp(volume, 0.0f, 1.0f)});
    }
    wake_.notify_all();
}

// An unknown name gives an empty vector, which start() takes as nothing to play.
std::vector<float> PulseSounds::synthesise(std::string_view name) {
    std::vector<float> out;
    if (name == "Pop") {
        out = glide(0.08, 1200, 300, 0.015);
    } else if (name == "Purr") {
        out = purr();
    } else if (name == "Bottle") {
        out = glide(0.2, 480, 560, 0.05);
    } else if (name == "Glass") {
        out = ring(0.6, {{1568, 1.0, 0.2}, {2350, 0.5, 0.12}, {3920, 0.25, 0.06}});
    }
    // A common peak of 0.8 makes the request's volume the only difference in peak between sounds.
    normalise(out, 0.8f);
    return out;
}

void PulseSounds::run() {
    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
            if (stopping_) return;
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        // Called without mutex_, so play() does not wait for the synthesis or a slow connection.
        start(request);
    }
}

void PulseSounds::start(const Request& request) {
    std::vector<float> samples = synthesise(request.name);
    if (samples.empty() || request.volume <= 0) return;
    for (float& s : samples) s *= request.volume;
    // The connection is made for the first audible sound and kept for later ones. When it has
    // broken, its playbacks are finished first, while their context still exists.
    if (!connection_ || !connection_->isAlive()) {
        if (connection_) {
            PulseConnection::Lock lock(*connection_);
            while (!playing_.empty()) finish(*playing_.begin());
        }
        connection_.reset();
        try {
            connection_ = std::make_unique<PulseConnection>(server_, "Drav sounds");
        } catch (const AppError& error) {
            if (Platform::isInstalled() && Platform::current().log) {
                platform::log().error("Sounds: " + error.description());
            }
            // This sound is lost, but connection_ stays empty, so the next request tries to
            // connect again.
            return;
        }
    }
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, sampleRate, 1};
    // Held to the end of the function, so no callback sees the playback before it is registered
    // and connected.
    PulseConnection::Lock lock(*connection_);
    pa_stream* stream = pa_stream_new(connection_->context(), request.name.c_str(), &sampleFormat, nullptr);
    if (!stream) return;
    auto* playback = new Playback{this, stream, std::move(samples)};
    playing_.insert(playback);
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* s, void* opaque) {
            auto* p = static_cast<Playback*>(opaque);
            const pa_stream_state_t state = pa_stream_get_state(s);
            if (state == PA_STREAM_READY) {
                // Without a free callback PulseAudio copies the samples, and the whole sound goes
                // in with one write.
                pa_stream_write(s, p->samples.data(), p->samples.size() * sizeof(float), nullptr, 0,
                                PA_SEEK_RELATIVE);
                p->drain = pa_stream_drain(
                    s,
                    [](pa_stream*, int, void* o) {
                        auto* done = static_cast<Playback*>(o);
                        pa_operation_unref(done->drain);  // completing now: nothing to cancel
                        done->drain = nullptr;
                        done->owner->finish(done);
                    },
                    p);
                // With no drain operation no callback would ever end this playback, so it ends
                // here.
                if (!p->drain) p->owner->finish(p);
            } else if (state == PA_STREAM_FAILED) {
                p->owner->finish(p);
            }
        },
        playback);
    const char* device = server_.device.empty() ? nullptr : server_.device.c_str();
    if (pa_stream_connect_playback(stream, device, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
        finish(playback);
    }
}

// Several paths can end the same playback. Only the call that still finds it in playing_ goes on,
// and the others return before touching the pointer's target.
void PulseSounds::finish(Playback* playback) {
    // Runs with the event thread's lock held (its callbacks, or our own locked sections).
    if (!playing_.erase(playback)) return;
    // The drain's reply can still arrive after the stream is disconnected: cancelling the
    // operation is what keeps its callback from reaching the freed playback.
    if (playback->drain) {
        pa_operation_cancel(playback->drain);
        pa_operation_unref(playback->drain);
    }
    // Cleared before the disconnect, so no later state change reaches the playback deleted below.
    pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    pa_stream_disconnect(playback->stream);
    pa_stream_unref(playback->stream);
    delete playback;
}

}  // namespace drav::platform
