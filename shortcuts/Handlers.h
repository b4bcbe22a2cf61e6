#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Signal.h"
#include "shortcuts/Name.h"
#include "shortcuts/Shortcut.h"

// What a shortcut's press and release do: actions attached to Names, streams of a Name's events,
// per-Name enabling, and the pause that silences everything while a recorder records.
namespace drav::GlobalShortcuts {

enum class EventType { keyDown, keyUp };

// One Name's key events, emitted on the main thread from the turn of the main queue after its
// creation until the stream is destroyed (which ends it on a later turn).
class EventStream {
public:
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    platform::Signal<EventType> received;
    const std::string& token() const { return token_; }
    // The dispatch hands each event here; a stream made for one type lets only that one through.
    void yield(EventType type);

private:
    friend std::shared_ptr<EventStream> events(const Name& name);
    friend std::shared_ptr<EventStream> events(EventType type, const Name& name);
    EventStream(Name name, std::optional<EventType> only);

    Name name_;
    std::optional<EventType> only_;
    std::string token_;
    std::uint64_t generation_;
};

// Actions run in attachment order on every press (or release) of the Name's stored shortcut;
// attaching registers that shortcut.
void onKeyDown(const Name& name, std::function<void()> action);
void onKeyUp(const Name& name, std::function<void()> action);

// The callbacks given to every registration.
void handleOnKeyDown(const Shortcut& shortcut);
void handleOnKeyUp(const Shortcut& shortcut);

std::shared_ptr<EventStream> events(const Name& name);
std::shared_ptr<EventStream> events(EventType type, const Name& name);

void removeHandler(const Name& name);
void removeAllHandlers();

void disable(const std::vector<Name>& names);
template <class... Names>
void disable(const Name& first, const Names&... rest) {
    disable(std::vector<Name>{first, rest...});
}
void enable(const std::vector<Name>& names);
template <class... Names>
void enable(const Name& first, const Names&... rest) {
    enable(std::vector<Name>{first, rest...});
}
// The switch is on, the Name has a stored shortcut and the system holds it for us.
bool isEnabled(const Name& name);

// True exactly while a recorder records: nothing is delivered then.
bool isPaused();
void setPaused(bool paused);

}  // namespace drav::GlobalShortcuts
