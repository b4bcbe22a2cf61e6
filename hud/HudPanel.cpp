#include "hud/HudPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/Clock.h"
#include "hud/Theme.h"
#include "platform/Platform.h"
#include "platform/WaylandSession.h"
#include "platform/qt/QtPanelHints.h"

namespace drav {

namespace {

constexpr int frameIntervalMs = 16;

bool resolveTranslucency(HudPanel::Background background) {
    switch (background) {
        case HudPanel::Background::translucent:
            return true;
        case HudPanel::Background::opaque:
            return false;
        case HudPanel::Background::automatic:
            break;
    }
    return platform::x11CompositorRunning();
}

template <class... Fns>
struct Overloaded : Fns... {
    using Fns::operator()...;
};

// Scaling rounds each edge to a whole device pixel: what the window reports can be a logical
// pixel off what was asked for.
bool isAbout(const QRect& reported, const QRect& wanted) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    return near(reported.x(), wanted.x()) && near(reported.y(), wanted.y()) &&
           near(reported.width(), wanted.width()) && near(reported.height(), wanted.height());
}

double secondsSince1970() {
    return std::chrono::duration<double>(platform::clock().now().time_since_epoch()).count();
}

}  // namespace

int hudBandHeight() {
    const double faces[] = {
        hud::handleHeight,
        CatPill(CatPillMode::recording, 0, false, QColor()).size().height(),
        CatPill(CatPillMode::processing, 0, true, QColor()).size().height(),
        ErrorPill("Ошибка").size().height(),
    };
    const double tallest = *std::max_element(std::begin(faces), std::end(faces));
    return static_cast<int>(std::ceil(hud::restingLift + tallest + 2 * hud::facePadding));
}

HudPanel::HudPanel(Background background)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      translucent_(resolveTranslucency(background)),
      face_(IdleHandle(0, false, materialFill(translucent_))),
      frameClock_(this) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Dravik"));
    overlay_ = platform::isWlrootsDesktop();
    if (overlay_) setWindowFlag(Qt::X11BypassWindowManagerHint);

    frameClock_.setTimerType(Qt::PreciseTimer);
    frameClock_.setInterval(frameIntervalMs);
    connect(&frameClock_, &QTimer::timeout, this, [this] { onFrame(); });

    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { screensChanged(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this,
            [this](QScreen*) { screensChanged(); });
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    qApp->installEventFilter(this);
}

bool HudPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool cameUp = event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange;
    if (cameUp && mapped_ && watched != this && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        // Another window of ours comes up or is raised: back on top once that reached the
        // display, which happens after this event; without a window manager nobody else puts
        // the panel back. Menus and tooltips may lie over the panel.
        if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip)
            QMetaObject::invokeMethod(
                this, [this] { raise(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void HudPanel::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this](const QRect&) { screensChanged(); });
    connect(screen, &QScreen::availableGeometryChanged, this,
            [this](const QRect&) { screensChanged(); });
}

void HudPanel::screensChanged() {
    if (screensChangedHandler_) screensChangedHandler_();
}

void HudPanel::setScreensChangedHandler(std::function<void()> handler) {
    screensChangedHandler_ = std::move(handler);
}

void HudPanel::present(const HUDView& view) {
    view_ = view;
    hovered_ = false;
    hoverAnimating_ = false;
    pressed_ = false;
    rebuild();

    const auto face = view_.face();
    if (showsCat()) {
        const auto mode =
            face == HUDView::Face::catRecording ? CatPillMode::recording : CatPillMode::processing;
        blink_.start(mode, [this] { update(); });
    } else {
        blink_.stop();
    }
    updateFrameClock();

    // Every render brings the panel to the front, as a window shown meanwhile may cover it.
    if (mapped_) raise();
    update();
}

