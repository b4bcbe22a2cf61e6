#pragma once

namespace drav {

// Leads the user to where paste-by-keystroke is allowed. Linux has no settings page for it, so
// this explains what the session lacks instead of opening anything. Main thread.
void openAccessibilitySettings();

}  // namespace drav
