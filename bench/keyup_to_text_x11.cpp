// Key-up to text on X11: the real program on its own X server with a tray host, Right Ctrl held
// through XTest, the dictation pasted into another X client's text field. The web, speech and
// chat hosts are on loopback, so the figure is the program's own path: the key's release, the end
// of the recording, the requests, the paste. Not a Google Benchmark: a run of the Xvfb tier.
//   build/bench/bench_keyup_to_text_x11 [--gtest_repeat=1]   (BENCH_DICTATIONS=N, default 15)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/KeyUpToText.h"
#include "tests/app/DravOnXvfbSession.h"
#include "tests/app/TextField.h"
#include "tests/support/Eventually.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace drav {
namespace {

using namespace std::chrono_literals;

class KeyUpToTextOnX11 : public test::DravOnXvfbSession {};

TEST_F(KeyUpToTextOnX11, Measure) {
    writeDefaults({{"onboarding_done_v2", true},
                   {"launch_at_login", false},
                   {"use_embedded_key", false},
                   {"openrouter_api_key", "sk-or-test"}});
    test::TextField field(xvfb->displayName());
    drav = start();
    ASSERT_TRUE(test::eventually([&] { return logHas("Hotkey mode: FN"); }, 15s)) << log();
    const KeyCode rightCtrl = XKeysymToKeycode(display, XK_Control_R);

    const auto tap = [&](bool down) {
        XTestFakeKeyEvent(display, rightCtrl, down, CurrentTime);
        XSync(display, False);
    };
    EXPECT_TRUE(bench::measureKeyUpToText(
        "X11", dictated, [&] { tap(True); }, [&] { tap(False); }, [&] { return field.text(); }))
        << log();
}

}  // namespace
}  // namespace drav
