/*
 * Builds the greeting column and animates its paw. Showing the step starts a ticker; each tick
 * stores a new scale and requests a repaint, and the paw widget reads that scale back from the
 * step when it paints. Hiding the step stops the ticker, so no frames are spent on it off screen.
 */
#include "ui/onboarding/HelloStep.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "hud/Symbols.h"
#include "ui/onboarding/Easing.h"
#include "ui/onboarding/OnboardingLook.h"

namespace drav {

using namespace onboarding;

namespace {
constexpr int glowSide = 130;
constexpr int glowBlur = 8;
constexpr int pawSide = 72;
}  // namespace

// The soft accent circle with the paw over it, scaled about its centre.
class HelloStep::Paw : public QWidget {
public:
    // The fixed side is 130 + 2 * 8 = 146, room for the glow's soft edge. The paw at its largest,
    // 72 * 1.06 or about 76, stays well inside, so pulsing never changes the layout.
    explicit Paw(const HelloStep& step) : step_(step) {
        setFixedSize(glowSide + 2 * glowBlur, glowSide + 2 * glowBlur);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // The blur of the circle's edge, as a radial fall-off over twice the blur radius.
        QRadialGradient glow(centre, glowSide / 2.0 + glowBlur);
        QColor solid = accent();
        solid.setAlphaF(0.15f);
        QColor clear = solid;
        clear.setAlphaF(0);
        // Where the fade begins, as a fraction of the gradient's radius: (65 - 8) / (65 + 8),
        // about 0.78. The circle is solid up to 57 and gone at 73, the widget's edge.
        const double edge = (glowSide / 2.0 - glowBlur) / (glowSide / 2.0 + glowBlur);
        glow.setColorAt(0, solid);
        glow.setColorAt(edge, solid);
        glow.setColorAt(1, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(rect());

        const double side = pawSide * step_.pawScale();
        // Recomputed around the centre at every paint, so the paw grows evenly on all sides; the
        // glow does not scale.
        const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
        QLinearGradient gradient(box.topLeft(), box.bottomLeft());
        gradient.setColorAt(0, accent().lighter(135));
        gradient.setColorAt(1, accent());
        drawSymbol(painter, "pawprint.fill", box, gradient);
    }

private:
    const HelloStep& step_;
};

// The ticker's callback uses the paw, which is created only in the body below. That holds because
// nothing ticks until the step is shown.
HelloStep::HelloStep(QWidget* parent)
    : QWidget(parent), pulse_([this](double seconds) {
          pawScale_ = pawPulseScale(seconds);
          paw_->update();
      }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch(1);
    paw_ = new Paw(*this);
    addCentred(layout, paw_);

    auto* texts = new QWidget;
    texts->setMaximumWidth(460);
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(10);
    textLayout->addWidget(textLabel("Привет!", systemFont(32, QFont::DemiBold), primaryText()));
    auto* intro = textLabel(
        "Это Tessik — голосовая диктовка прямо в любое поле ввода.\n"
        "Зажми клавишу, говори, отпусти — текст вставится сам.",
        bodyFont(), secondaryText(), Qt::AlignCenter, 460);
    textLayout->addWidget(intro);
    addCentred(layout, texts);

    auto* duration = textLabel("Настройка займёт меньше минуты", calloutFont(), tertiaryText());
    duration->setContentsMargins(0, 8, 0, 0);
    addCentred(layout, duration);
    layout->addStretch(1);
}

void HelloStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Stopping leaves the last scale in place, so each showing resets it; otherwise the first
    // paint could show the paw mid-pulse before the first tick.
    pawScale_ = 1.0;
    pulse_.start();
}

void HelloStep::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pulse_.stop();
}

}  // namespace drav
