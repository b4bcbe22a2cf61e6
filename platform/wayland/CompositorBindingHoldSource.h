#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "platform/wayland/HoldSource.h"

namespace drav::platform {

// The hotkey through the compositor's own key bindings (sway and other wlroots desktops): the
// user binds the key's press and release to the hand-over program (HotkeyHandOver) with `--press`
// and `--release`, which hands the word to the running instance over the instance channel; it
// arrives here. A repeated press is
// dropped, so the handlers see press, release, press, release. The two words come from two
// processes that race: a release that overtakes its press (a quick tap) is kept for a moment and
// ends the press that follows it, instead of leaving that press held.
class CompositorBindingHoldSource : public HoldSource {
public:
    // How long a release that came first waits for its press.
    static constexpr double overtakenReleaseSeconds = 0.3;

    // The key of the binding, in the compositor's words: a keysym name with its modifiers
    // ("Control_R", "Ctrl+Alt+d"). For a stored shortcut (macOS key code, Carbon modifier bits);
    // none when the key has no name on a US keyboard.
    static std::optional<std::string> keyOfShortcut(std::uint32_t macKeyCode,
                                                    std::uint32_t carbonModifiers);
    // The two lines for sway's configuration that run the hand-over `program` on the key's press
    // and release.
    static std::vector<std::string> swayLines(const std::filesystem::path& program,
                                              const std::string& key);

    void start(Handlers handlers) override;
    // A message from the instance channel; false when it is not ours.
    bool take(const std::string& message);

private:
    Handlers handlers_;
    bool started_ = false;
    bool held_ = false;
    bool earlyRelease_ = false;
    Timer earlyReleaseExpiry_;
    Liveness liveness_;
};

}  // namespace drav::platform
