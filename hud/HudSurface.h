#pragma once

#include <functional>
#include <optional>

#include "hud/HUDView.h"
#include "hud/HudGeometry.h"

namespace drav {

// The window the HUD controller draws into: a floating panel that never takes the focus.
class HudSurface {
public:
    virtual ~HudSurface() = default;
    // Replaces the content by a fresh face for `view` (not hovered, eyes open) and takes its size;
    // brings the panel to the front.
    virtual void present(const HUDView& view) = 0;
    virtual IntSize panelSize() const = 0;
    virtual void moveTo(IntPoint topLeft) = 0;
    // The primary screen's area less panels and docks; none without a screen.
    virtual std::optional<IntRect> availableGeometry() const = 0;
    // `handler` runs whenever a screen comes, goes or changes its geometry.
    virtual void setScreensChangedHandler(std::function<void()> handler) = 0;
};

}  // namespace drav
