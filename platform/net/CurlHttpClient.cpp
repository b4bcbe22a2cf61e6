/*
 * Runs blocking HTTP requests on one background thread that drives a curl multi handle. perform
 * checks a request, fills a Transfer, queues it with Core::submit and waits on the Transfer's
 * condition variable. Core::run takes it from the queue, and curl's callbacks store the reply in
 * it on that thread. Core::finish publishes the outcome, which perform turns into a reply or an
 * exception. Core's mutex guards the queue and the stop flag; each Transfer has its own mutex for
 * what its caller reads. A download takes the same path, with a file descriptor for the body and
 * optional progress reports.
 */
#include "platform/net/CurlHttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Files.h"

namespace drav::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Header lines of one exchange, redirects included; a server that never stops sending them must
// not fill our memory.
constexpr std::size_t maxHeaderBytes = 256 << 10;

void initialiseCurlOnce() {
    // The static runs the call once even when several threads build clients together. The result
    // is remembered, so after a failure each later call throws as well.
    static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
    if (!initialised) throw HttpError(HttpError::Kind::other, "curl_global_init failed");
}

// RFC 9110 token characters: what a header name may hold.
bool isTokenCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    // strchr also finds the terminating NUL of the set, so NUL has to be ruled out separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

void checkHeaders(const HttpHeaders& headers) {
    // An empty value passes here and gets its special form in perform. The length 3 in the value
    // check keeps NUL in the searched set; without it the set would end before the NUL.
    for (const auto& [name, value] : headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return isTokenCharacter(static_cast<unsigned char>(c));
            })) {
            throw HttpError(HttpError::Kind::invalidHeader, "header name not allowed");
        }
        // CR or LF would let a value start a header or a request of its own.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw HttpError(HttpError::Kind::invalidHeader, "line break or NUL in " + name);
        }
    }
}

void checkUrl(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) throw HttpError(HttpError::Kind::other, "out of memory");
    char* scheme = nullptr;
    char* host = nullptr;
    // With no flags curl does not guess a scheme, so "example.com/x" is refused. The chain stops
    // at the first failure and leaves the remaining pointers null, which curl_free accepts.
    bool good = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (good) {
        const std::string_view s(scheme);
        good = (s == "http" || s == "https") && host[0] != '\0';
    }
    // Everything is released before the throw below, as no destructor does it; host and scheme
    // must not be read after this.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    if (!good) throw HttpError(HttpError::Kind::badUrl, "not an http(s) URL");
}

// perform asks this last. When onBody or onHeader stops a transfer, curl reports only a write
// error, so perform sorts those cases out by the Transfer's flags before it comes here.
HttpError::Kind kindOf(CURLcode code) {
    using Kind = HttpError::Kind;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Kind::timedOut;
        case CURLE_COULDNT_CONNECT:
            return Kind::cannotConnect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Kind::hostNotFound;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return Kind::tls;
        case CURLE_FILESIZE_EXCEEDED:
            return Kind::tooLarge;
        case CURLE_URL_MALFORMAT:
            return Kind::badUrl;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2_STREAM:
            return Kind::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:  // an HTTP/0.9 reply, or a redirect to another scheme
        case CURLE_HTTP2:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_RANGE_ERROR:
            return Kind::badReply;
        default:
            return Kind::other;
    }
}

