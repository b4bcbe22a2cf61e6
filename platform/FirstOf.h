#pragma once

#include <memory>
#include <type_traits>

#include "base/AppError.h"
#include "base/Background.h"
#include "base/MainQueue.h"
#include "platform/Platform.h"

namespace drav::platform {

// Races a blocking operation against a time-out. Whichever finishes first wins and its
// completion runs on the main queue: the operation's result, or a TimeoutError after which the
// operation's token is cancelled. The loser's outcome is dropped. The returned token cancels the
// operation (its outcome, usually a cancellation error, is then delivered).
template <class Operation, class Done>
CancelToken firstOf(Operation operation, MainQueue::Duration timeout, Done onDone) {
    using T = std::invoke_result_t<Operation, const CancelToken&>;
    struct Race {
        bool finished = false;
        Timer timeout;
        Done onDone;
    };
    auto race = std::make_shared<Race>(Race{false, Timer(), std::move(onDone)});
    CancelToken token = background().run(std::move(operation), [race](Result<T> result) {
        if (race->finished) return;  // the time-out already answered
        race->finished = true;
        race->timeout.cancel();
        race->onDone(std::move(result));
    });
    race->timeout = mainQueue().after(timeout, [race, token] {
        if (race->finished) return;
        race->finished = true;
        token.cancel();
        race->onDone(Result<T>::failure(std::make_exception_ptr(TimeoutError())));
    });
    return token;
}

}  // namespace drav::platform
