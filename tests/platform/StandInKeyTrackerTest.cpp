#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/StandInKeyTracker.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav::platform {
namespace {

using Change = StandInKeyTracker::Change;

// One raw key event: the stand-in ('F') or another key ('x'), pressed ('+') or released ('-').
struct Step {
    char key;
    char action;
};

struct TrackerCase {
    const char* what;
    std::vector<Step> steps;
    std::string changes;  // 'D' down, 'U' up, 'C' chord, '.' nothing, one a step
};

// The tracker is passed by reference and keeps its state between calls, which lets the reset test
// split one sequence over two runs.
std::string run(StandInKeyTracker& tracker, const std::vector<Step>& steps) {
    std::string seen;
    for (const auto& step : steps) {
        const bool standIn = step.key == 'F';
        const Change change =
            step.action == '+' ? tracker.press(standIn) : tracker.release(standIn);
        seen += change == Change::down    ? 'D'
                : change == Change::up    ? 'U'
                : change == Change::chord ? 'C'
                                          : '.';
    }
    return seen;
}

// In the chord row, F down gives D and the first x press gives C; the x release, second x press
// and repeated F press are silent, and F up gives U. A key held beforehand makes no chord by being
// released.
TEST(StandInKeyTracker, OneDownAndOneUpPerPressAndOneChordPerChordedPress) {
    const TrackerCase cases[] = {
        {"a plain press", {{'F', '+'}, {'F', '-'}}, "DU"},
        {"repeated presses of a held key", {{'F', '+'}, {'F', '+'}, {'F', '-'}}, "D.U"},
        {"other keys alone", {{'x', '+'}, {'x', '-'}, {'x', '+'}}, "..."},
        {"a key already down before the stand-in, released during it",
         {{'x', '+'}, {'F', '+'}, {'x', '-'}, {'F', '-'}},
         ".D.U"},
        {"a chord: told once, then the release closes the press",
         {{'F', '+'}, {'x', '+'}, {'x', '-'}, {'x', '+'}, {'F', '+'}, {'F', '-'}},
         "DC...U"},
        {"the press after a chord is an ordinary press",
         {{'F', '+'}, {'x', '+'}, {'F', '-'}, {'F', '+'}, {'F', '-'}},
         "DCUDU"},
        {"a stray release of the stand-in", {{'F', '-'}, {'F', '+'}}, ".D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInKeyTracker tracker;
        EXPECT_EQ(run(tracker, c.steps), c.changes);
    }
}

TEST(StandInKeyTracker, ResetForgetsAHeldOrChordedKey) {
    StandInKeyTracker tracker;
    EXPECT_EQ(run(tracker, {{'F', '+'}, {'x', '+'}}), "DC");
    EXPECT_TRUE(tracker.isDown());
    tracker.reset();
    EXPECT_FALSE(tracker.isDown());
    // After the reset the late release has no press to close and is silent, and the next press
    // starts as a plain one.
    EXPECT_EQ(run(tracker, {{'F', '-'}, {'F', '+'}, {'F', '-'}}), ".DU");
}

TEST(StandInKeyTracker, TheKeyIsNamedByItsKeysymInTheEnvironment) {
    struct NameCase {
        std::optional<std::string> variable;
        std::string name;
    };
    // An unset and an empty variable both mean Control_R; other values are returned unchanged.
    const NameCase names[] = {
        {std::nullopt, "Control_R"}, {"", "Control_R"}, {"Super_R", "Super_R"}, {"F13", "F13"}};
    for (const auto& c : names) {
        test::ScopedEnvironment environment("DRAV_FN_KEY", c.variable);
        EXPECT_EQ(StandInKeyTracker::keyName(), c.name) << c.variable.value_or("(unset)");
    }
}

}  // namespace
}  // namespace drav::platform
