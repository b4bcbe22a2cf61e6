#include "platform/audio/PulseMicrophonePermission.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace drav::platform {
namespace {

struct SourceQuery {
    pa_threaded_mainloop* loop = nullptr;
    bool done = false;
    std::string defaultSource;
    bool found = false;
};

// Runs one introspection call and waits on the event thread's lock until its callback says done.
template <class Start>
void await(PulseConnection& connection, SourceQuery& query, Start start) {
    query.done = false;
    pa_operation* operation = start();
    if (!operation) return;
    while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           connection.isAlive()) {
        pa_threaded_mainloop_wait(connection.loop());
    }
    pa_operation_unref(operation);
}

bool defaultSourceExists(const PulseServer& server) {
    try {
        PulseConnection connection(server, "drav-microphone-probe");
        PulseConnection::Lock lock(connection);
        SourceQuery query;
        query.loop = connection.loop();
        await(connection, query, [&] {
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
        await(connection, query, [&] {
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
    : options_(std::move(options)) {
    probe({});
}

PulseMicrophonePermission::~PulseMicrophonePermission() {
    std::lock_guard lock(mutex_);
    for (auto& thread : probes_) thread.join();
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
    probes_.emplace_back([this, completion = std::move(completion)] {
        const bool available = captureAvailable(options_);
        status_.store(available ? Status::authorized : Status::unknown);
        if (completion) completion(available);
    });
}

}  // namespace drav::platform
