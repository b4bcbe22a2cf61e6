/*
 * Answers paste requests on a separate thread. The main thread creates sources through `create`;
 * their events arrive on a private queue that only `run` dispatches. A send request becomes an
 * entry in `writes_`, which serveWrites advances whenever a pipe has room, and a completed one is
 * reported through the main queue. `mutex_` guards `sources_` and `stopping_`, which both threads
 * touch, while `writes_` needs no lock because it belongs to the thread.
 */
#include "platform/wayland/DataControlSources.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/Platform.h"
#include "platform/wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace drav::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

// The listener's user data for one source. It lives on the heap because libwayland holds its
// address until the source is destroyed, and its payload stays unchanged after `create`, so the
// thread reads it without the lock.
struct DataControlSources::Source {
    DataControlSources* owner;
    std::int64_t write;
    Payload payload;
};

// One transfer to one reader. Sharing the bytes lets it outlive the source it came from.
struct DataControlSources::Write {
    std::shared_ptr<const std::string> bytes;
    std::size_t done = 0;
    std::int64_t write = 0;
    SteadyClock::time_point lastProgress;
};

DataControlSources::DataControlSources(std::shared_ptr<WaylandConnection> connection,
                                       MainQueue& queue, ReadHandler read)
    : connection_(std::move(connection)), queue_(queue), read_(std::move(read)) {
    // On these early returns no thread starts and `manager_` stays null, which makes `create`
    // return null.
    if (!connection_->isAvailable() || !connection_->dataControlManager()) return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return;
    events_ = wl_display_create_queue(connection_->display());
    // Sources made through the wrapper are on our queue from their first event on.
    manager_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_proxy_create_wrapper(connection_->dataControlManager()));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager_), events_);
    // Started last, because `run` uses the eventfd and the queue from its first round.
    thread_ = std::thread([this] { run(); });
}

DataControlSources::~DataControlSources() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            // Set before the wake-up, so that the woken thread finds it. Without the eventfd
            // write, an idle thread would stay in poll and the join would wait for it.
            stopping_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
        thread_.join();
    }
    // With the thread joined, no lock is needed. The proxies must go before the queue they are
    // attached to.
    for (const auto& [proxy, source] : sources_) zwlr_data_control_source_v1_destroy(proxy);
    sources_.clear();
    if (manager_) wl_proxy_wrapper_destroy(manager_);
    if (events_) wl_event_queue_destroy(events_);
    if (wake_ >= 0) close(wake_);
}

zwlr_data_control_source_v1* DataControlSources::create(std::int64_t write, Payload payload) {
    if (!manager_) return nullptr;
    static const zwlr_data_control_source_v1_listener listener = {&DataControlSources::onSend,
                                                                  &DataControlSources::onCancelled};
    auto source = std::make_unique<Source>(Source{this, write, std::move(payload)});
    auto* proxy = zwlr_data_control_manager_v1_create_data_source(manager_);
    for (const auto& [type, bytes] : source->payload)
        zwlr_data_control_source_v1_offer(proxy, type.c_str());
    std::lock_guard lock(mutex_);
    zwlr_data_control_source_v1_add_listener(proxy, &listener, source.get());
    sources_.emplace(proxy, std::move(source));
    return proxy;
}

// Called on the serving thread during dispatch. It only records the request, and the descriptor is
// ours to close on every path.
void DataControlSources::onSend(void* data, zwlr_data_control_source_v1*, const char* type,
                                int fd) {
    auto* source = static_cast<Source*>(data);
    auto* self = source->owner;
    const auto found = source->payload.find(type);
    // Closing at once gives the reader an empty result instead of leaving it waiting.
    if (found == source->payload.end() || !found->second) {
        close(fd);
        return;
    }
    if (self->writes_.size() >= maxWrites) {
        log().error(
            "Pasteboard: too many programs are reading the clipboard at once; one more "
            "is turned away");
        close(fd);
        return;
    }
    // Without this, a full pipe would block the thread, and with it all other readers.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    self->writes_[fd] = Write{found->second, 0, source->write, SteadyClock::now()};
}

void DataControlSources::onCancelled(void* data, zwlr_data_control_source_v1* proxy) {
    auto* self = static_cast<Source*>(data)->owner;
    zwlr_data_control_source_v1_destroy(proxy);
    // The writes under way keep their own bytes.
    std::lock_guard lock(self->mutex_);
    self->sources_.erase(proxy);
}

