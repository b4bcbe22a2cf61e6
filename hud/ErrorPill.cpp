/*
 * Pairs a warning symbol with the text errorPillText() makes of the message.
 */
#include "hud/ErrorPill.h"

#include "hud/HudGeometry.h"

namespace drav {

ErrorPill::ErrorPill(std::string_view message)
    : badge_("exclamationmark.triangle.fill", errorPillText(message)) {}

}  // namespace drav
