#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/MainQueue.h"
#include "base/Signal.h"

namespace drav::platform {

// How a subscription treats a published value.
struct SubscriptionOptions {
    // The value current at subscription time is delivered too (like every later one);
    // otherwise only changes are.
    bool deliverCurrent = false;
    // A value equal to the last one seen (the current value counts as seen) is not delivered.
    bool removeDuplicates = false;
};

// Follows `published` and hands each value to `handler` on a later turn of `queue`, never inside
// the assignment that announced it (stores announce before their readers are consistent). A
// value that arrives after the connection is dropped is not delivered. Main thread only.
template <class T>
[[nodiscard]] Connection subscribeLater(MainQueue& queue, const Published<T>& published,
                                        SubscriptionOptions options,
                                        std::function<void(const T&)> handler) {
    struct State {
        bool alive = true;
        std::optional<T> last;
        std::function<void(const T&)> handler;
    };
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->last = published.get();
    auto deliver = [&queue, weak = std::weak_ptr<State>(state)](const T& value) {
        queue.post([weak, value] {
            if (auto state = weak.lock(); state && state->alive) state->handler(value);
        });
    };
    if (options.deliverCurrent) deliver(published.get());
    Connection inner = published.changed.connect(
        [state, deliver, removeDuplicates = options.removeDuplicates](const T& value) {
            if (removeDuplicates && state->last && *state->last == value) return;
            state->last = value;
            deliver(value);
        });
    return Connection([state, inner = std::make_shared<Connection>(std::move(inner))] {
        state->alive = false;
        inner->disconnect();
    });
}

}  // namespace drav::platform
