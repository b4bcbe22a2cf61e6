#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

struct _XDisplay;

namespace drav::test {

// A second program with a text field, focused at its start: Ctrl+V pastes the clipboard's UTF-8
// text into it.
class TextField {
public:
    explicit TextField(const std::string& displayName);
    ~TextField();
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

    std::string text() const;
    unsigned long window() const { return window_; }

private:
    void serve();

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string text_;
    std::thread thread_;
};

}  // namespace drav::test
