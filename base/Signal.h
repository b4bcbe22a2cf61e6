#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace drav::platform {

// Keeps a slot connected; disconnects it when destroyed or on disconnect().
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            disconnect_ = std::exchange(other.disconnect_, {});
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect() {
        if (auto fn = std::exchange(disconnect_, {})) fn();
    }

private:
    std::function<void()> disconnect_;
};

// Main-thread observation: slots run synchronously, in the order they connected. A slot may
// connect or disconnect others while the signal is emitting; a slot disconnected during the
// emission is not called afterwards.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(const Args&...)>;

    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Slot slot) const {
        const auto id = slots_->nextId++;
        slots_->entries.push_back({id, std::make_shared<Slot>(std::move(slot))});
        std::weak_ptr<Slots> weak = slots_;
        return Connection([weak, id] {
            if (auto slots = weak.lock())
                std::erase_if(slots->entries, [id](const Entry& e) { return e.id == id; });
        });
    }

    void emit(const Args&... args) const {
        const auto snapshot = slots_->entries;
        for (const auto& entry : snapshot) {
            if (!isConnected(entry.id)) continue;
            (*entry.slot)(args...);
        }
    }

    std::size_t connectionCount() const { return slots_->entries.size(); }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Slot> slot;
    };
    struct Slots {
        std::uint64_t nextId = 0;
        std::vector<Entry> entries;
    };
    bool isConnected(std::uint64_t id) const {
        for (const auto& e : slots_->entries)
            if (e.id == id) return true;
        return false;
    }

    std::shared_ptr<Slots> slots_;
};

// An observable value: every assignment announces the new value, even an equal one.
template <class T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    void set(T value) {
        value_ = std::move(value);
        changed.emit(value_);
    }
    // Changes the value in place, sparing a copy of a long list, and announces it once.
    template <class Change>
    void modify(Change change) {
        change(value_);
        changed.emit(value_);
    }

    Signal<T> changed;

private:
    T value_{};
};

}  // namespace drav::platform
