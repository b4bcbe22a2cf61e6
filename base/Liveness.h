#pragma once

#include <memory>
#include <utility>

namespace drav::platform {

// For owners that are not held by shared_ptr: delayed callbacks wrapped by guard() do nothing
// once the owner (and with it this member) is gone. Main-thread use only.
class Liveness {
public:
    Liveness() : alive_(std::make_shared<char>()) {}
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    template <class Fn>
    auto guard(Fn fn) const {
        return [weak = std::weak_ptr<char>(alive_), fn = std::move(fn)](auto&&... args) mutable {
            if (weak.expired()) return;
            fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<char> alive_;
};

}  // namespace drav::platform
