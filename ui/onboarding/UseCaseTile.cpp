/*
 * Paints a selectable tile by hand and animates between its two looks. selected_ holds the logical
 * state and changes at once, while selection_ is the painted amount that follows it. setSelected()
 * starts the ticker, whose callback moves selection_ towards the target and repaints; paintEvent()
 * derives colours and stroke width from it. A click does not change the tile by itself: its owner
 * calls setSelected().
 */
#include "ui/onboarding/UseCaseTile.h"

#include <QPainter>

#include "hud/Symbols.h"
#include "ui/onboarding/Easing.h"
#include "ui/onboarding/OnboardingLook.h"

namespace drav {

using namespace onboarding;

namespace {

constexpr double selectionSeconds = 0.15;
constexpr int padding = 14;

struct TileText {
    const char* symbol;
    const char* title;
    const char* subtitle;
};

TileText tileText(UseCase useCase) {
    switch (useCase) {
        case UseCase::ai:
            return {"brain.head.profile", "AI / нейросети", "ChatGPT, Claude, Cursor"};
        case UseCase::writing:
            return {"doc.text", "Тексты и статьи", "посты, заметки, длинные тексты"};
        case UseCase::messengers:
            return {"message", "Мессенджеры", "Telegram, Slack, iMessage"};
        case UseCase::docs:
            return {"briefcase", "Рабочая документация", "PR-комменты, Jira, ТЗ"};
    }
    // Reached only by a value outside the enumerators above; the tile then has empty texts.
    return {"", "", ""};
}

QColor mix(const QColor& from, const QColor& to, double t) {
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

UseCaseTile::UseCaseTile(UseCase useCase, bool selected, QWidget* parent)
    : QAbstractButton(parent),
      useCase_(useCase),
      selected_(selected),
      selection_(selected ? 1 : 0),
      blend_([this](double seconds) {
          const double target = selected_ ? 1 : 0;
          // Capped because a frame can come late: 0.075 s gives 0.5, while 0.2 s gives 1 and not
          // 1.33, so the blend ends exactly on its target.
          const double progress = std::min(seconds / selectionSeconds, 1.0);
          selection_ = blendFrom_ + (target - blendFrom_) * easeOut(progress);
          if (progress >= 1) blend_.stop();
          update();
      }) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void UseCaseTile::setSelected(bool selected) {
    // Repeated calls with the same value must not restart a blend that is under way.
    if (selected == selected_) return;
    selected_ = selected;
    // Starting from the painted amount, not from 0 or 1, lets a change in mid-blend turn back
    // without a jump.
    blendFrom_ = selection_;
    if (isVisible())
        blend_.start();
    else
        selection_ = selected ? 1 : 0;
    update();
}

void UseCaseTile::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    blend_.stop();
    // A blend cut short by hiding jumps to its end, so the tile is settled when it is shown again.
    selection_ = selected_ ? 1 : 0;
}

QSize UseCaseTile::sizeHint() const {
    return {200, minimumHeight};
}

QSize UseCaseTile::minimumSizeHint() const {
    // The tiny minimum width lets a layout squeeze tiles well below the hint of 200; the height
    // stays at least 110.
    return {10, minimumHeight};
}

void UseCaseTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = selection_;
    const QColor fill = mix(secondaryText(0.06), withAlpha(accent(), 0.12), s);
    const QColor stroke = mix(secondaryText(0.3), accent(), s);
    const double strokeWidth = 1 + 0.5 * s;
    // A pen is centred on its path, so the box is inset by half the stroke, 0.5 unselected and
    // 0.75 selected, to keep the outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2,
                                               -strokeWidth / 2);
    painter.setBrush(fill);
    painter.setPen(QPen(stroke, strokeWidth));
    painter.drawRoundedRect(box, 12, 12);

    const TileText text = tileText(useCase_);
    const QRectF content = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    const QColor iconColor = mix(secondaryText(), accent(), s);
    drawSymbol(painter, text.symbol, QRectF(content.left(), content.top(), 26, 26), iconColor);
    const QRectF check(content.right() - 18, content.top() + 4, 18, 18);
    const QColor checkColor = mix(secondaryText(0.4), accent(), s);
    // The symbol switches at once with selected_; only its colour blends.
    drawSymbol(painter, selected_ ? "checkmark.circle.fill" : "circle", check, checkColor);

    // Below the 26-pixel icon and a gap of 10: with the padding of 14, the title starts at y = 50.
    double y = content.top() + 26 + 10;
    painter.setPen(primaryText());
    painter.setFont(bodyFont(QFont::Bold));
    const QFontMetricsF titleMetrics(painter.font());
    painter.drawText(QRectF(content.left(), y, content.width(), titleMetrics.height()),
                     Qt::AlignLeft | Qt::TextSingleLine, text.title);
    y += titleMetrics.height() + 3;
    painter.setPen(secondaryText());
    painter.setFont(captionFont());
    // The subtitle wraps within whatever height the title leaves above the bottom padding.
    painter.drawText(QRectF(content.left(), y, content.width(), content.bottom() - y),
                     Qt::AlignLeft | Qt::TextWordWrap, text.subtitle);
}

}  // namespace drav
