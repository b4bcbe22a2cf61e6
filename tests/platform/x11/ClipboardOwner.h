#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>

struct _XDisplay;

namespace drav::test {

// Another program owning CLIPBOARD on its own connection and thread: it answers TARGETS and its
// formats (atom name -> bytes), or, when silent, never answers at all.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& displayName, std::map<std::string, std::string> formats,
                   bool silent);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

private:
    void serve();

    std::map<std::string, std::string> formats_;
    bool silent_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace drav::test
