#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <set>

#include "core/AppState.h"
#include "hud/HudPanel.h"
#include "hud/IdleNudgeManager.h"
#include "hud/RecordingHUDController.h"
#include "platform/fake/FakePlatform.h"

namespace drav {
namespace {

using RecordingState = AppState::RecordingState;

// What lies behind the panel in the screenshots: a light desktop, so the dark glass shows.
const QColor desktop(214, 216, 222);

QImage capture(QWidget& widget, const char* name, qreal pixelRatio = 2) {
    QImage image(widget.size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(desktop);
    // A masked widget renders its mask's region, placed at the offset given.
    const QRegion mask = widget.mask();
    widget.render(&image, mask.isEmpty() ? QPoint() : mask.boundingRect().topLeft());
    QDir().mkpath(DRAV_SCREENSHOT_DIR);
    image.save(QStringLiteral(DRAV_SCREENSHOT_DIR "/%1.png").arg(name));
    return image;
}

HUDView viewOf(RecordingState state, float level = -60, bool slow = false,
               std::optional<NudgeContent> nudge = std::nullopt, std::int64_t words = 0) {
    HUDView view;
    view.state = std::move(state);
    view.level = level;
    view.slowProcessing = slow;
    view.nudge = std::move(nudge);
    view.wordsLastWeek = words;
    return view;
}

int activeTimers(const QObject& object) {
    int active = 0;
    for (const QTimer* timer : object.findChildren<QTimer*>()) active += timer->isActive();
    return active;
}

// True when some pixel of the image is close to `color`.
bool shows(const QImage& image, const QColor& color, int tolerance = 40) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <
                tolerance)
                return true;
        }
    return false;
}

class HudPanelTest : public testing::Test {
protected:
    platform::FakePlatform fp;
    HudPanel panel{HudPanel::Background::translucent};
};

TEST_F(HudPanelTest, EveryFaceAtItsSize) {
    const std::string longError =
        "Не удалось связаться с сервером распознавания: превышено время ожидания ответа";
    const NudgeContent tip{"sparkles", "Dravik ждёт",
                           "Нажми FN и продиктуй. Без слов-паразитов, грамматически верно и "
                           "структурировано.",
                           "FN"};
    const struct {
        const char* name;
        HUDView view;
        QSize size;  // empty: depends on the font, checked by eye
    } cases[] = {
        {"idle", viewOf(RecordingState::idle(), -60, false, std::nullopt, 1234), {126, 44}},
        {"tip", viewOf(RecordingState::idle(), -60, false, tip), {375, 0}},
        {"recording-silent", viewOf(RecordingState::recording(), -60), {114, 65}},
        {"recording-30dB", viewOf(RecordingState::recording(), -30), {114, 65}},
        {"recording-0dB", viewOf(RecordingState::recording(), 0), {114, 65}},
        {"processing", viewOf(RecordingState::processing(), -30), {138, 63}},
        {"processing-slow", viewOf(RecordingState::processing(), -30, true), {0, 0}},
        {"long-error", viewOf(RecordingState::error(longError)), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.present(c.view);
        if (c.size.width()) {
            EXPECT_EQ(panel.width(), c.size.width());
        }
        if (c.size.height()) {
            EXPECT_EQ(panel.height(), c.size.height());
        }
        const QImage image = capture(panel, c.name);
        capture(panel, (std::string(c.name) + "@1x").c_str(), 1);
        switch (c.view.face()) {
            case HUDView::Face::catRecording:
                EXPECT_TRUE(shows(image, QColor(255, 140, 115)));  // coral ears
                break;
            case HUDView::Face::catProcessing:
                EXPECT_TRUE(shows(image, QColor(166, 140, 242)));  // lavender ears
                EXPECT_EQ(shows(image, QColor(251, 160, 24)), c.view.slowProcessing);
                break;
            case HUDView::Face::errorPill:
                EXPECT_TRUE(shows(image, QColor(251, 160, 24)));  // the orange badge
                break;
            default:
                break;
        }
    }
}

// The rows of the image that show something other than the desktop behind the panel.
std::pair<int, int> paintedRows(const QImage& image) {
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != desktop) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {top, bottom};
}