std::string trimmed(std::string_view text) {
    // A header line arrives with its CRLF, which goes together with the blanks around the value.
    // Text of blanks alone gives an empty string.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// One request. The caller's thread fills it in and waits; from submission until `done` only the
// loop thread touches the curl side of it.
struct CurlHttpClient::Transfer {
    // The easy handle goes first because it still points at the header list. After finish it is
    // already null and only the list is left to free.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headerList);
    }

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // curl writes into this buffer for as long as the easy handle lives. When it stays empty,
    // perform uses curl's general text for the result code.
    char errorText[CURL_ERROR_SIZE] = {};

    // Loop thread only.
    Clock::time_point started;
    Clock::time_point lastActivity;
    milliseconds idleTimeout{0};
    std::optional<milliseconds> totalTimeout;
    // The last counts onProgress saw; a difference from them is what counts as activity.
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;
    std::uint64_t maxBodySize = 0;
    std::uint64_t received = 0;
    std::size_t headerBytes = 0;
    bool tooLarge = false;
    // Tells a stop made on purpose, with a failure reply worth returning, from a transfer that
    // broke.
    bool errorBodyCut = false;
    // -1 sends the body to response.body; otherwise it goes to this descriptor, which download
    // opens and closes.
    int fd = -1;
    int writeErrno = 0;
    bool reportsProgress = false;
    HttpResponse response;

    // Set by the cancelling thread without a lock and read by the loop on each round.
    std::atomic<bool> cancelRequested{false};

    // Guarded by mutex: what the loop hands to the waiting caller.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    CURLcode result = CURLE_OK;
    std::optional<HttpError> failure;
    // Holds the newest report only: a slow handler skips intermediate values instead of making the
    // loop wait or a queue grow.
    std::optional<DownloadProgress> pendingProgress;

    void noteActivity() { lastActivity = Clock::now(); }

    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // The earlier of the two limits. With a total of 60 s, an idle limit of 15 s and the last data
    // at 50 s, the idle end is 65 s and the answer 60 s.
    Clock::time_point deadline() const {
        const Clock::time_point idleEnd = lastActivity + idleTimeout;
        return totalTimeout ? std::min(idleEnd, started + *totalTimeout) : idleEnd;
    }

    // curl ends the transfer when the return value differs from the number of bytes offered, so
    // returning 0 for a non-empty block means stop. The reason is left in tooLarge, errorBodyCut
    // or writeErrno for perform to read.
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t arrived = size * count;
        t->noteActivity();
        size_t bytes = arrived;
        if (t->received + arrived > t->maxBodySize) {
            // A failure status says what the caller needs whatever its body holds: the part
            // that fits is kept and the rest is never read.
            if (t->status() < 400) {
                t->tooLarge = true;
                return 0;
            }
            t->errorBodyCut = true;
            // With a limit of 100, 90 bytes received and 20 arriving, a 404 keeps 10 of them and
            // stands at 100; a 200 has already been stopped above.
            bytes = static_cast<size_t>(t->maxBodySize - t->received);
        }
        if (t->fd >= 0) {
            size_t written = 0;
            while (written < bytes) {
                // write may take less than it was given, so the loop continues from where it
                // stopped. An interrupted call is repeated.
                const ssize_t n = ::write(t->fd, data + written, bytes - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A return of 0 sets no errno, so EIO is recorded; writeErrno must not stay 0,
                    // or perform would not see a file error.
                    t->writeErrno = n < 0 ? errno : EIO;
                    return 0;
                }
                written += static_cast<size_t>(n);
            }
        } else {
            t->response.body.append(data, bytes);
        }
        t->received += bytes;
        if (t->reportsProgress) {
            curl_off_t length = -1;
            // curl gives -1 when the server announced no length; expected then stays empty.
            curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            DownloadProgress progress{t->received, std::nullopt};
            if (length >= 0) progress.expected = static_cast<std::uint64_t>(length);
            {
                std::lock_guard lock(t->mutex);
                t->pendingProgress = progress;
            }
            t->changed.notify_all();
        }
        // The part that fits is stored by now, so 0 can end the transfer; perform still returns
        // the reply.
        return t->errorBodyCut ? 0 : arrived;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        t->noteActivity();
        // The count is not reset when a new reply begins, so a chain of redirects shares one
        // limit.
        t->headerBytes += bytes;
        if (t->headerBytes > maxHeaderBytes) {
            t->tooLarge = true;
            return 0;
        }
        const std::string_view line(data, bytes);
        if (line.starts_with("HTTP/")) {
            // A new reply begins (after a redirect or a 100 Continue): keep only the last one's.
            t->response.headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Lines without a colon, such as the blank one that ends the headers, are skipped.
            // Repeated names are kept as separate entries in the order they came.
            t->response.headers.emplace_back(trimmed(line.substr(0, colon)),
                                             trimmed(line.substr(colon + 1)));
        }
        return bytes;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t downloadedNow, curl_off_t,
                          curl_off_t uploadedNow) {
        auto* t = static_cast<Transfer*>(user);
        // curl calls this even when nothing moves, so only a changed count may push the idle
        // deadline back. Uploaded bytes are noticed here alone, which keeps a long POST from
        // timing out as idle.
        if (downloadedNow != t->downloaded || uploadedNow != t->uploaded) {
            t->downloaded = downloadedNow;
            t->uploaded = uploadedNow;
            t->noteActivity();
        }
        return 0;
    }
};

