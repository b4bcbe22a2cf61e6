#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct wl_event_queue;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_source_v1;

namespace drav::platform {

class MainQueue;
class WaylandConnection;

// The sources of our clipboard selections, served on a thread of their own with an event queue
// of their own: a program pasting asks for the data 10-50 ms after the keystroke, while our main
// thread may sit in X11 round trips for half a second. Each source keeps its own data until the
// compositor cancels it, so a write begun before the selection was replaced goes out in full.
// The writes do not block: one slow reader holds up nobody, a reader that takes nothing for
// stallLimit is given up on, and at most maxWrites are under way (more are refused).
class DataControlSources {
public:
    // The bytes for each type a source offers; a type without bytes is offered and never sent.
    using Payload = std::map<std::string, std::shared_ptr<const std::string>>;
    // Runs on the main queue when a program has taken in full what it asked of the source made
    // for `write`.
    using ReadHandler = std::function<void(std::int64_t write)>;

    static constexpr std::size_t maxWrites = 16;
    static constexpr std::chrono::seconds stallLimit{10};

    DataControlSources(std::shared_ptr<WaylandConnection> connection, MainQueue& queue,
                       ReadHandler read);
    ~DataControlSources();
    DataControlSources(const DataControlSources&) = delete;
    DataControlSources& operator=(const DataControlSources&) = delete;

    // Main thread: a source offering the payload's types, served from now on.
    zwlr_data_control_source_v1* create(std::int64_t write, Payload payload);

private:
    struct Source;
    struct Write;

    static void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1*);

    void run();
    void serveWrites();
    int msUntilNextStall() const;

    std::shared_ptr<WaylandConnection> connection_;
    MainQueue& queue_;
    ReadHandler read_;
    wl_event_queue* events_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;  // a wrapper of the connection's, on events_
    int wake_ = -1;                                    // an eventfd: stop
    mutable std::mutex mutex_;
    std::map<zwlr_data_control_source_v1*, std::unique_ptr<Source>> sources_;
    std::map<int, Write> writes_;  // by the reader's pipe; the thread's alone
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace drav::platform
