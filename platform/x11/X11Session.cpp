#include "platform/x11/X11Session.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <vector>

#include "base/Log.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

void logLine(Log::Level level, const std::string& line) {
    if (Platform::isInstalled() && Platform::current().log)
        Platform::current().log->write(level, line);
}

// Where the error handler leaves what it hears about one of our connections.
struct ErrorSink {
    std::vector<XErrorEvent> errors;
    std::atomic<bool> lost{false};
    std::string server;  // copied: another thread may be freeing the display's own copy
};

// Never destroyed: when the display goes away, the toolkit may end the process with exit()
// while the reader thread still closes its connection and reaches for these.
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Closing a connection frees state Xlib and its extensions share between connections: two
// closes at once (the reader's and a request's, when the server goes) corrupt the heap.
std::mutex& closeMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<Display*, ErrorSink*>& registry() {
    static auto* sinks = new std::map<Display*, ErrorSink*>;
    return *sinks;
}

// Xlib calls these on the thread that made the call which failed. The default handlers end the
// process; ours never do.
int onXError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(registryMutex());
        const auto found = registry().find(display);
        if (found != registry().end()) {
            found->second->errors.push_back(*event);
            return 0;
        }
    }
    logLine(Log::Level::error, "X11Session: X error " + std::to_string(event->error_code) +
                                   " in request " + std::to_string(event->request_code) + "." +
                                   std::to_string(event->minor_code) + " on a foreign connection");
    return 0;
}

int onIOError(Display* display) {
    std::lock_guard lock(registryMutex());
    const auto found = registry().find(display);
    if (found != registry().end()) {
        found->second->lost = true;
        return 0;
    }
    // Another library's connection (the toolkit's) to our server broke, and that library is
    // about to end the process: ours are gone too, and the last save must not touch them.
    const std::string server = DisplayString(display);
    for (auto& entry : registry())
        if (entry.second->server == server) entry.second->lost = true;
    return 0;
}

// Returning keeps the process alive; the connection stays marked lost and is never used again.
void stayAlive(Display*, void*) {}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onIOError);
    });
}

XStatus notConnected() {
    XStatus status;
    status.connected = false;
    return status;
}

}  // namespace

bool X11Session::errorHandlerIsOurs() {
    const auto previous = XSetErrorHandler(onXError);
    XSetErrorHandler(previous);
    return previous == onXError;
}

std::string XStatus::description() const {
    if (!connected) return "no X connection";
    if (errorCode == 0) return "ok";
    return (errorText.empty() ? "X error " + std::to_string(errorCode) : errorText) +
           " in request " + std::to_string(requestCode) + "." + std::to_string(minorCode);
}

// One connection with its error sink. Used by one thread at a time.
struct X11Session::Channel {
    Display* display = nullptr;
    ErrorSink sink;
    bool keepsEvents = false;  // the event connection leaves them to the reader

    bool open(const std::string& name) {
        display = XOpenDisplay(name.c_str());
        if (!display) return false;
        XSetIOErrorExitHandler(display, stayAlive, nullptr);
        sink.server = DisplayString(display);
        std::lock_guard lock(registryMutex());
        registry()[display] = &sink;
        return true;
    }

    // On the thread that last used the connection.
    void close() {
        if (!display) return;
        {
            std::lock_guard closing(closeMutex());
            XCloseDisplay(display);
        }
        std::lock_guard lock(registryMutex());
        // Another connection may already have been given the same address.
        const auto found = registry().find(display);
        if (found != registry().end() && found->second == &sink) registry().erase(found);
        display = nullptr;
    }

    bool usable() const { return display && !sink.lost; }

    std::vector<XErrorEvent> takeErrors() {
        std::lock_guard lock(registryMutex());
        return std::exchange(sink.errors, {});
    }

    void logStrayErrors() {
        for (const auto& error : takeErrors()) {
            XStatus status;
            status.errorCode = error.error_code;
            status.requestCode = error.request_code;
            status.minorCode = error.minor_code;
            status.errorText = errorText(error.error_code);
            logLine(Log::Level::error, "X11Session: unexpected " + status.description());
        }
    }

    std::string errorText(int code) const {
        char text[128] = {};
        XGetErrorText(display, code, text, sizeof text);
        return text;
    }

    XStatus run(const Request& request) {
        if (!usable()) return notConnected();
        logStrayErrors();
        request(display);
        XSync(display, False);
        if (sink.lost) {
            // Closed at once, on the thread that met the loss: Xlib hangs when another thread
            // closes a connection that failed here.
            close();
            return notConnected();
        }
        // Nothing is selected on the request connection, but keymap changes reach every
        // client; taking them keeps Xlib's idea of the keymap fresh and the queue short.
        while (!keepsEvents && QLength(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        }
        XStatus status;
        const auto errors = takeErrors();
        if (!errors.empty()) {
            status.errorCode = errors.front().error_code;
            status.requestCode = errors.front().request_code;
            status.minorCode = errors.front().minor_code;
            status.errorText = errorText(status.errorCode);
        }
        return status;
    }
};

struct X11Session::PendingCall {
    Request request;
    std::promise<XStatus> done;
};

struct X11Session::Subscribers {
    struct Entry {
        int type;
        std::shared_ptr<EventHandler> handler;
        bool onReader = false;
    };
    std::mutex mutex;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, Entry> entries;