// Held by shared_ptr: a waiting perform and its cancel callback keep it alive, so wake still finds
// a valid multi handle while the client is being destroyed.
struct CurlHttpClient::Core {
    Core() : multi(curl_multi_init()) {
        if (!multi) throw HttpError(HttpError::Kind::other, "curl_multi_init failed");
    }

    ~Core() {
        // The loop thread uses the multi handle until it is joined, so the cleanup has to come
        // after. A second stop does nothing more, as the thread is no longer joinable.
        stop();
        curl_multi_cleanup(multi);
    }

    void submit(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            // The loop reads stopping and empties incoming under this same lock. A transfer is
            // therefore either seen by the loop's last round or refused here, and no caller waits
            // forever.
            if (stopping) throw HttpError(HttpError::Kind::cancelled, "client shut down");
            // The thread first: if it cannot start, nothing is left queued for a caller that got
            // the exception.
            if (!thread.joinable()) thread = std::thread([this] { run(); });
            incoming.push_back(std::move(transfer));
        }
        // The loop may be asleep in its poll for up to a second; this makes it take the new
        // transfer at once.
        wake();
    }

    // The one multi call made from other threads while the loop runs. A wake that comes before the
    // poll starts is not lost: the next poll returns immediately.
    void wake() { curl_multi_wakeup(multi); }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake();
        if (thread.joinable()) thread.join();
    }

    // Loop thread only. The status is read while the easy handle exists, and the handle is removed
    // and freed before done is set: from then on the caller may return and take the request body,
    // the file and the header list with it. A failure given here takes precedence over the result
    // in perform.
    void finish(const std::shared_ptr<Transfer>& t, CURLcode result,
                std::optional<HttpError> failure) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = static_cast<int>(status);
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        {
            std::lock_guard lock(t->mutex);
            t->done = true;
            t->result = result;
            t->failure = std::move(failure);
        }
        t->changed.notify_all();
    }

    void run() {
        std::vector<std::shared_ptr<Transfer>> active;
        while (true) {
            bool stopNow = false;
            {
                std::lock_guard lock(mutex);
                stopNow = stopping;
                for (auto& t : incoming) {
                    // Both clocks start when the loop takes the transfer, so time spent in the
                    // queue does not count against the limits.
                    t->started = Clock::now();
                    t->lastActivity = t->started;
                    if (curl_multi_add_handle(multi, t->easy) == CURLM_OK) {
                        active.push_back(std::move(t));
                    } else {
                        {
                            std::lock_guard transferLock(t->mutex);
                            // No finish here, as the handle never joined the multi handle. The
                            // easy handle is left to the Transfer's destructor.
                            t->done = true;
                            t->failure = HttpError(HttpError::Kind::other, "cannot start");
                        }
                        t->changed.notify_all();
                    }
                }
                incoming.clear();
            }
            // Transfers queued just before the stop were moved to active above, so their callers
            // are woken with cancelled like the rest.
            if (stopNow) {
                for (auto& t : active) {
                    finish(t, CURLE_OK, HttpError(HttpError::Kind::cancelled, "client shut down"));
                }
                return;
            }

            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                const auto found = std::find_if(active.begin(), active.end(), [&](const auto& t) {
                    return t->easy == message->easy_handle;
                });
                if (found == active.end()) continue;
                // Copied before the erase, which would drop the element found points to. The
                // result is passed on by value, because removing the handle in finish makes
                // message invalid.
                auto t = *found;
                active.erase(found);
                finish(t, message->data.result, std::nullopt);
            }

            // Cancels and time-outs, and how long we may sleep until the next one is due.
            const auto now = Clock::now();
            // The sleep is at most a second, and shorter when a deadline below comes first.
            auto wakeAt = now + std::chrono::seconds(1);
            for (auto it = active.begin(); it != active.end();) {
                auto& t = *it;
                std::optional<HttpError> failure;
                // A cancel wins over a time-out due in the same round, and the total limit over
                // the idle one.
                if (t->cancelRequested.load()) {
                    failure = HttpError(HttpError::Kind::cancelled);
                } else if (t->totalTimeout && now >= t->started + *t->totalTimeout) {
                    failure = HttpError(
                        HttpError::Kind::timedOut,
                        "not finished within " + std::to_string(t->totalTimeout->count()) + " ms");
                } else if (now >= t->lastActivity + t->idleTimeout) {
                    failure =
                        HttpError(HttpError::Kind::timedOut,
                                  "no data for " + std::to_string(t->idleTimeout.count()) + " ms");
                }
                if (failure) {
                    // t refers to the element about to be erased, so a copy keeps the transfer
                    // alive for finish.
                    auto done = t;
                    it = active.erase(it);
                    finish(done, CURLE_OK, std::move(failure));
                    continue;
                }
                wakeAt = std::min(wakeAt, t->deadline());
                ++it;
            }
            // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and the loop
            // would spin until the deadline.
            const auto wait = std::chrono::ceil<milliseconds>(wakeAt - now).count();
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(wait, 0)),
                            nullptr);
        }
    }

    CURLM* multi;
    std::mutex mutex;
    // Guarded by mutex, as is stopping. The loop's own list of running transfers needs no lock
    // because it is local to run.
    std::vector<std::shared_ptr<Transfer>> incoming;
    bool stopping = false;
    std::thread thread;
};

