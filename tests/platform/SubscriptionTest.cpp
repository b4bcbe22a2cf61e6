/*
 * Checks that subscribeLater hands a Published value's changes to a callback through the queue,
 * never from inside the assignment. The tests assign values, run the queue by hand and compare
 * what arrived.
 */
#include "platform/Subscription.h"

#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

struct SubscriptionCase {
    const char* name;
    SubscriptionOptions options;
    std::vector<int> delivered;
};

TEST(Subscription, DeliversOnALaterTurnWithTheChosenTreatmentOfCurrentAndRepeatedValues) {
    // Starting at 1 and assigning 1, 1, 2, 2, plain delivery repeats all four. Asking for the
    // current value puts one more 1 in front. Removing duplicates leaves only the first 2, because
    // both 1s equal the starting value.
    const SubscriptionCase cases[] = {
        {"changes only", {}, {1, 1, 2, 2}},
        {"current value too", {.deliverCurrent = true}, {1, 1, 1, 2, 2}},
        // Duplicates are compared with the value current at subscription, too.
        {"changes without duplicates", {.removeDuplicates = true}, {2}},
        {"current and no duplicates", {.deliverCurrent = true, .removeDuplicates = true}, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        Published<int> value(1);
        std::vector<int> delivered;
        auto subscription = subscribeLater<int>(fake.queue(), value, c.options,
                                                [&](const int& v) { delivered.push_back(v); });
        for (const int next : {1, 1, 2, 2}) value = next;
        EXPECT_TRUE(delivered.empty()) << "never inside the assignment";
        fake.queue().runUntilIdle();
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST(Subscription, NothingArrivesOnceTheConnectionIsDropped) {
    FakePlatform fake;
    Published<int> value(0);
    std::vector<int> delivered;
    auto subscription = subscribeLater<int>(fake.queue(), value, {},
                                            [&](const int& v) { delivered.push_back(v); });
    value = 1;
    fake.queue().runUntilIdle();
    value = 2;  // announced, then dropped before its turn
    // Dropping the connection also cancels the delivery already queued for 2, so only the 1 from
    // the earlier run remains.
    subscription.disconnect();
    value = 3;
    fake.queue().runUntilIdle();
    EXPECT_EQ(delivered, std::vector<int>{1});
}

}  // namespace
}  // namespace drav::platform
