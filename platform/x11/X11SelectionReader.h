#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace drav::platform {

class X11Session;

// Reads the CLIPBOARD selection that another program owns, over the session's request
// connection, never waiting longer than the time-out given (Qt's own reader waits 5 s for each
// format on the main thread). Large transfers (INCR) are followed to their end within the same
// time-out. Any thread; one conversion at a time.
class X11SelectionReader {
public:
    enum class Outcome { ok, noOwner, refused, timedOut, failed };
    struct Reply {
        Outcome outcome = Outcome::failed;
        std::string data;                  // ok: the bytes
        std::vector<std::string> targets;  // ok, for targets(): the atom names the owner offers
    };

    // Replies larger than this are refused (the owner would otherwise make us hold any amount).
    static constexpr std::size_t maxBytes = Pasteboard::maxForeignBytes;

    explicit X11SelectionReader(std::shared_ptr<X11Session> session);

    bool isAvailable() const;
    Reply targets(std::chrono::milliseconds timeout);
    Reply convert(const std::string& target, std::chrono::milliseconds timeout);

private:
    Reply run(const std::string& target, std::chrono::milliseconds timeout);

    std::shared_ptr<X11Session> session_;
};

}  // namespace drav::platform
