/*
 * Maps Names to actions and event streams and runs them when a shortcut is pressed or released.
 * Attaching registers the Name's stored shortcut; handleOnKeyDown and handleOnKeyUp later receive
 * the shortcut and find the Names that have it at that moment. Streams enter and leave the tables
 * on later turns of the main queue, guarded by the state's generation. Removing handlers or
 * streams keeps a shortcut registered while a remaining stream uses it.
 */
#include "shortcuts/Handlers.h"

#include "base/MainQueue.h"
#include "platform/Platform.h"
#include "base/Uuid.h"
#include "shortcuts/CarbonGlobalShortcuts.h"
#include "shortcuts/LayerState.h"

namespace drav::GlobalShortcuts {
namespace {

using detail::Action;
using detail::state;
using ActionTable = std::unordered_map<Name, std::vector<Action>>;
using StreamTable = std::unordered_map<Name, std::map<std::string, Action>>;

// Names without a stored shortcut add nothing, and Names that share one add it once.
std::unordered_set<Shortcut> shortcutsOf(const ActionTable& first, const ActionTable& second) {
    std::unordered_set<Shortcut> shortcuts;
    for (const auto* table : {&first, &second})
        for (const auto& [name, actions] : *table)
            if (const auto shortcut = getShortcut(name)) shortcuts.insert(*shortcut);
    return shortcuts;
}

std::unordered_set<Shortcut> handlerShortcuts() {
    return shortcutsOf(state().keyDownHandlers, state().keyUpHandlers);
}

std::unordered_set<Shortcut> streamShortcuts() {
    std::unordered_set<Shortcut> shortcuts;
    for (const auto* table : {&state().keyDownStreamHandlers, &state().keyUpStreamHandlers})
        for (const auto& [name, yields] : *table)
            if (const auto shortcut = getShortcut(name)) shortcuts.insert(*shortcut);
    return shortcuts;
}

void dispatchKeyEvent(const Shortcut& shortcut, const ActionTable& actionTable,
                      const StreamTable& streamTable) {
    // Events that arrive during a pause are dropped, not kept for later.
    if (state().isPaused) return;
    // As the tables were when the event arrived: an action that changes them affects the next
    // event only.
    const ActionTable actions = actionTable;
    const StreamTable streams = streamTable;
    for (const auto& [name, list] : actions) {
        // Looked up at delivery, so a Name whose stored shortcut has changed answers to the new
        // one. A Name without a shortcut gives an empty optional, which equals no shortcut.
        if (getShortcut(name) != shortcut) continue;
        for (const auto& action : list) action();
    }
    for (const auto& [name, yields] : streams) {
        if (getShortcut(name) != shortcut) continue;
        for (const auto& [token, yield] : yields) yield();
    }
}

// The action is kept even if the Name has no shortcut yet or the system refuses it.
void attach(ActionTable& table, const Name& name, std::function<void()> action) {
    table[name].push_back(std::move(action));
    if (const auto shortcut = getShortcut(name)) registerShortcut(*shortcut);
}

// The tables hold the stream weakly, so they never keep it alive; lock keeps it alive only while
// it yields.
void addStreamContinuation(const Name& name, const std::string& token,
                           const std::weak_ptr<EventStream>& stream) {
    auto yieldOf = [stream](EventType type) -> Action {
        return [stream, type] {
            if (const auto alive = stream.lock()) alive->yield(type);
        };
    };
    // Both tables get an entry even for a stream of one type; EventStream::yield filters out the
    // other.
    state().keyDownStreamHandlers[name][token] = yieldOf(EventType::keyDown);
    state().keyUpStreamHandlers[name][token] = yieldOf(EventType::keyUp);
    if (const auto shortcut = getShortcut(name)) registerShortcut(*shortcut);
}

void removeStreamContinuation(const Name& name, const std::string& token) {
    auto& s = state();
    for (auto* table : {&s.keyDownStreamHandlers, &s.keyUpStreamHandlers}) {
        const auto found = table->find(name);
        if (found == table->end()) continue;
        found->second.erase(token);
        // A Name whose last stream ended no longer counts as listening, so a shortcut nothing
        // else uses is let go.
        if (found->second.empty()) table->erase(found);
    }
    // Checked only after the tables are cleaned, or the stream just ended would still count as a
    // user of the shortcut.
    const auto shortcut = getShortcut(name);
    if (shortcut && !handlerShortcuts().count(*shortcut) && !streamShortcuts().count(*shortcut))
        unregisterShortcut(*shortcut);
}

}  // namespace

EventStream::EventStream(Name name, std::optional<EventType> only)
    : name_(std::move(name)),
      only_(only),
      token_(platform::Uuid::random().text()),
      generation_(state().generation) {}

EventStream::~EventStream() {
    if (!platform::Platform::isInstalled()) return;
    // The job captures copies, not this, because the object is gone when it runs.
    platform::mainQueue().post([name = name_, token = token_, generation = generation_] {
        // After a reset the tables belong to a new generation, which this stream never joined.
        if (state().generation != generation) return;
        removeStreamContinuation(name, token);
    });
}

void EventStream::yield(EventType type) {
    if (!only_ || *only_ == type) received.emit(type);
}

namespace {

std::shared_ptr<EventStream> makeStreamImpl(std::shared_ptr<EventStream> stream, const Name& name) {
    // Captured weakly, so the queue does not prolong the life of a stream its caller drops; if it
    // is gone by then, it is never added.
    platform::mainQueue().post([name, token = stream->token(),
                                weak = std::weak_ptr<EventStream>(stream),
                                generation = state().generation] {
        if (state().generation != generation || weak.expired()) return;
        addStreamContinuation(name, token, weak);
    });
    return stream;
}

}  // namespace

std::shared_ptr<EventStream> events(const Name& name) {
    // The constructor is private and open to this friend only, so std::make_shared could not call
    // it.
    return makeStreamImpl(std::shared_ptr<EventStream>(new EventStream(name, std::nullopt)), name);
}

std::shared_ptr<EventStream> events(EventType type, const Name& name) {
    return makeStreamImpl(std::shared_ptr<EventStream>(new EventStream(name, type)), name);
}

void onKeyDown(const Name& name, std::function<void()> action) {
    attach(state().keyDownHandlers, name, std::move(action));
}

void onKeyUp(const Name& name, std::function<void()> action) {
    attach(state().keyUpHandlers, name, std::move(action));
}

void handleOnKeyDown(const Shortcut& shortcut) {
    dispatchKeyEvent(shortcut, state().keyDownHandlers, state().keyDownStreamHandlers);
}

void handleOnKeyUp(const Shortcut& shortcut) {
    dispatchKeyEvent(shortcut, state().keyUpHandlers, state().keyUpStreamHandlers);
}

// Takes away the Name's actions for both press and release; its streams keep running.
void removeHandler(const Name& name) {
    state().keyDownHandlers.erase(name);
    state().keyUpHandlers.erase(name);
    const auto shortcut = getShortcut(name);
    if (shortcut && !streamShortcuts().count(*shortcut)) unregisterShortcut(*shortcut);
}

void removeAllHandlers() {
    const auto streaming = streamShortcuts();
    // The shortcuts are collected from the handler tables, so this must come before the tables are
    // cleared.
    for (const auto& shortcut : handlerShortcuts())
        if (!streaming.count(shortcut)) unregisterShortcut(shortcut);
    state().keyDownHandlers.clear();
    state().keyUpHandlers.clear();
}

// Works on the shortcut, not the Name: if two Names share one, disabling either silences both. The
// actions stay attached, so enable only has to register again.
void disable(const std::vector<Name>& names) {
    for (const auto& name : names)
        if (const auto shortcut = getShortcut(name)) unregisterShortcut(*shortcut);
}

void enable(const std::vector<Name>& names) {
    for (const auto& name : names)
        if (const auto shortcut = getShortcut(name)) registerShortcut(*shortcut);
}

bool isEnabled(const Name& name) {
    // The overload without arguments reads the global switch.
    if (!isEnabled()) return false;
    const auto shortcut = getShortcut(name);
    return shortcut && registeredShortcuts().count(*shortcut) > 0;
}

bool isPaused() {
    return state().isPaused;
}

// Registrations stay untouched; only the delivery in dispatchKeyEvent stops.
void setPaused(bool paused) {
    state().isPaused = paused;
}

}  // namespace drav::GlobalShortcuts
