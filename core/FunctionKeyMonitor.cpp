#include "core/FunctionKeyMonitor.h"

#include "platform/Platform.h"

namespace drav {

void FunctionKeyMonitor::start() {
    if (enabled_) return;
    auto& monitor = platform::keyMonitor();
    globalMonitor_ = monitor.addGlobalFlagsChangedMonitor(
        liveness_.guard([this](const platform::KeyMonitor::Event& event) { handle(event); }));
    // The local handler hands the event back whether or not this object still exists.
    localMonitor_ = monitor.addLocalFlagsChangedMonitor(
        [handler = liveness_.guard([this](const platform::KeyMonitor::Event& event) {
            handle(event);
        })](const platform::KeyMonitor::Event& event) mutable {
            handler(event);
            return std::optional<platform::KeyMonitor::Event>(event);
        });
    // isPressed_ keeps its value: a key held across a restart is reported on its next change.
    enabled_ = true;
}

void FunctionKeyMonitor::stop() {
    auto& monitor = platform::keyMonitor();
    if (globalMonitor_) monitor.removeMonitor(*std::exchange(globalMonitor_, std::nullopt));
    if (localMonitor_) monitor.removeMonitor(*std::exchange(localMonitor_, std::nullopt));
    isPressed_ = false;
    chorded_ = false;
    enabled_ = false;
}

void FunctionKeyMonitor::handle(const platform::KeyMonitor::Event& event) {
    if (event.chord) {
        if (!isPressed_ || chorded_) return;
        chorded_ = true;
        const auto report = onChord;
        if (report) report();
        return;
    }
    const bool down = (event.modifierFlags & platform::LocalEvent::function) != 0;
    if (down == isPressed_) return;  // another modifier changed while Fn stayed as it was
    isPressed_ = down;
    chorded_ = false;
    // The closure may replace itself (a mode switch): call a copy.
    const auto report = down ? onKeyDown : onKeyUp;
    if (report) report();
}

}  // namespace drav
