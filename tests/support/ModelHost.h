#pragma once

#include <mutex>
#include <string>

#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav::test {

// The model host of the downloader tests: one body under "/models/", with or without a length, with
// any status, stalled halfway until the server stops, or dropped halfway. Connections stay open for
// a while: a busy machine may take longer than the default to send a request on a fresh one.
struct ModelHost {
    struct Reply {
        std::string body;
        int status = 200;
        bool chunked = false;
        bool stall = false;
        bool drop = false;  // half the body, then the connection closes
    };

    ModelHost();

    void serve(Reply next) {
        std::lock_guard lock(mutex);
        reply = std::move(next);
    }
    Reply current() {
        std::lock_guard lock(mutex);
        return reply;
    }

    std::mutex mutex;
    Reply reply;
    LoopbackServer server;
    ScopedEnvironment webHost;
};

}  // namespace drav::test