    std::shared_ptr<EventHandler> find(std::uint64_t id) {
        std::lock_guard lock(mutex);
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : found->second.handler;
    }
};

X11Session::X11Session(MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue),
      displayName_(std::move(displayName)),
      requests_(std::make_unique<Channel>()),
      events_(std::make_unique<Channel>()),
      subscribers_(std::make_shared<Subscribers>()) {
    events_->keepsEvents = true;
    installHandlers();
    if (displayName_.empty()) {
        const char* fromEnvironment = std::getenv("DISPLAY");
        displayName_ = fromEnvironment ? fromEnvironment : "";
    }
    if (displayName_.empty()) {
        logLine(Log::Level::info, "X11Session: no X display; pasting and global keys are off");
        return;
    }
    if (!requests_->open(displayName_) || !events_->open(displayName_)) {
        logLine(Log::Level::error, "X11Session: cannot open the X display " + displayName_);
        requests_->close();
        events_->close();
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(requests_->display, &eventBase, &errorBase, &major, &minor);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    opened_ = true;
    reader_ = std::thread([this] { readLoop(); });
}

X11Session::~X11Session() {
    stopping_ = true;
    wakeReader();
    if (reader_.joinable()) reader_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    requests_->close();
}

bool X11Session::isAvailable() const {
    return opened_ && !lost_;
}

XStatus X11Session::request(const Request& request) {
    std::lock_guard lock(requestMutex_);
    const XStatus status = requests_->run(request);
    if (!status.connected && opened_) noteLost();
    return status;
}

XStatus X11Session::requestOnEventConnection(Request request) {
    if (!opened_) return notConnected();
    if (std::this_thread::get_id() == reader_.get_id()) return events_->run(request);
    auto call = std::make_shared<PendingCall>();
    call->request = std::move(request);
    auto answer = call->done.get_future();
    {
        std::lock_guard lock(callsMutex_);
        if (readerDone_) return notConnected();
        calls_.push_back(call);
    }
    wakeReader();
    return answer.get();
}

Connection X11Session::subscribe(int type, EventHandler handler) {
    return addSubscriber(type, std::move(handler), false);
}

Connection X11Session::subscribeOnReader(int type, EventHandler handler) {
    return addSubscriber(type, std::move(handler), true);
}

Connection X11Session::addSubscriber(int type, EventHandler handler, bool onReader) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(subscribers_->mutex);
        id = subscribers_->nextId++;
        subscribers_->entries[id] = {type, std::make_shared<EventHandler>(std::move(handler)),
                                     onReader};
    }
    std::weak_ptr<Subscribers> weak = subscribers_;
    return Connection([weak, id] {
        if (auto subscribers = weak.lock()) {
            std::lock_guard lock(subscribers->mutex);
            subscribers->entries.erase(id);
        }
    });
}

void X11Session::expectOwnKey(unsigned keycode, bool down) {
    // Its raw event comes within milliseconds; a key that never shows (nobody selected raw
    // events) must not hide a later press of the user's.
    constexpr auto remembered = std::chrono::seconds(2);
    std::lock_guard lock(ownKeysMutex_);
    ownKeys_.push_back({keycode, down, std::chrono::steady_clock::now() + remembered});
}

bool X11Session::takeOwnKey(unsigned keycode, bool down) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(ownKeysMutex_);
    while (!ownKeys_.empty() && ownKeys_.front().forgetAt < now) ownKeys_.pop_front();
    for (auto key = ownKeys_.begin(); key != ownKeys_.end(); ++key) {
        if (key->keycode == keycode && key->down == down) {
            ownKeys_.erase(key);
            return true;
        }
    }
    return false;
}

void X11Session::wakeReader() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void X11Session::noteLost() {
    if (!lost_.exchange(true))
        logLine(Log::Level::error, "X11Session: lost the connection to " + displayName_);
}

void X11Session::runPendingCalls() {
    for (;;) {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(callsMutex_);
            if (calls_.empty()) return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call->done.set_value(events_->run(call->request));
    }
}

void X11Session::readLoop() {
    Display* display = events_->display;
    const int socket = ConnectionNumber(display);
    while (!stopping_) {
        runPendingCalls();
        while (events_->usable() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            dispatch(event);
        }
        if (!events_->usable()) {
            noteLost();
            break;
        }
        events_->logStrayErrors();
        pollfd fds[2] = {{socket, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    }
    std::deque<std::shared_ptr<PendingCall>> unanswered;
    {
        std::lock_guard lock(callsMutex_);
        readerDone_ = true;
        unanswered.swap(calls_);
    }
    for (auto& call : unanswered) call->done.set_value(notConnected());
    events_->close();
}

void X11Session::dispatch(XEvent& event) {
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    std::vector<std::uint64_t> ids;
    std::vector<std::shared_ptr<EventHandler>> onReader;
    {
        std::lock_guard lock(subscribers_->mutex);
        for (const auto& [id, entry] : subscribers_->entries) {
            if (entry.type != event.type) continue;
            if (entry.onReader)
                onReader.push_back(entry.handler);
            else
                ids.push_back(id);
        }
    }
    if (!onReader.empty()) {
        // A copy takes the cookie data, so the event queued below never points at freed data.
        XEvent withData = event;
        const bool claimed = withData.type == GenericEvent &&
                             XGetEventData(withData.xcookie.display, &withData.xcookie);
        for (const auto& handler : onReader) (*handler)(withData);
        if (claimed) XFreeEventData(withData.xcookie.display, &withData.xcookie);
    }
    if (ids.empty()) return;
    mainQueue_.post([subscribers = subscribers_, ids = std::move(ids), event] {
        for (const auto id : ids)
            if (auto handler = subscribers->find(id)) (*handler)(event);
    });
}

}  // namespace drav::platform
