#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "base/CancelToken.h"
#include "base/MainQueue.h"
#include "base/Result.h"

namespace drav::platform {

// Runs blocking jobs on worker threads and posts their completions to the main queue. A new
// thread starts whenever no worker is idle, so jobs that hang (a host that never answers) never
// delay the next one; idle workers end after a while. Destruction cancels every running job and
// waits for the workers, which is prompt because every job honours its token.
class Background {
public:
    using Job = std::function<void(const CancelToken&)>;

    explicit Background(MainQueue& mainQueue,
                        std::chrono::milliseconds idleLifetime = std::chrono::seconds(30));
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Runs fn(token) on a worker; onDone(Result) follows on the main queue. The returned token
    // cancels the job.
    template <class Fn, class Done>
    CancelToken run(Fn fn, Done onDone) {
        using T = std::invoke_result_t<Fn, const CancelToken&>;
        MainQueue& queue = mainQueue_;
        auto done = std::make_shared<Done>(std::move(onDone));
        return submit([fn = std::move(fn), done, &queue](const CancelToken& token) mutable {
            auto result = std::make_shared<Result<T>>(captureResult([&] { return fn(token); }));
            queue.post([done, result] { (*done)(std::move(*result)); });
        });
    }

    // Runs a job with no completion.
    CancelToken submit(Job job);

    std::size_t threadCount() const;

private:
    struct Pending {
        Job job;
        CancelToken token;
    };
    void workerLoop();
    void joinFinished();

    MainQueue& mainQueue_;
    std::chrono::milliseconds idleLifetime_;
    mutable std::mutex mutex_;
    std::condition_variable jobReady_;
    std::deque<Pending> pending_;
    std::map<std::uint64_t, CancelToken> running_;
    std::uint64_t nextJobId_ = 0;
    std::list<std::thread> threads_;
    std::list<std::thread::id> finished_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace drav::platform