void HudPanel::map() {
    // The window's hints must be in place before it maps: window managers read them then.
    if (overlay_)
        platform::setX11OverlayHints(winId());
    else
        platform::setX11DockHints(winId());
    show();
    mapped_ = true;
    // Watched on the window, which holds what the window system last reported; the widget holds
    // what was asked for and misses an answer that comes late.
    QWindow* window = windowHandle();
    for (auto changed :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, changed, this, [this] { correctGeometry(); });
}

HudPanel::Face HudPanel::makeFace() const {
    const QColor material = materialFill(translucent_);
    switch (view_.face()) {
        case HUDView::Face::idleHandle:
            return IdleHandle(view_.wordsLastWeek, hovered_ || hoverAnimating_, material);
        case HUDView::Face::nudgeCard:
            return NudgeCard(*view_.nudge, themeCoral(), material);
        case HUDView::Face::catRecording:
            return CatPill(CatPillMode::recording, view_.level, view_.slowProcessing, material);
        case HUDView::Face::catProcessing:
            return CatPill(CatPillMode::processing, view_.level, view_.slowProcessing, material);
        case HUDView::Face::errorPill:
            return ErrorPill(view_.state.message);
    }
    return IdleHandle(view_.wordsLastWeek, hovered_ || hoverAnimating_, material);
}

void HudPanel::rebuild() {
    face_ = makeFace();
    resize(sizeForFace());
    if (!translucent_) setMask(QRegion(faceShape().toFillPolygon().toPolygon()));
}

QSize HudPanel::sizeForFace() const {
    const QSizeF content = roomSize();
    const double padding = 2 * hud::facePadding;
    return QSize(static_cast<int>(std::ceil(content.width() + padding)),
                 static_cast<int>(std::ceil(content.height() + padding)));
}

QSizeF HudPanel::faceSize() const {
    return std::visit([](const auto& face) { return face.size(); }, face_);
}

QSizeF HudPanel::roomSize() const {
    if (!showsCat()) return faceSize();
    constexpr float loudest = 0;  // dBFS
    const auto mode = view_.face() == HUDView::Face::catRecording ? CatPillMode::recording
                                                                  : CatPillMode::processing;
    return CatPill(mode, loudest, view_.slowProcessing, materialFill(translucent_)).size();
}

QPointF HudPanel::faceOrigin() const {
    const QSizeF content = faceSize();
    const QSizeF room = roomSize();
    // A face smaller than its room stands on the room's floor: the cat grows upwards.
    return QPointF((width() - content.width()) / 2,
                   (height() - room.height()) / 2 + room.height() - content.height());
}

QPainterPath HudPanel::faceShape() const {
    return std::visit([origin = faceOrigin()](const auto& face) { return face.shape(origin); },
                      face_);
}

bool HudPanel::inHandleArea(QPointF point) const {
    if (!std::holds_alternative<IdleHandle>(face_)) return false;
    const QRectF area(faceOrigin(), faceSize());
    // Half-open, like pixels: the area's right and bottom edges belong to what lies beyond.
    return point.x() >= area.left() && point.x() < area.right() && point.y() >= area.top() &&
           point.y() < area.bottom();
}

IntSize HudPanel::panelSize() const {
    return {width(), height()};
}

void HudPanel::moveTo(IntPoint topLeft) {
    placed_ = IntRect{topLeft.x, topLeft.y, width(), height()};
    if (pos() != QPoint(topLeft.x, topLeft.y)) move(topLeft.x, topLeft.y);
    // Mapped only once placed: a window manager that maps it elsewhere may leave it there.
    if (!mapped_) map();
}

QRect HudPanel::fitAround(const IntRect& frame) const {
    const QSize size = sizeForFace();
    const IntPoint topLeft = keepingBottomCentre(frame, {size.width(), size.height()});
    return QRect(QPoint(topLeft.x, topLeft.y), size);
}

std::optional<QRect> HudPanel::wantedGeometry() const {
    if (!placed_) return std::nullopt;
    return fitAround(*placed_);
}

