#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace drav {

// The theme's focus ring, one for the whole application: a coral rounded outline around the
// widget that has the keyboard focus. It is drawn by a small overlay beside that widget, in the
// nearest parent with room for the whole ring, so painted controls, capsules and cards get the
// same ring as Qt's own. A button focused by a click shows no ring until Tab is pressed; a text
// field always does.
class FocusRing : public QObject {
public:
    static constexpr int gap = 3;  // between the widget's edge and the ring's outer edge
    static constexpr qreal lineWidth = 2;
    static constexpr const char* objectNameInApplication = "focusRing";

    explicit FocusRing(QApplication& application);
    ~FocusRing() override;

    // The widget the ring is around, or nullptr when none shows.
    QWidget* target() const;

    // A bare text field inside a box that draws its frame: the ring goes around the box.
    static void drawAround(QWidget& control, QWidget& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Overlay;

    void follow();
    // Whether `widget` moving or resizing moves the ring: the target, the box it is drawn around
    // or a widget between that and the overlay's parent.
    bool carriesTheRing(const QWidget* widget) const;

    // A focus that Qt moves on from a control going away, between its way out and its way in.
    enum class HandOn { none, withRing, withoutRing };

    QPointer<QWidget> target_;
    HandOn handedOn_ = HandOn::none;
    QPointer<Overlay> overlay_;
    QMetaObject::Connection targetGone_;
};

}  // namespace drav
