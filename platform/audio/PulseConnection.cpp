/*
 * Opens a PulseAudio context with its own event thread and blocks the constructor until the server
 * is ready, has failed or has run out of time. onState runs on the event thread, stores each state
 * under mutex_, wakes the waiting threads and reports the break of a connection that was ready.
 * mutex_ covers the state and the handler, whereas Lock takes the event thread's own lock for work
 * on the context.
 */
#include "platform/audio/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/thread-mainloop.h>

#include "base/Text.h"
#include "platform/AudioRecorderBackend.h"

namespace drav::platform {

PulseConnection::PulseConnection(const PulseServer& server, const std::string& clientName) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw AudioRecorderBackendError("PulseAudio: out of memory");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
    if (!context_) {
        pa_threaded_mainloop_free(loop_);
        throw AudioRecorderBackendError("PulseAudio: out of memory");
    }
    pa_context_set_state_callback(context_, &PulseConnection::onState, this);
    // A constructor that throws gets no destructor call, so the loop and context are released
    // here. The message is a copy and outlives the context.
    auto giveUp = [&](std::string message) {
        close();
        throw AudioRecorderBackendError(repairUtf8("PulseAudio: " + message));
    };
    // The event thread does not run yet, so the context needs no lock here.
    if (pa_context_connect(context_, server.address.empty() ? nullptr : server.address.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        giveUp(pa_strerror(pa_context_errno(context_)));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) giveUp("cannot start the event thread");

    // Waited for here, outside the event thread's lock, so the wait can end on its own.
    std::unique_lock lock(mutex_);
    const bool settled = changed_.wait_for(lock, server.connectTimeout, [&] {
        return state_ == PA_CONTEXT_READY || state_ == PA_CONTEXT_FAILED ||
               state_ == PA_CONTEXT_TERMINATED;
    });
    const int state = state_;
    // close() waits for the event thread to end, and onState may need mutex_ to get there.
    lock.unlock();
    if (!settled) giveUp(pa_strerror(PA_ERR_TIMEOUT));
    if (state != PA_CONTEXT_READY) giveUp(lastError());
}

PulseConnection::~PulseConnection() {
    close();
}

// Must run outside the event thread and without its lock, because stopping joins that thread.
// After that nothing else uses the context, and the loop goes last since the context works through
// its API. The pointers are cleared, so a second call does nothing.
void PulseConnection::close() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

bool PulseConnection::isAlive() const {
    std::lock_guard lock(mutex_);
    return state_ == PA_CONTEXT_READY;
}

void PulseConnection::setOnLost(std::function<void(const std::string&)> onLost) {
    std::lock_guard lock(mutex_);
    onLost_ = std::move(onLost);
}

std::string PulseConnection::lastError() const {
    return repairUtf8(pa_strerror(pa_context_errno(context_)));
}

void PulseConnection::onState(pa_context* context, void* opaque) {
    auto* self = static_cast<PulseConnection*>(opaque);
    const int state = pa_context_get_state(context);
    // Copied under mutex_ but called after its release, so the handler may itself call isAlive()
    // or setOnLost().
    std::function<void(const std::string&)> onLost;
    {
        std::lock_guard lock(self->mutex_);
        // A failure before the connection was ready is left to the constructor, which throws.
        const bool wasReady = self->state_ == PA_CONTEXT_READY;
        self->state_ = state;
        if (wasReady && (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)) {
            onLost = self->onLost_;
        }
    }
    self->changed_.notify_all();
    // Whoever waits on the event thread's lock for an answer learns that none will come.
    pa_threaded_mainloop_signal(self->loop_, 0);
    if (onLost) onLost("PulseAudio: " + self->lastError());
}

PulseConnection::Lock::Lock(const PulseConnection& connection) : loop_(connection.loop_) {
    // PulseAudio's callbacks already run with this lock held and must not take it again.
    pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() {
    pa_threaded_mainloop_unlock(loop_);
}

}  // namespace drav::platform
