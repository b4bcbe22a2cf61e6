#include "platform/audio/PulseMicrophonePermission.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

namespace drav::platform {
namespace {

struct SourceQuery {
    pa_threaded_mainloop* loop = nullptr;
    bool done = false;
    std::string defaultSource;
    bool found = false;
};

// Runs one introspection call and waits on the event thread's lock until its callback says done,
// the connection breaks, or the server has not answered within `patience`. An operation given up
// on is cancelled before the wait returns: its callback would otherwise still run later and write
// into the caller's query, gone by then.
template <class Start>
void await(PulseConnection& connection, SourceQuery& query, std::chrono::milliseconds patience,
           Start start) {
    query.done = false;
    pa_operation* operation = start();
    if (!operation) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection.loop());
    bool expired = false;
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool* expired;
    } alarm{connection.loop(), &expired};
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(patience.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* a = static_cast<Alarm*>(data);
            *a->expired = true;
            pa_threaded_mainloop_signal(a->loop, 0);
        },
        &alarm);
    while (!query.done && !expired && pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           connection.isAlive()) {
        pa_threaded_mainloop_wait(connection.loop());
    }
    if (timer) api->time_free(timer);
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

bool defaultSourceExists(const PulseServer& server) {
    try {
        PulseConnection connection(server, "drav-microphone-probe");
        PulseConnection::Lock lock(connection);
        SourceQuery query;
        query.loop = connection.loop();
        await(connection, query, server.connectTimeout, [&] {
            return pa_context_get_server_info(
                connection.context(),
                [](pa_context*, const pa_server_info* info, void* data) {
                    auto& q = *static_cast<SourceQuery*>(data);
                    if (info && info->default_source_name)
                        q.defaultSource = info->default_source_name;
                    q.done = true;
                    pa_threaded_mainloop_signal(q.loop, 0);
                },
                &query);
        });
        const std::string name = server.device.empty() ? query.defaultSource : server.device;
        if (name.empty()) return false;
        await(connection, query, server.connectTimeout, [&] {
            return pa_context_get_source_info_by_name(
                connection.context(), name.c_str(),
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto& q = *static_cast<SourceQuery*>(data);
                    if (info) q.found = true;
                    if (eol) {
                        q.done = true;
                        pa_threaded_mainloop_signal(q.loop, 0);
                    }
                },
                &query);
        });
        return query.found;
    } catch (...) {
        return false;  // no server: nothing to capture from
    }
}

}  // namespace

PulseMicrophonePermission::Options PulseMicrophonePermission::optionsFromEnvironment() {
    Options options;
    if (const char* file = std::getenv("DRAV_MIC_FILE"); file && *file) options.micFile = file;
    return options;
}

PulseMicrophonePermission::PulseMicrophonePermission(Options options)
    : PulseMicrophonePermission(
          [options = std::move(options)] { return captureAvailable(options); }) {}

PulseMicrophonePermission::PulseMicrophonePermission(CaptureCheck check)
    : check_(std::move(check)) {
    probe({});
}

PulseMicrophonePermission::~PulseMicrophonePermission() {
    std::thread worker;
    {
        std::lock_guard lock(mutex_);
        worker = std::move(worker_);
    }
    if (worker.joinable()) worker.join();
}

void PulseMicrophonePermission::requestAccess(std::function<void(bool granted)> completion) {
    probe(std::move(completion));
}

bool PulseMicrophonePermission::captureAvailable(const Options& options) {
    if (options.micFile) return ::access(options.micFile->c_str(), R_OK) == 0;
    return defaultSourceExists(options.server);
}

void PulseMicrophonePermission::probe(std::function<void(bool)> completion) {
    std::lock_guard lock(mutex_);
    if (completion) waiting_.push_back(std::move(completion));
    probeWanted_ = true;
    if (probing_) return;  // the running probe starts another one when it ends
    probing_ = true;
    // The previous worker has left its loop under this lock: joining only waits for its exit.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this] { probeWhileWanted(); });
}

void PulseMicrophonePermission::probeWhileWanted() {
    std::unique_lock lock(mutex_);
    while (probeWanted_) {
        probeWanted_ = false;
        // Whoever asked before this probe starts gets its answer; later askers get the next one.
        auto completions = std::exchange(waiting_, {});
        lock.unlock();
        const bool available = check_();
        status_.store(available ? Status::authorized : Status::unknown);
        for (auto& completion : completions) completion(available);
        lock.lock();
    }
    probing_ = false;
}

}  // namespace drav::platform
