#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/AppError.h"
#include "base/CancelToken.h"

namespace drav::platform {

// A request that never got a complete HTTP reply. Replies with any status are not errors: the
// caller reads the status and decides.
class HttpError : public AppError {
public:
    enum class Kind {
        timedOut,
        cannotConnect,
        hostNotFound,
        tls,
        cancelled,
        tooLarge,
        invalidHeader,
        badUrl,
        connectionLost,  // the connection broke before the reply was whole
        badReply,        // what came back is not a usable HTTP reply
        other,
    };

    explicit HttpError(Kind kind, std::string detail = {});
    // Russian, one text per kind; the transport's own words stay in `detail`.
    std::string description() const override;

    Kind kind;
    // What the transport said, for the log; never shown on its own.
    std::string detail;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    enum class Method { get, post };

    Method method = Method::get;
    std::string url;
    // Sent in this order. Values holding CR, LF or NUL are refused before anything is sent.
    HttpHeaders headers;
    std::string body;  // sent with post only
    // No byte in either direction for this long ends the request with timedOut.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // The whole exchange, redirects included, must finish within this; absent means no limit.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // A longer reply body ends the request with tooLarge, unless its status is 400 or above: such
    // a reply is returned with its body cut at the cap (or empty, when its announced length is
    // over the cap), since the status alone decides what it means. Absent means the default of
    // the call: defaultMaxBodySize for send, defaultMaxDownloadSize for download.
    std::optional<std::uint64_t> maxBodySize;
};

inline constexpr std::uint64_t defaultMaxBodySize = 32ull << 20;
inline constexpr std::uint64_t defaultMaxDownloadSize = 4ull << 30;

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // those of the last reply when redirects were followed
    std::string body;     // empty for downloads: the body went to the file

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct DownloadProgress {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> expected;  // absent when the server sent no length
};

// HTTP(S) transfers. Calls block their thread until the reply is complete, an error ends them or
// the token is cancelled (which ends them at once). Any number of calls may run at the same time
// from different threads; none waits for another. Redirects are followed without sending
// Authorization to another origin, TLS certificates are always verified, connections are reused.
class HttpClient {
public:
    using ProgressHandler = std::function<void(const DownloadProgress&)>;

    virtual ~HttpClient() = default;

    // Throws HttpError when no complete reply arrived.
    virtual HttpResponse send(const HttpRequest& request, const CancelToken& cancel) = 0;

    // Writes the reply body, whatever the status, into a new private file at `destination` (which
    // must not exist yet) and returns the reply without its body. `progress` runs on the calling
    // thread as bytes arrive. On any failure the partial file is removed; a write that the disk
    // refuses throws FileError, the rest HttpError.
    virtual HttpResponse download(const HttpRequest& request,
                                  const std::filesystem::path& destination,
                                  const ProgressHandler& progress, const CancelToken& cancel) = 0;
};

}  // namespace drav::platform