CurlHttpClient::CurlHttpClient() {
    // This has to come before Core calls curl_multi_init, so core_ is set in the body and not in
    // an initialiser list.
    initialiseCurlOnce();
    core_ = std::make_shared<Core>();
}

CurlHttpClient::~CurlHttpClient() {
    // Releasing core_ would not be enough: a waiting perform holds a reference too, and the loop
    // would run on. stop ends those transfers as cancelled and joins the thread.
    core_->stop();
}

HttpResponse CurlHttpClient::send(const HttpRequest& request, const CancelToken& cancel) {
    return perform(request, -1, nullptr, cancel, nullptr);
}

HttpResponse CurlHttpClient::download(const HttpRequest& request,
                                      const std::filesystem::path& destination,
                                      const ProgressHandler& progress, const CancelToken& cancel) {
    // Checked here although perform does it again, so that a refused request does not create a
    // file.
    checkHeaders(request.headers);
    checkUrl(request.url);
    if (cancel.isCancelled()) throw HttpError(HttpError::Kind::cancelled);
    // O_EXCL refuses an existing file. That failure is thrown before the try block, whose cleanup
    // would otherwise delete a file this call did not create.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(FileError::Operation::create, destination, errno);
    bool closed = false;
    try {
        HttpResponse response = perform(request, fd, &progress, cancel, &destination);
        // The number is gone even when close fails: closing it again could hit another file.
        closed = true;
        if (::close(fd) != 0) {
            const int code = errno;
            throw FileError(FileError::Operation::write, destination, code);
        }
        // A failure status such as 404 also ends here: its body stays in the destination, and the
        // caller tells by response.status.
        return response;
    } catch (...) {
        // perform returns or throws only when the loop is done with a submitted transfer, so
        // closing cannot pull the descriptor from under a running write.
        if (!closed) ::close(fd);
        ::unlink(destination.c_str());
        throw;
    }
}

