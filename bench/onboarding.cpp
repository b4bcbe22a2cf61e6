// One frame of the onboarding's change of step, 600 × 580, at pixel ratios 1 and 2: both steps'
// pictures slid and faded over the window background, as every 16 ms of the 0.25 s slide.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "core/AppState.h"
#include "platform/fake/FakePlatform.h"
#include "ui/onboarding/StepTransition.h"
#include "ui/onboarding/WelcomeView.h"
#include "ui/onboarding/WelcomeWindow.h"

namespace drav {
namespace {

QPixmap picture(QWidget& widget, qreal ratio) {
    QPixmap pixmap(widget.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    widget.render(&pixmap);
    return pixmap;
}

void BM_StepTransitionFrame(benchmark::State& state) {
    platform::FakePlatform fp;
    const qreal ratio = static_cast<qreal>(state.range(0));
    auto appState = std::make_shared<AppState>();
    WelcomeWindow window(appState, [] {});
    window.show();
    QApplication::processEvents();
    const QPixmap hello = picture(window, ratio);
    window.view()->wizard().advance();
    fp.queue().advance(1);
    QApplication::processEvents();
    const QPixmap hotkey = picture(window, ratio);

    StepTransition transition;
    transition.resize(WelcomeView::width, WelcomeView::height);
    transition.setPictures(hello, hotkey);
    QImage image(transition.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    double progress = 0;
    for (auto _ : state) {
        transition.setProgress(progress);
        QPainter painter(&image);
        transition.paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        progress = progress >= 1 ? 0 : progress + 1.0 / 15;  // the frames of a 0.25 s slide
    }
}

BENCHMARK(BM_StepTransitionFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drav