void HudPanel::correctGeometry() {
    // A window manager that is slow under load can answer an older request last and leave the
    // panel off its place or at an older face's size; asked again a few times, never fought.
    constexpr int maxCorrections = 3;
    const auto wanted = wantedGeometry();
    if (!mapped_ || !wanted || isAbout(windowHandle()->geometry(), *wanted)) return;
    if (*wanted != correcting_) {
        correcting_ = *wanted;
        corrections_ = 0;
    }
    if (correctionPending_ || corrections_ >= maxCorrections) return;
    correctionPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            correctionPending_ = false;
            const auto wanted = wantedGeometry();
            if (!wanted || isAbout(windowHandle()->geometry(), *wanted)) return;
            ++corrections_;
            windowHandle()->setGeometry(*wanted);
        },
        Qt::QueuedConnection);
}

std::optional<IntRect> HudPanel::availableGeometry() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect area = screen->availableGeometry();
    return IntRect{area.x(), area.y(), area.width(), area.height()};
}

void HudPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A translucent window starts each paint cleared; an opaque one shows the face's fill.
    if (!translucent_) painter.fillPath(faceShape(), materialFill(false));
    const QPointF origin = faceOrigin();
    std::visit(Overloaded{
                   [&](const CatPill& cat) {
                       cat.paint(painter, origin, secondsSince1970(),
                                 blink_.eyeHeight(platform::clock().monotonicNow()));
                   },
                   [&](const IdleHandle& handle) { handle.paint(painter, origin, cardOpacity()); },
                   [&](const auto& face) { face.paint(painter, origin); },
               },
               face_);
}

void HudPanel::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    hoverAnimating_ = true;
    hoverChangedAt_ = platform::clock().monotonicNow();
    refitKeepingBottomCentre();
    updateFrameClock();
    update();
}

void HudPanel::refitKeepingBottomCentre() {
    const QRect frame = geometry();
    rebuild();
    // The card grows from the handle: the bottom centre stays where the controller placed it.
    // Measured from that place, not from the last fit, so halving odd widths never drifts.
    const QPoint topLeft =
        fitAround(placed_.value_or(IntRect{frame.x(), frame.y(), frame.width(), frame.height()}))
            .topLeft();
    if (pos() != topLeft) move(topLeft);
}

double HudPanel::cardOpacity() const {
    if (!hoverAnimating_) return hovered_ ? 1 : 0;
    const double seconds =
        std::chrono::duration<double>(platform::clock().monotonicNow() - hoverChangedAt_).count();
    const double progress = std::clamp(
        springProgress(seconds, hud::hoverSpringResponse, hud::hoverSpringDamping), 0.0, 1.0);
    return hovered_ ? progress : 1 - progress;
}

void HudPanel::onFrame() {
    if (hoverAnimating_) {
        const double seconds =
            std::chrono::duration<double>(platform::clock().monotonicNow() - hoverChangedAt_)
                .count();
        if (seconds >= hud::hoverSpringSettle) {
            // Settled: a card that faded out gives its room back.
            hoverAnimating_ = false;
            if (!hovered_) refitKeepingBottomCentre();
            updateFrameClock();
        }
    }
    update();
}

bool HudPanel::showsCat() const {
    return std::holds_alternative<CatPill>(face_);
}

void HudPanel::updateFrameClock() {
    if (showsCat() || hoverAnimating_) {
        if (!frameClock_.isActive()) frameClock_.start();
    } else {
        frameClock_.stop();
    }
}

void HudPanel::mouseMoveEvent(QMouseEvent* event) {
    if (std::holds_alternative<IdleHandle>(face_)) setHovered(inHandleArea(event->position()));
}

void HudPanel::leaveEvent(QEvent*) {
    pressed_ = false;
    setHovered(false);
}

void HudPanel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && inHandleArea(event->position());
}

void HudPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped =
        pressed_ && event->button() == Qt::LeftButton && inHandleArea(event->position());
    pressed_ = false;
    if (!tapped) return;
    // A copy: the menu it opens may bring a new render, which replaces the view.
    const auto onMenuTap = view_.onMenuTap;
    if (onMenuTap) onMenuTap();
}

}  // namespace drav
