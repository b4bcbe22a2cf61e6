// One frame of the HUD's busiest faces painted into an image, at pixel ratios 1 and 2: the slow
// processing cat (redrawn every 16 ms while it shows) and the tip card.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "hud/HudPanel.h"
#include "platform/fake/FakePlatform.h"

namespace drav {
namespace {

HUDView slowProcessing() {
    HUDView view;
    view.state = AppState::RecordingState::processing();
    view.level = -30;
    view.slowProcessing = true;
    return view;
}

HUDView tipCard() {
    HUDView view;
    view.nudge = NudgeContent{"sparkles", "Dravik ждёт",
                              "Нажми FN и продиктуй. Без слов-паразитов, грамматически верно и "
                              "структурировано.",
                              "FN"};
    return view;
}

void paintFrames(benchmark::State& state, const HUDView& view) {
    platform::FakePlatform fp;
    HudPanel panel(HudPanel::Background::translucent);
    panel.present(view);
    const qreal ratio = static_cast<qreal>(state.range(0));
    QImage image(panel.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        panel.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        fp.clock().advance(std::chrono::milliseconds(16));  // the next frame's wave and dots
    }
}

void BM_SlowProcessingCatFrame(benchmark::State& state) {
    paintFrames(state, slowProcessing());
}
void BM_TipCardFrame(benchmark::State& state) {
    paintFrames(state, tipCard());
}

BENCHMARK(BM_SlowProcessingCatFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TipCardFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drav