// Mended: each level reading resized the window, and every resize rewrote its X11 size hints
// (52 property changes in one dictation, each answered on the main thread during the paste).
TEST_F(HudPanelTest, MendedLevelReadingsLeaveTheWindowAloneAndTheCatGrowsUpwards) {
    panel.present(viewOf(RecordingState::recording(), -60));
    const QRect geometry = panel.geometry();
    const auto silent = paintedRows(capture(panel, "level-silent", 1));
    panel.present(viewOf(RecordingState::recording(), 0));
    EXPECT_EQ(panel.geometry(), geometry);
    const auto loud = paintedRows(capture(panel, "level-loud", 1));
    EXPECT_EQ(loud.second, silent.second) << "the pill stands on the same floor";
    EXPECT_LT(loud.first, silent.first) << "a loud cat is taller";
    panel.present(viewOf(RecordingState::recording(), -30));
    EXPECT_EQ(panel.geometry(), geometry);
}

TEST_F(HudPanelTest, SlowLineAndErrorStayOnOneLineAboveOrInsteadOfTheCat) {
    panel.present(viewOf(RecordingState::processing(), -60, false));
    const QSize plain = panel.size();
    panel.present(viewOf(RecordingState::processing(), -60, true));
    EXPECT_GT(panel.height(), plain.height() + 16);  // the badge and 4 of spacing on top
    EXPECT_GE(panel.width(), plain.width());
    // A recording never shows the slow line.
    panel.present(viewOf(RecordingState::recording(), -60, true));
    EXPECT_EQ(panel.size(), QSize(114, 65));

    panel.present(viewOf(RecordingState::error("коротко")));
    const int oneLine = panel.height();
    panel.present(viewOf(RecordingState::error(std::string(300, 'x') + "\nещё\tстрока")));
    EXPECT_EQ(panel.height(), oneLine);
    EXPECT_GT(panel.width(), 200);
}

TEST_F(HudPanelTest, AClickAnywhereInTheHandleAreaOpensTheMenuOnce) {
    int taps = 0;
    HUDView idle = viewOf(RecordingState::idle(), -60, false, std::nullopt, 42);
    idle.onMenuTap = [&] { ++taps; };
    panel.present(idle);
    ASSERT_EQ(panel.size(), QSize(126, 44));

    // The area is 110×28 inside the 8 of padding; the capsule is only 80×4 in its middle.
    const QPoint inside[] = {{8, 8}, {117, 8}, {8, 35}, {117, 35}, {63, 22}, {12, 22}, {63, 10}};
    for (const QPoint& point : inside) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        panel.present(idle);
        const int before = taps;
        QTest::mouseClick(&panel, Qt::LeftButton, {}, point);
        EXPECT_EQ(taps, before + 1);
    }
    const QPoint outside[] = {{3, 3}, {7, 22}, {118, 22}, {63, 7}, {63, 36}};
    for (const QPoint& point : outside) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        panel.present(idle);
        const int before = taps;
        QTest::mouseClick(&panel, Qt::LeftButton, {}, point);
        EXPECT_EQ(taps, before);
    }
    // A right click is not a tap.
    panel.present(idle);
    QTest::mouseClick(&panel, Qt::RightButton, {}, QPoint(63, 22));
    EXPECT_EQ(taps, 7);
}

TEST_F(HudPanelTest, HoveringGrowsTheHandleIntoItsCardAroundTheSameBottomCentre) {
    int taps = 0;
    HUDView idle = viewOf(RecordingState::idle(), -60, false, std::nullopt, 1234);
    idle.onMenuTap = [&] { ++taps; };
    panel.present(idle);
    panel.moveTo({577, 750});
    capture(panel, "idle-before-hover");
    const QRect resting = panel.geometry();

    QTest::mouseMove(&panel, QPoint(63, 22));
    const QRect hovered = panel.geometry();
    EXPECT_GT(hovered.width(), resting.width());
    EXPECT_GT(hovered.height(), resting.height());
    EXPECT_EQ(hovered.bottom(), resting.bottom());
    EXPECT_LE(std::abs((hovered.left() + hovered.right()) - (resting.left() + resting.right())), 1);
    // The card springs in over the frame clock; the fade's midway is looked at too.
    EXPECT_EQ(activeTimers(panel), 1);
    fp.clock().advance(std::chrono::milliseconds(60));
    capture(panel, "hovered-fading-in");
    fp.clock().advance(std::chrono::milliseconds(600));
    // The next tick of the frame clock sees the spring settled and stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeTimers(panel) == 0; }));
    const QImage image = capture(panel, "hovered");
    EXPECT_TRUE(shows(image, QColor(255, 255, 255), 10));  // the white title

    // A click on the card counts as well.
    QTest::mouseClick(&panel, Qt::LeftButton, {},
                      QPoint(hovered.width() / 2, hovered.height() / 2));
    EXPECT_EQ(taps, 1);

    // Leaving fades the card out in its own room, then gives the room back.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&panel, &leave);
    EXPECT_EQ(panel.geometry(), hovered);
    fp.clock().advance(std::chrono::milliseconds(660));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeTimers(panel) == 0; }));
    EXPECT_EQ(panel.geometry(), resting);

    QTest::mouseMove(&panel, QPoint(30, 12));  // a corner of the area hovers too
    EXPECT_EQ(panel.geometry(), hovered);
    // A render starts afresh: not hovered until the pointer moves again.
    panel.present(idle);
    EXPECT_EQ(panel.size(), QSize(126, 44));
}

