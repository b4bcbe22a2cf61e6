#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11/StandInKeyTracker.h"

namespace drav::platform {
namespace {

using Change = StandInKeyTracker::Change;

// One raw key event: the stand-in ('F') or another key ('x'), pressed ('+') or released ('-').
struct Step {
    char key;
    char action;
    std::uint32_t timeMs;
};

struct TrackerCase {
    const char* what;
    std::vector<Step> steps;
    std::string changes;  // 'D' down, 'U' up, '.' nothing, one a step
};

std::string run(StandInKeyTracker& tracker, const std::vector<Step>& steps) {
    std::string seen;
    for (const auto& step : steps) {
        const bool standIn = step.key == 'F';
        const Change change =
            step.action == '+' ? tracker.press(standIn, step.timeMs) : tracker.release(standIn);
        seen += change == Change::down ? 'D' : change == Change::up ? 'U' : '.';
    }
    return seen;
}

TEST(StandInKeyTracker, OneDownAndOneUpPerPressAndChordsEndAsReleases) {
    const TrackerCase cases[] = {
        {"a plain press", {{'F', '+', 0}, {'F', '-', 100}}, "DU"},
        {"repeated presses of a held key", {{'F', '+', 0}, {'F', '+', 30}, {'F', '-', 60}}, "D.U"},
        {"other keys alone", {{'x', '+', 0}, {'x', '-', 10}, {'x', '+', 20}}, "..."},
        {"a key already down before the stand-in, released during it",
         {{'x', '+', 0}, {'F', '+', 10}, {'x', '-', 20}, {'F', '-', 900}},
         ".D.U"},
        {"a chord: cut at the other key, silent until the stand-in is up",
         {{'F', '+', 0},
          {'x', '+', 50},
          {'x', '-', 60},
          {'x', '+', 70},
          {'F', '+', 80},
          {'F', '-', 90}},
         "DU...."},
        {"a press right after a chord is no second tap, even a long one",
         {{'F', '+', 0}, {'x', '+', 50}, {'F', '-', 100}, {'F', '+', 649}, {'F', '-', 3000}},
         "DU..."},
        {"a press once the quiet time is over counts again",
         {{'F', '+', 0}, {'x', '+', 50}, {'F', '-', 100}, {'F', '+', 650}, {'F', '-', 700}},
         "DU.DU"},
        {"a stray release of the stand-in", {{'F', '-', 0}, {'F', '+', 10}}, ".D"},
        {"the server clock wrapping around",
         {{'F', '+', 0xFFFFFF00u},
          {'x', '+', 0xFFFFFFF0u},
          {'F', '-', 5},
          {'F', '+', 100},
          {'F', '-', 200},
          {'F', '+', 700}},
         "DU...D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInKeyTracker tracker(600);
        EXPECT_EQ(run(tracker, c.steps), c.changes);
    }
}

TEST(StandInKeyTracker, ResetForgetsAHeldKeyAndAChord) {
    StandInKeyTracker tracker(600);
    EXPECT_EQ(run(tracker, {{'F', '+', 0}, {'x', '+', 10}}), "DU");
    tracker.reset();
    EXPECT_FALSE(tracker.isDown());
    EXPECT_EQ(run(tracker, {{'F', '+', 20}, {'F', '-', 30}}), "DU") << "no quiet time after reset";
}

}  // namespace
}  // namespace drav::platform
