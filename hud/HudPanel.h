#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <variant>

#include "hud/CatBlinkLoop.h"
#include "hud/CatPill.h"
#include "hud/ErrorPill.h"
#include "hud/HudSurface.h"
#include "hud/IdleHandle.h"
#include "hud/NudgeCard.h"

namespace drav {

// The strip along the bottom of the screen's free area that the HUD takes while it rests or
// follows a dictation: its lift and its tallest face (the idle handle, the loudest recording cat,
// the processing cat with its slow line, an error badge). Our windows keep out of it; only the
// tip card, shown for a few seconds at most once a day, rises higher. In logical pixels.
int hudBandHeight();

// The HUD's one window for the whole run: a frameless panel over other windows that never takes
// the focus, painted from the current HUDView. It maps where it is first placed. Each present()
// starts a fresh face: not hovered, eyes open, a new blink loop, and brings the panel to the
// front, as does any other window of ours that comes up.
class HudPanel : public QWidget, public HudSurface {
public:
    // How the space around a face looks: clear where a compositor shows what is behind, else the
    // window is cut to the face's outline and the face drawn on an opaque fill.
    enum class Background { automatic, translucent, opaque };

    explicit HudPanel(Background background = Background::automatic);

    void present(const HUDView& view) override;
    IntSize panelSize() const override;
    void moveTo(IntPoint topLeft) override;
    std::optional<IntRect> availableGeometry() const override;
    void setScreensChangedHandler(std::function<void()> handler) override;

    bool isTranslucent() const { return translucent_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    using Face = std::variant<IdleHandle, NudgeCard, CatPill, ErrorPill>;

    Face makeFace() const;
    // Builds the face for the current view and hover, and fits the window to it.
    void rebuild();
    // The window's size for the current face: its room and the padding around it.
    QSize sizeForFace() const;
    QSizeF faceSize() const;
    // The room the window gives the face: a cat's room is that of its loudest frame, for the
    // whole state, so level readings do not resize the window (each resize rewrites its X11
    // size hints, and the X traffic held up the main thread during the paste).
    QSizeF roomSize() const;
    QPointF faceOrigin() const;
    QPainterPath faceShape() const;
    // Inside the idle handle's hit area; never for the other faces.
    bool inHandleArea(QPointF point) const;
    void setHovered(bool hovered);
    // Fits the window to a new face, keeping its bottom centre where it was.
    void refitKeepingBottomCentre();
    // 0 for the resting handle, 1 for the hover card, springing between them.
    double cardOpacity() const;
    void onFrame();
    // The frame clock runs while the cat shows or the hover card fades.
    void updateFrameClock();
    bool showsCat() const;
    // Sets the hints and maps the window: done once, where the controller first places it.
    void map();
    // The face's size around the bottom centre of `frame`.
    QRect fitAround(const IntRect& frame) const;
    // Where the panel should be: fitted around the place the controller gave it.
    std::optional<QRect> wantedGeometry() const;
    // Asks again for the wanted geometry when the window reports another one.
    void correctGeometry();
    void watchScreen(QScreen* screen);
    void screensChanged();

    bool translucent_;
    HUDView view_;
    bool hovered_ = false;
    bool hoverAnimating_ = false;
    std::chrono::steady_clock::time_point hoverChangedAt_{};
    bool pressed_ = false;
    Face face_;
    CatBlinkLoop blink_;
    QTimer frameClock_;
    bool mapped_ = false;
    // Where the controller last put the panel; hover refits keep its bottom centre.
    std::optional<IntRect> placed_;
    // Requests made again for one wanted geometry; bounded so that a window manager that
    // insists on its own is not fought.
    QRect correcting_;
    int corrections_ = 0;
    bool correctionPending_ = false;
    // A wlroots desktop: an unmanaged window instead of a dock (see setX11OverlayHints).
    bool overlay_ = false;
    std::function<void()> screensChangedHandler_;
};

}  // namespace drav
