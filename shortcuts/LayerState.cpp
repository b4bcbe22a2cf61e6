#include "shortcuts/LayerState.h"

#include <mutex>

#include "platform/Platform.h"

namespace drav::GlobalShortcuts::detail {

LayerState& state() {
    // Never destroyed: observers and monitors must not outlive the platform they talk to, and the
    // reset already lets go of them.
    static LayerState* const current = new LayerState;
    static std::once_flag once;
    std::call_once(once, [] {
        platform::Platform::addSingletonReset([] {
            const auto generation = current->generation + 1;
            *current = LayerState{};
            current->generation = generation;
        });
    });
    return *current;
}

}  // namespace drav::GlobalShortcuts::detail
