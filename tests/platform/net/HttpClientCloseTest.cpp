#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/net/CurlHttpClient.h"
#include "platform/Files.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

// A disk that reports a deferred write error at close(), as NFS or a full quota can. This
// binary's close() stands in front of the C library's: while armed, closing a file named
// "close-fails" closes it and then says EIO; a later close() of that same number is counted.
namespace {

std::atomic<bool> armed{false};
std::atomic<int> failedFd{-1};
std::atomic<int> closesOfAClosedFd{0};

bool namesFailingFile(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0 &&
           std::string_view(target, static_cast<size_t>(length)).ends_with("/close-fails");
}

}  // namespace

extern "C" int close(int fd) {
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "close"));
    if (!armed.load()) return real(fd);
    if (namesFailingFile(fd)) {
        real(fd);
        failedFd.store(fd);
        errno = EIO;
        return -1;
    }
    const int result = real(fd);
    if (fd == failedFd.load() && result != 0 && errno == EBADF) ++closesOfAClosedFd;
    return result;
}

namespace drav::platform {
namespace {

TEST(HttpClientCloseTest, ADownloadWhoseCloseFailsReportsItOnceAndClosesTheFileOnce) {
    test::LoopbackServer server([](httplib::Server& s) {
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("contents", "application/octet-stream");
        });
    });
    test::TempDir folder;
    CurlHttpClient client;
    HttpRequest request;
    request.url = server.url("/file");

    armed.store(true);
    try {
        client.download(request, folder / "close-fails", {}, CancelToken());
        ADD_FAILURE() << "a failed close was reported as success";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, EIO);
    }
    armed.store(false);

    // A second close() of the number could close whatever another thread opened meanwhile.
    EXPECT_EQ(closesOfAClosedFd.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "close-fails"));
}

}  // namespace
}  // namespace drav::platform