HttpResponse CurlHttpClient::perform(const HttpRequest& request, int fd,
                                     const ProgressHandler* progress, const CancelToken& cancel,
                                     const std::filesystem::path* destination) {
    // Everything that can be refused is refused before a byte leaves.
    checkHeaders(request.headers);
    checkUrl(request.url);
    if (cancel.isCancelled()) throw HttpError(HttpError::Kind::cancelled);

    auto t = std::make_shared<Transfer>();
    t->idleTimeout = request.idleTimeout;
    t->totalTimeout = request.totalTimeout;
    t->maxBodySize =
        request.maxBodySize.value_or(fd >= 0 ? defaultMaxDownloadSize : defaultMaxBodySize);
    t->fd = fd;
    // False for send, which passes no handler, and for a download with an empty one. The wait loop
    // below relies on this when it calls the handler.
    t->reportsProgress = progress && *progress;

    for (const auto& [name, value] : request.headers) {
        // "Name;" is how curl is told to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // On failure curl leaves the old list intact, so headerList keeps its head and the
        // destructor can free it.
        curl_slist* grown = curl_slist_append(t->headerList, line.c_str());
        if (!grown) throw HttpError(HttpError::Kind::other, "out of memory");
        t->headerList = grown;
    }
    // Waiting for "100 Continue" costs a round trip (or a second) on every large POST.
    if (curl_slist* grown = curl_slist_append(t->headerList, "Expect:")) t->headerList = grown;

    t->easy = curl_easy_init();
    if (!t->easy) throw HttpError(HttpError::Kind::other, "curl_easy_init failed");
    CURL* easy = t->easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Credentials stay with the origin they were meant for (scheme, host and port).
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host, in addition to the chain check
    // above.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this curl may use signals for its time-outs, which does not suit a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Ending a transfer while its name lookup hangs must not wait for the lookup: that would
    // stall the loop thread, and with it every other transfer and every cancel.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);
    // This catches only a length the server announces; onBody counts what really arrives.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBodySize));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
    // Progress calls are off by default, and onProgress would not run without this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (request.method == HttpRequest::Method::post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // curl keeps the pointer and copies nothing, so request.body must stay unchanged until
        // done. The size is set explicitly because a body may contain NUL bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    auto core = core_;
    core->submit(t);
    // The callback only sets a flag and wakes the loop. The loop thread then ends the transfer, so
    // the cancelling thread touches no easy handle.
    const auto registration = cancel.onCancel([t, core] {
        t->cancelRequested.store(true);
        core->wake();
    });

    // The loop may touch the request, the file and `t` until `done`, so we wait for it even when
    // the progress handler throws.
    std::exception_ptr handlerError;
    std::unique_lock lock(t->mutex);
    while (true) {
        t->changed.wait(lock, [&] { return t->done || t->pendingProgress.has_value(); });
        // Looked at before done, so the last report reaches the handler even when the transfer has
        // finished meanwhile.
        if (t->pendingProgress) {
            const DownloadProgress latest = *t->pendingProgress;
            t->pendingProgress.reset();
            // After the handler has thrown it is not called again; reports are only cleared until
            // done arrives.
            if (handlerError) continue;
            // onBody takes this mutex on the loop thread. Holding it during a slow handler would
            // stall every other transfer too.
            lock.unlock();
            try {
                (*progress)(latest);
            } catch (...) {
                handlerError = std::current_exception();
                t->cancelRequested.store(true);
                core->wake();
            }
            lock.lock();
            continue;
        }
        if (t->done) break;
    }
    lock.unlock();

    // The handler's exception comes first, because the cancelled failure beneath it is only its
    // consequence.
    if (handlerError) std::rethrow_exception(handlerError);
    if (t->failure) throw *t->failure;
    // A cut failure body leaves a write error in result, although the reply is meant to be
    // returned.
    if (t->result == CURLE_OK || t->errorBodyCut) return std::move(t->response);
    // curl refuses a body announced as too long before any of it arrives.
    if (t->result == CURLE_FILESIZE_EXCEEDED && t->response.status >= 400) {
        return std::move(t->response);
    }
    // The first flag covers limits noticed in the callbacks, the second a length announced in
    // advance. The header count tells which limit the message names.
    if (t->tooLarge || t->result == CURLE_FILESIZE_EXCEEDED) {
        throw HttpError(HttpError::Kind::tooLarge,
                        t->headerBytes > maxHeaderBytes
                            ? "reply headers over " + std::to_string(maxHeaderBytes) + " bytes"
                            : "reply body over " + std::to_string(t->maxBodySize) + " bytes");
    }
    // This must come before the general mapping, where a full disk would show up as a plain write
    // error without its errno or path.
    if (t->writeErrno != 0 && destination) {
        throw FileError(FileError::Operation::write, *destination, t->writeErrno);
    }
    const std::string detail = t->errorText[0] ? t->errorText : curl_easy_strerror(t->result);
    throw HttpError(kindOf(t->result), detail);
}

}  // namespace drav::platform
