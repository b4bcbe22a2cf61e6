#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace drav::test {

// Stands in for the disk under a store that writes whole files: each write goes to disk
// atomically (mode 0600) as the real one does, and is counted with the thread it ran on. A test
// can hold the writes (each then waits until release(), or at most `limit`) or fail the next ones.
class InstrumentedFileWriter : public std::enable_shared_from_this<InstrumentedFileWriter> {
public:
    using WriteFile = std::function<void(const std::filesystem::path&, std::string_view)>;

    static std::shared_ptr<InstrumentedFileWriter> create();

    // The write function to hand to the store; it keeps this object alive.
    WriteFile writeFile();

    void hold(std::chrono::milliseconds limit);
    void release();
    // The next `count` writes throw the error of a full disk and write nothing.
    void failNext(int count);

    int started() const;
    int finished() const;
    std::set<std::thread::id> threads() const;
    // Waits (real time, at most 10 s) until `count` writes have started.
    bool waitUntilStarted(int count) const;

private:
    InstrumentedFileWriter() = default;
    void write(const std::filesystem::path& file, std::string_view text);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    std::chrono::milliseconds limit_{0};
    int failing_ = 0;
    int started_ = 0;
    int finished_ = 0;
    std::set<std::thread::id> threads_;
};

}  // namespace drav::test