// Mended: each hover used to leave the panel a pixel further left when the card and the handle
// differ in width by an odd number.
TEST_F(HudPanelTest, HoveringAgainAndAgainNeverMovesTheRestingHandle) {
    const IntPoint place{577, 750};
    std::set<int> widthParities;
    for (const std::int64_t words : {0, 1, 7, 42, 1234, 98765}) {
        SCOPED_TRACE(words);
        panel.present(viewOf(RecordingState::idle(), -60, false, std::nullopt, words));
        panel.moveTo(place);
        const QRect resting = panel.geometry();
        for (int round = 0; round < 3; ++round) {
            QTest::mouseMove(&panel, QPoint(1, 1));  // in the padding: not on the handle yet
            QTest::mouseMove(&panel, QPoint(63, 22));
            ASSERT_GT(panel.width(), resting.width());
            widthParities.insert((panel.width() - resting.width()) % 2);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&panel, &leave);
            fp.clock().advance(std::chrono::milliseconds(660));
            ASSERT_TRUE(QTest::qWaitFor([&] { return activeTimers(panel) == 0; }));
            EXPECT_EQ(panel.geometry(), resting) << "after hover " << round + 1;
        }
    }
    EXPECT_TRUE(widthParities.contains(1)) << "a card an odd number of pixels wider was tried";
}

TEST_F(HudPanelTest, TheIdleFaceRunsNoTimerButTheNudgeCheckAndOnlyTheCatRunsAFrameClock) {
    auto app = std::make_shared<AppState>();
    auto nudges = std::make_unique<IdleNudgeManager>(app);
    nudges->start();
    auto surface = std::make_unique<HudPanel>(HudPanel::Background::translucent);
    HudPanel& hud = *surface;
    RecordingHUDController controller(
        app, {}, [] {}, std::move(surface));
    fp.queue().runUntilIdle();

    EXPECT_EQ(activeTimers(hud), 0);
    EXPECT_TRUE(fp.queue().hasPendingTasks());
    nudges.reset();
    EXPECT_FALSE(fp.queue().hasPendingTasks());  // the 300 s check was all there was

    app->setRecordingState(RecordingState::processing());
    fp.queue().runUntilIdle();
    EXPECT_EQ(activeTimers(hud), 1);            // the frame clock
    EXPECT_TRUE(fp.queue().hasPendingTasks());  // the blink loop
    app->setRecordingState(RecordingState::error("Нет сети"));
    fp.queue().runUntilIdle();
    EXPECT_EQ(activeTimers(hud), 0);
    EXPECT_FALSE(fp.queue().hasPendingTasks());
}

TEST_F(HudPanelTest, WithoutACompositorTheWindowIsCutToTheFace) {
    HudPanel opaque(HudPanel::Background::opaque);
    opaque.present(viewOf(RecordingState::idle()));
    EXPECT_FALSE(opaque.isTranslucent());
    EXPECT_EQ(opaque.mask().boundingRect(), QRect(8, 8, 110, 28));
    capture(opaque, "idle-opaque");
    opaque.present(viewOf(RecordingState::error("Нет сети")));
    EXPECT_FALSE(opaque.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(opaque.mask().contains(QPoint(opaque.width() / 2, opaque.height() / 2)));
    capture(opaque, "error-opaque");
}

}  // namespace
}  // namespace drav
