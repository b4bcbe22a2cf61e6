/*
 * Sits between the code under test and a wrapped client. Both send and download pass their request
 * through scaled(), which stores it as given and returns a copy with shortened limits for the
 * wrapped client. Responses, progress and cancellation pass through unchanged.
 */
#include "tests/support/ScaledHttpClient.h"

namespace drav::test {

ScaledHttpClient::ScaledHttpClient(std::shared_ptr<platform::HttpClient> real, int factor)
    : real_(std::move(real)), factor_(factor) {}

platform::HttpResponse ScaledHttpClient::send(const platform::HttpRequest& request,
                                              const platform::CancelToken& cancel) {
    return real_->send(scaled(request), cancel);
}

platform::HttpResponse ScaledHttpClient::download(const platform::HttpRequest& request,
                                                  const std::filesystem::path& destination,
                                                  const ProgressHandler& progress,
                                                  const platform::CancelToken& cancel) {
    return real_->download(scaled(request), destination, progress, cancel);
}

// Returns a copy made under the lock, so a test can inspect it while other threads go on sending.
std::vector<platform::HttpRequest> ScaledHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

platform::HttpRequest ScaledHttpClient::scaled(const platform::HttpRequest& request) {
    {
        // The lock ends with this block, before the transfer, so a slow request does not hold up
        // the others.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    platform::HttpRequest faster = request;
    faster.idleTimeout /= factor_;
    // A request without a total limit stays without one.
    if (faster.totalTimeout) *faster.totalTimeout /= factor_;
    return faster;
}

}  // namespace drav::test
