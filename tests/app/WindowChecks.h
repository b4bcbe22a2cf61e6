#pragma once

#include <string>
#include <vector>

class QWidget;

namespace drav::test {

// The texts of `window` that do not show in full, one line each naming the text and why: a
// label narrower or shorter than its text (wrapped labels at their width), a text field too
// short for a line of its font, a button narrower than its label, or a widget cut by a parent
// (up to a scroll area's viewport, which may hide what is scrolled away).
std::vector<std::string> cutTexts(QWidget& window);

// The widgets Tab visits from the window's first, in order, until it comes round again. The
// window is shown and made active first.
std::vector<QWidget*> tabChain(QWidget& window);

// The visible, enabled controls of `window` a user works with: buttons, text fields, sliders.
std::vector<QWidget*> controls(QWidget& window);

// Where the round `chain` leaves reading order (top to bottom; left to right within a row), or
// empty.
std::string readingOrderBreak(const std::vector<QWidget*>& chain);

// Why the focus ring around `control`, which has the focus, does not show whole, or empty: none
// shows, it leaves part of the control (or the box a bare text field sits in) outside, or a
// parent cuts it (a scroll area's viewport may, as it cuts the control).
std::string ringFault(QWidget& control);

// A short name for messages: object name, class and text where it has them.
std::string describe(const QWidget* widget);

}  // namespace drav::test