// The timeout for poll: -1 waits indefinitely when nothing is being sent. A sole write that last
// progressed 3 s ago gives 7000 ms. Rounding up avoids waking just short of the limit and
// spinning.
int DataControlSources::msUntilNextStall() const {
    if (writes_.empty()) return -1;
    auto next = SteadyClock::time_point::max();
    for (const auto& [fd, write] : writes_) next = std::min(next, write.lastProgress + stallLimit);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - SteadyClock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

void DataControlSources::serveWrites() {
    const auto now = SteadyClock::now();
    for (auto it = writes_.begin(); it != writes_.end();) {
        Write& write = it->second;
        bool failed = false;
        // Writes until the pipe is full. For 100000 bytes and room for 65536, the first pass
        // leaves `done` at 65536 and the entry waits for the pipe to drain. Empty bytes skip the
        // loop and count as complete.
        while (write.done < write.bytes->size()) {
            const ssize_t n = ::write(it->first, write.bytes->data() + write.done,
                                      write.bytes->size() - write.done);
            if (n > 0) {
                write.done += static_cast<std::size_t>(n);
                write.lastProgress = now;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                failed = !(n < 0 && errno == EAGAIN);  // else the pipe is full for now
                break;
            }
        }
        const bool complete = write.done == write.bytes->size();
        if (!complete && !failed && now - write.lastProgress >= stallLimit) {
            log().error(
                "Pasteboard: a program reading the clipboard stopped taking data; "
                "given up");
            failed = true;
        }
        if (!complete && !failed) {
            ++it;
            continue;
        }
        // Closing is what tells the reader that the data has ended.
        close(it->first);
        // Only complete transfers are reported. The handler and number are copied because the
        // entry is erased next and the task runs later.
        if (complete) queue_.post([read = read_, number = write.write] { read(number); });
        it = writes_.erase(it);
    }
}

void DataControlSources::run() {
    // A reader that goes away must not take us with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked for this thread alone; a write to a closed pipe then returns EPIPE, which
    // serveWrites treats as a failed transfer.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    wl_display* display = connection_->display();
    // Weak, so a task still waiting in the main queue doesn't keep the connection alive.
    const std::weak_ptr<WaylandConnection> mainConnection = connection_;
    bool listening = true;
    for (;;) {
        // Preparing fails while our queue holds undispatched events, so those are handled first.
        // Once it succeeds, the round must either read or cancel, or other threads reading the
        // same display would be held up.
        while (listening && wl_display_prepare_read_queue(display, events_) != 0)
            if (wl_display_dispatch_queue_pending(display, events_) < 0) listening = false;
        if (listening) wl_display_flush(display);

        // The order matters: the display is at index 1 when present, and that is where its result
        // is looked up below.
        std::vector<pollfd> polled = {{wake_, POLLIN, 0}};
        if (listening) polled.push_back({wl_display_get_fd(display), POLLIN, 0});
        for (const auto& [fd, write] : writes_) polled.push_back({fd, POLLOUT, 0});
        const int ready = poll(polled.data(), polled.size(), msUntilNextStall());

        if (listening) {
            // After a timeout or a failed poll this is 0, which leads to the cancel branch.
            const short got = ready > 0 ? polled[1].revents : 0;
            if (got & POLLIN) {
                if (wl_display_read_events(display) < 0) {
                    listening = false;
                } else {
                    // The events we read for the main thread's queue wait for it; its socket
                    // notifier may not fire again for them.
                    queue_.post([mainConnection] {
                        if (auto connection = mainConnection.lock()) connection->dispatchPending();
                    });
                }
            } else {
                wl_display_cancel_read(display);
                if (got & (POLLERR | POLLHUP)) listening = false;
            }
            // Dispatching may add writes through onSend; serveWrites tries them in this same
            // round. Once listening has ended, the loop still serves the transfers under way.
            if (listening && wl_display_dispatch_queue_pending(display, events_) < 0)
                listening = false;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        serveWrites();
    }
    // On shutdown unfinished transfers are cut off and not reported as read.
    for (const auto& [fd, write] : writes_) close(fd);
    writes_.clear();
}

}  // namespace drav::platform
