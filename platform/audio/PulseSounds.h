#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/PulseConnection.h"
#include "platform/Sounds.h"

namespace drav::platform {

// Our own short sounds, synthesised at start, played through PulseAudio. A worker thread makes
// the connection (so a hung server delays only later sounds, never the caller) and hands each
// sound to the server, which plays it on its own.
class PulseSounds : public Sounds {
public:
    static constexpr int sampleRate = 44100;

    explicit PulseSounds(PulseServer server);
    ~PulseSounds() override;

    void play(std::string_view name, float volume) override;

    // The samples of a named sound, mono float at 44 100 Hz; empty for a name we do not have.
    static std::vector<float> synthesise(std::string_view name);

private:
    struct Request {
        std::string name;
        float volume;
    };
    struct Playback;

    void run();
    void start(const Request& request);
    void finish(Playback* playback);

    PulseServer server_;
    std::unique_ptr<PulseConnection> connection_;  // used by the worker only
    std::set<Playback*> playing_;                  // guarded by the event thread's lock
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> requests_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace drav::platform
