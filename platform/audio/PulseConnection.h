#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

struct pa_context;
struct pa_threaded_mainloop;

namespace drav::platform {

// Where and how to reach the sound server.
struct PulseServer {
    std::string address{};  // empty: the user's default server ($PULSE_SERVER, the session's)
    std::string device{};   // source or sink name; empty: the server's default
    std::chrono::milliseconds connectTimeout{500};
};

// One connection to a PulseAudio server with its own event thread. The connection is waited for
// with a time-out, so a server that accepts but never answers costs at most that long; everything
// after it is asynchronous on the event thread. Never spawns a server.
class PulseConnection {
public:
    // Throws AudioRecorderBackendError with the server's message when the connection fails or
    // does not complete within the time-out.
    PulseConnection(const PulseServer& server, const std::string& clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    // False once the server went away.
    bool isAlive() const;
    // Called on the event thread when the connection breaks after it was made. Set it while
    // holding the Lock, so it never changes under a running call.
    void setOnLost(std::function<void(const std::string&)> onLost);

    // Holds the event thread's lock: every call on the context or its streams needs it.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // The text of the context's last error.
    std::string lastError() const;

private:
    static void onState(pa_context* context, void* self);
    void close();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int state_ = 0;  // pa_context_state_t
    std::function<void(const std::string&)> onLost_;
};

}  // namespace drav::platform
