/*
 * Tests that a slot is called only while its Connection lives, and that Published announces
 * changes through such a signal. Each connection is held in a local, since destroying it
 * disconnects the slot. Slots append to locals, which lets the tests compare the calls and their
 * order.
 */
#include <gtest/gtest.h>

#include <optional>

#include "base/Signal.h"

namespace drav::platform {
namespace {

TEST(Signal, SlotsRunInOrderUntilTheirConnectionEnds) {
    Signal<int> signal;
    std::vector<std::string> calls;
    auto first = signal.connect([&](int v) { calls.push_back("first " + std::to_string(v)); });
    // Optional, so reset() can destroy the connection midway through the test.
    std::optional<Connection> second =
        signal.connect([&](int v) { calls.push_back("second " + std::to_string(v)); });
    signal.emit(1);
    second.reset();
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "first 2"}));
}

TEST(Signal, SlotDisconnectedDuringEmissionIsNotCalled) {
    Signal<> signal;
    int laterCalls = 0;
    // Declared before the first slot, which captures it by reference, and filled in afterwards.
    // The first slot runs earlier in the emission and disconnects it before its turn.
    Connection later;
    auto first = signal.connect([&] { later.disconnect(); });
    later = signal.connect([&] { ++laterCalls; });
    signal.emit();
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(Signal, ConnectionOutlivingItsSignalIsHarmless) {
    int calls = 0;
    // Declared outside the block so that it outlives the signal.
    Connection connection;
    {
        Signal<int> signal;
        connection = signal.connect([&](int) { ++calls; });
        signal.emit(1);
    }
    connection.disconnect();  // the signal is gone: must not touch it (the sanitizer build checks)
    connection.disconnect();
    EXPECT_EQ(calls, 1);
}

TEST(Published, EveryAssignmentAnnouncesEvenAnEqualValue) {
    Published<bool> flag(false);
    std::vector<bool> seen;
    auto connection = flag.changed.connect([&](bool v) { seen.push_back(v); });
    flag = true;
    flag = true;
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_TRUE(flag.get());
}

TEST(Published, ModifyChangesInPlaceAndAnnouncesTheNewValueOnce) {
    Published<std::vector<int>> list(std::vector<int>{1, 2});
    std::vector<std::vector<int>> seen;
    auto connection = list.changed.connect([&](const std::vector<int>& v) { seen.push_back(v); });
    // Inserting at the front gives {0, 1, 2}; the single recorded entry shows the slot saw the
    // finished list, once.
    list.modify([](std::vector<int>& v) { v.insert(v.begin(), 0); });
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(list.get(), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace drav::platform
