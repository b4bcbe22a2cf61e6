#pragma once

#include <memory>

#include "platform/HttpClient.h"

namespace drav::platform {

// HttpClient over libcurl. One thread drives every transfer through a single multi handle, so
// all requests share one connection cache and run side by side; the calling threads only wait.
// The thread starts with the first request and ends with the client, which cancels whatever is
// still running.
class CurlHttpClient : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResponse send(const HttpRequest& request, const CancelToken& cancel) override;
    HttpResponse download(const HttpRequest& request, const std::filesystem::path& destination,
                          const ProgressHandler& progress, const CancelToken& cancel) override;

private:
    struct Transfer;
    struct Core;
    HttpResponse perform(const HttpRequest& request, int fd, const ProgressHandler* progress,
                         const CancelToken& cancel, const std::filesystem::path* destination);

    std::shared_ptr<Core> core_;
};

}  // namespace drav::platform
