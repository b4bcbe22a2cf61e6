#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>

#include "platform/fake/FakeLocalEvents.h"

class QWidget;

namespace drav::test {

// X11 state bits as key events carry them.
namespace XState {
inline constexpr std::uint32_t shift = 0x1;
inline constexpr std::uint32_t lock = 0x2;
inline constexpr std::uint32_t control = 0x4;
inline constexpr std::uint32_t mod1 = 0x8;   // Alt
inline constexpr std::uint32_t mod4 = 0x40;  // Super
}  // namespace XState

// Stands in for the desktop shell's event filter until it is merged: key presses and left or
// right mouse releases that reach our widgets become LocalEvents for the fake's monitors (key
// code from the X scan code, flags from the X state), and what a monitor swallows goes no
// further.
class QtInput : public QObject {
public:
    explicit QtInput(platform::FakeLocalEvents& events);
    ~QtInput() override;

    // A key press and release as the X server delivers them to the focused widget: the
    // shortcut map gets its chance first, then the key event itself.
    void pressKey(int qtKey, std::uint32_t xKeycode, std::uint32_t xState,
                  Qt::KeyboardModifiers modifiers);
    void click(QWidget* widget, QPoint position = {}, Qt::MouseButton button = Qt::LeftButton);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::FakeLocalEvents& events_;
    // The event being delivered: Qt shows it once more to each parent it propagates to.
    struct Delivery {
        const QEvent* event = nullptr;
        quint64 timestamp = 0;
        quint32 detail = 0;  // scan code or button
        bool operator==(const Delivery&) const = default;
    };
    Delivery current_;
};

}  // namespace drav::test
