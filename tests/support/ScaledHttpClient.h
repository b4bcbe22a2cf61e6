#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/HttpClient.h"

namespace drav::test {

// A real client on a faster clock: every time limit of a request is divided by `factor` before
// the request goes out, so a 60 s limit ends in a second of the test. Keeps each request as the
// code under test made it, limits unscaled, for the test to check.
class ScaledHttpClient : public platform::HttpClient {
public:
    ScaledHttpClient(std::shared_ptr<platform::HttpClient> real, int factor);

    platform::HttpResponse send(const platform::HttpRequest& request,
                                const platform::CancelToken& cancel) override;
    platform::HttpResponse download(const platform::HttpRequest& request,
                                    const std::filesystem::path& destination,
                                    const ProgressHandler& progress,
                                    const platform::CancelToken& cancel) override;

    std::vector<platform::HttpRequest> requests() const;

private:
    platform::HttpRequest scaled(const platform::HttpRequest& request);

    std::shared_ptr<platform::HttpClient> real_;
    int factor_;
    mutable std::mutex mutex_;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace drav::test
