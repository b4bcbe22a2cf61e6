/*
 * Picks how the held hotkey is heard and how text gets pasted in a Wayland session, and puts the
 * current state into words for the settings. The constructor wires holds to the key monitor, the
 * hotkey center and the paste routes; start() then subscribes to changes and makes the first
 * choice. Stored settings are read afresh at each choice and each status() call, so a new value
 * has to be written before the choice is made. The check for access to the input devices runs in
 * the background, and only its last answer is kept.
 */
#include "platform/wayland/WaylandRoutes.h"

#include <cstdlib>
#include <string_view>

#include "base/Background.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/StandInKeyTracker.h"
#include "platform/UserDefaults.h"
#include "platform/WaylandSession.h"
#include "platform/wayland/CompositorBindingHoldSource.h"
#include "platform/wayland/HoldHotKeyCenter.h"
#include "platform/wayland/HoldKeyMonitor.h"
#include "platform/wayland/KeyDeviceHoldSource.h"
#include "platform/wayland/PortalHoldSource.h"
#include "platform/wayland/RemoteDesktopKeyPoster.h"
#include "platform/wayland/VirtualKeyboardKeyPoster.h"

namespace drav::platform {
namespace {

constexpr const char* useFnHotkeyKey = "use_fn_hotkey";
// The value is JSON text holding the integers carbonKeyCode and carbonModifiers, which
// currentKey() parses.
constexpr const char* shortcutKey = "GlobalShortcuts_tessikRecordAlternative";
// A desktop that never sends the shortcut's release still ends the recording, as a release would.
constexpr std::chrono::milliseconds portalHoldLimit = std::chrono::minutes(5);

}  // namespace

// The closures hold `queue` and, for pasting, `defaults` by reference, so both must outlive the
// factory and its copies, the one inside WaylandRoutes included.
DesktopRouteFactory desktopRouteFactory(MainQueue& queue, UserDefaults& defaults) {
    DesktopRouteFactory factory;
    factory.portalShortcut = [&queue](const HotkeyKey& key) -> std::shared_ptr<HoldSource> {
        // The caller must have checked that macKeyCode is set, as chooseHotkeyRoute() does. A
        // combination with no portal trigger gives null, which leaves the portal out of the
        // candidates.
        const auto trigger = PortalHoldSource::triggerOf(*key.macKeyCode, key.carbonModifiers);
        if (!trigger) return nullptr;
        return std::make_shared<PortalHoldSource>(queue, "dictate", "Диктовка", *trigger,
                                                  portalHoldLimit);
    };
    // The key devices hear one key: the FN stand-in, which no portal can bind.
    factory.keyDevices = [&queue](const HotkeyKey& key) -> std::shared_ptr<HoldSource> {
        if (!key.fnMode) return nullptr;
        return std::make_shared<KeyDeviceHoldSource>(queue);
    };
    factory.mayReadKeyDevices = [](std::string* why) {
        return KeyDeviceHoldSource::mayReadKeyDevices(why);
    };
    factory.remoteDesktop = [&queue, &defaults](std::function<void(bool, std::string)> connected) {
        auto poster = std::make_shared<RemoteDesktopKeyPoster>(queue, defaults);
        // The routes hear of the session's end and of its return too, so the paste moves to the
        // next route and back.
        poster->setSessionHandler(connected);
        // `connected` is moved here, after its use above; with the two calls swapped,
        // setSessionHandler() would get a moved-from function.
        poster->connect(std::move(connected));
        return poster;
    };
    return factory;
}

// Depends on its argument alone, so any text can be had from a hand-filled Situation without a
// desktop. The first switch fills the hotkey half of the status and the second the paste half.
InputRoutes::Status WaylandRoutes::describe(const Situation& s) {
    Status status;
    status.keyDevicesEnabled = s.keyDevicesEnabled;
    status.keyDevicesProblem = s.keyDevicesProblem;
    switch (s.hotkey) {
        case HotkeyRoutes::Kind::portal:
            status.hotkey = {"Горячая клавиша: сочетание рабочего стола (портал)",
                             "Подтверди сочетание в окне рабочего стола, когда оно появится.",
                             true};
            break;
        case HotkeyRoutes::Kind::compositorBindings:
            status.compositorLines = s.compositorLines;
            // The bindings can be the current route before a key is chosen, so the last value is
            // true only when there are lines to copy.
            status.hotkey = {"Горячая клавиша: привязки клавиш композитора",
                             s.compositorLines.empty()
                                 ? "Сначала назначь сочетание клавиш — тогда здесь появятся "
                                   "строки для конфигурации sway."
                                 : "Добавь эти строки в конфигурацию sway (~/.config/sway/config) "
                                   "и перечитай её: swaymsg reload",
                             !s.compositorLines.empty()};
            break;
        case HotkeyRoutes::Kind::keyDevices:
            status.hotkey = {"Горячая клавиша: устройства ввода (/dev/input)", "", true};
            break;
        case HotkeyRoutes::Kind::none:
            // The portal route needs a combination of the user's own, so one is asked for when Fn
            // mode ends up with no route.
            status.customShortcutNeeded = s.fnMode;
            status.hotkey.name = "Горячая клавиша в этом сеансе Wayland не работает";
            if (s.fnMode)
                status.hotkey.advice =
                    "Одиночный правый Ctrl здесь слышен только через устройства ввода: назначь "
                    "своё сочетание клавиш или включи чтение устройств ввода.";
            else if (!s.hasShortcut)
                status.hotkey.advice = "Назначь сочетание клавиш.";
            else
                status.hotkey.advice =
                    "Рабочий стол не даёт глобальных сочетаний (их дают KDE Plasma 5.27+ и "
                    "GNOME 48+). Устройства ввода слышат только FN: выбери FN и включи их "
                    "чтение.";
            break;
    }
    switch (s.paste) {
        case PasteRoutes::Kind::remoteDesktop:
            status.paste = {"Вставка: портал удалённого управления",
                            "Если остановить удалённое управление, следующая диктовка спросит "
                            "разрешение снова.",
                            true};
            break;
        case PasteRoutes::Kind::virtualKeyboard:
            status.paste = {"Вставка: виртуальная клавиатура композитора", "", true};
            break;
        case PasteRoutes::Kind::none:
            // With no paste route the reason decides the text. The order matters if both flags are
            // set: a dialog still waiting for consent wins over an unanswered request. The last
            // text covers everything else, a refusal included.
            if (s.pasteAwaitsConsent)
                status.paste = {"Вставка: ждёт твоего разрешения",
                                "Разреши управление клавиатурой в окне рабочего стола — тогда "
                                "текст будет вставляться сам.",
                                false};
            else if (s.pasteUnanswered)
                status.paste = {"Вставка: рабочий стол не ответил",
                                "Рабочий стол так и не ответил на запрос управления клавиатурой. "
                                "Пока текст остаётся в буфере — вставь его сам (Ctrl+V). Если "
                                "окно с вопросом всё же появится, разреши управление — тогда "
                                "текст будет вставляться сам.",
                                false};
            else
                status.paste = {"Вставка: только через буфер обмена",
                                "Текст остаётся в буфере — вставь его сам (Ctrl+V). Если рабочий "
                                "стол спрашивал про управление клавиатурой и ты отказал, "
                                "перезапусти программу: он спросит снова.",
                                false};
            break;
    }
    return status;
}

WaylandRoutes::WaylandRoutes(std::shared_ptr<WaylandConnection> connection,
                             DesktopRouteFactory factory, std::filesystem::path program,
                             bool wlroots)
    : connection_(std::move(connection)),
      factory_(std::move(factory)),
      program_(std::move(program)),
      wlroots_(wlroots),
      keyMonitor_(std::make_shared<HoldKeyMonitor>()),
      hotKeyCenter_(std::make_shared<HoldHotKeyCenter>()),
      bindings_(std::make_shared<CompositorBindingHoldSource>()) {
    // The poster is built first so that it can tell whether it is available; if it is not,
    // PasteRoutes gets null in its place.
    auto keyboard = std::make_shared<VirtualKeyboardKeyPoster>(connection_);
    paste_ = std::make_shared<PasteRoutes>(factory_.remoteDesktop,
                                           keyboard->isAvailable() ? keyboard : nullptr);
    // The handlers own shared pointers instead of `this`, so they stay valid by themselves. paste_
    // must exist by now: the lambda copies the pointer here and would otherwise keep a null one.
    HoldSource::Handlers sink;
    // A hold starts a dictation, whose paste needs a route by the time it ends.
    sink.pressed = [monitor = keyMonitor_, center = hotKeyCenter_, paste = paste_] {
        paste->renewEndedSession();
        monitor->press();
        center->press();
    };
    sink.released = [monitor = keyMonitor_, center = hotKeyCenter_] {
        monitor->release();
        center->release();
    };
    hotkey_ = std::make_unique<HotkeyRoutes>(std::move(sink));
}

WaylandRoutes::~WaylandRoutes() = default;

// Subscribes before anything is chosen, so a change signalled during paste_->start() or the first
// choice is heard too. Meant to run once: a second call would add a second set of observers, and
// each change would then be handled twice.
void WaylandRoutes::start() {
    // The route may change later too: a portal that cannot bind hands over to the bindings.
    observers_.push_back(hotkey_->changed.connect([this] {
        logCompositorLines();
        changed.emit();
    }));
    observers_.push_back(paste_->changed.connect([this] { changed.emit(); }));
    auto& center = notificationCenter();
    observers_.push_back(center.addObserver("TessikHotkeyModeChanged",
                                            [this](const auto&) { chooseHotkeyRoute(); }));
    observers_.push_back(center.addObserver("GlobalShortcuts_shortcutByNameDidChange",
                                            [this](const auto&) { chooseHotkeyRoute(); }));
    paste_->start();
    chooseHotkeyRoute();
    checkKeyDevices();
}

// Reads the settings anew each time and caches nothing, so callers see a change as soon as it is
// stored.
HotkeyKey WaylandRoutes::currentKey() const {
    HotkeyKey key;
    auto& defaults = userDefaults();
    const auto fn = defaults.boolValue(useFnHotkeyKey);
    // A setting that was never stored counts as Fn mode, the same default as in HotkeyKey.
    key.fnMode = fn ? *fn : true;
    const auto stored = defaults.stringValue(shortcutKey);
    if (stored) {
        // The last argument turns parse exceptions off: malformed text gives a discarded value,
        // which fails is_object() below and leaves the key without a combination.
        const auto value = json::Value::parse(*stored, nullptr, false);
        // Both numbers must be present and integers before either is taken. For example,
        // {"carbonKeyCode": 2} alone leaves macKeyCode empty, so half a combination is never used.
        if (value.is_object() && value.contains("carbonKeyCode") &&
            value["carbonKeyCode"].is_number_integer() && value.contains("carbonModifiers") &&
            value["carbonModifiers"].is_number_integer()) {
            key.macKeyCode = value["carbonKeyCode"].get<std::uint32_t>();
            key.carbonModifiers = value["carbonModifiers"].get<std::uint32_t>();
        }
    }
    return key;
}

// Fn mode wins over a stored combination, which may still be there. The result is empty when no
// combination is stored or when the stored one has no key name for the compositor.
std::vector<std::string> WaylandRoutes::compositorLines(const HotkeyKey& key) const {
    std::optional<std::string> name;
    if (key.fnMode)
        name = StandInKeyTracker::keyName();
    else if (key.macKeyCode)
        name = CompositorBindingHoldSource::keyOfShortcut(*key.macKeyCode, key.carbonModifiers);
    if (!name) return {};
    return CompositorBindingHoldSource::swayLines(program_, *name);
}

bool WaylandRoutes::keyDevicesEnabled() const {
    const auto enabled = userDefaults().boolValue(keyDevicesKey);
    return enabled && *enabled;
}

// Builds the candidates in order of preference: portal, compositor bindings, key devices. With the
// factory above, a stored combination on a wlroots compositor can give portal and bindings, while
// Fn mode gives bindings and, if switched on, key devices. The list may be empty, and it is handed
// over even then.
void WaylandRoutes::chooseHotkeyRoute() {
    const HotkeyKey key = currentKey();
    std::vector<HotkeyRoutes::Candidate> candidates;
    if (!key.fnMode && key.macKeyCode && factory_.portalShortcut)
        if (auto source = factory_.portalShortcut(key))
            candidates.push_back({HotkeyRoutes::Kind::portal, std::move(source)});
    // The same bindings_ object is offered every time, unlike the other sources, which are made
    // anew; takeInstanceMessage() delivers to this very object.
    if (wlroots_) candidates.push_back({HotkeyRoutes::Kind::compositorBindings, bindings_});
    // A source that cannot read the devices says why itself, off the main thread.
    if (keyDevicesEnabled() && factory_.keyDevices)
        if (auto source = factory_.keyDevices(key))
            candidates.push_back({HotkeyRoutes::Kind::keyDevices, std::move(source)});
    hotkey_->choose(std::move(candidates));
}

void WaylandRoutes::logCompositorLines() {
    if (hotkey_->current() != HotkeyRoutes::Kind::compositorBindings) return;
    std::string text;
    for (const auto& line : compositorLines(currentKey())) text += "\n    " + line;
    // Once per change: the user copies them from the log or the settings.
    if (text != loggedLines_ && !text.empty())
        log().info("Hotkey: sway configuration lines for this key:" + text);
    // Stored even when empty, so a key without lines followed by the earlier key logs that key's
    // lines again. Time spent on another route returns above and leaves the memory alone, so
    // coming back with the same lines logs nothing.
    loggedLines_ = text;
}

// Messages go to the bindings source whichever route is current; its answer tells the caller
// whether the message was for the hotkey.
bool WaylandRoutes::takeInstanceMessage(const std::string& message) {
    return bindings_->take(message);
}

InputRoutes::Status WaylandRoutes::status() const {
    Situation s;
    const HotkeyKey key = currentKey();
    s.hotkey = hotkey_->current();
    s.paste = paste_->current();
    s.pasteAwaitsConsent = paste_->awaitingRemoteDesktop();
    s.pasteUnanswered = paste_->remoteDesktopUnanswered();
    s.fnMode = key.fnMode;
    s.hasShortcut = key.macKeyCode.has_value();
    // The lines are worked out only while the bindings are in use; describe() reads them in that
    // case alone.
    if (s.hotkey == HotkeyRoutes::Kind::compositorBindings)
        s.compositorLines = compositorLines(key);
    s.keyDevicesEnabled = keyDevicesEnabled();
    // This is the answer of the last finished check, so until the first one completes it reads as
    // no problem. A factory without the check gets a fixed text instead.
    s.keyDevicesProblem = factory_.mayReadKeyDevices ? keyDevicesProblem_
                                                     : "в этой сборке чтения устройств ввода нет";
    return describe(s);
}

// Finding out opens every input device: done off the main thread, and not at each look at the
// settings, which show the last answer.
void WaylandRoutes::checkKeyDevices() {
    if (!factory_.mayReadKeyDevices) return;
    // The task takes its own copy of the function and never touches `this`, because it may still
    // be running when the routes are destroyed. The reply does use members, hence the liveness
    // guard around it.
    background().run(
        [mayRead = factory_.mayReadKeyDevices](const CancelToken&) {
            std::string why;
            // Permission is turned into an empty string and a refusal into its reason, so one
            // string carries both outcomes.
            return mayRead(&why) ? std::string() : why;
        },
        liveness_.guard([this](Result<std::string> problem) {
            // A failed task keeps the previous answer, and an unchanged answer emits nothing, so
            // the settings are not refreshed for no reason.
            if (!problem.ok() || problem.value() == keyDevicesProblem_) return;
            keyDevicesProblem_ = problem.value();
            changed.emit();
        }));
}

// The switch is stored first because chooseHotkeyRoute() reads it back from the defaults. The
// signal at the end is needed even if the route stays the same, since status() also reports the
// switch itself.
void WaylandRoutes::setKeyDevicesEnabled(bool enabled) {
    userDefaults().setBool(keyDevicesKey, enabled);
    chooseHotkeyRoute();
    checkKeyDevices();
    changed.emit();
}

}  // namespace drav::platform
