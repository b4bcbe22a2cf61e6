/*
 * Paints and sizes the small controls of the window's bars. The shapes of the buttons go through a
 * CachedPicture, painted once and copied afterwards, while their text is drawn straight onto the
 * widget on each repaint. A resize renews a cached shape by itself, but a setter that changes what
 * the shape shows has to invalidate it. The paddings in sizeHint() are repeated as offsets in
 * paintEvent(), so the two have to be changed together.
 */
#include "ui/main/BarPieces.h"

#include <QPainter>
#include <algorithm>

#include "hud/Theme.h"
#include "ui/main/Halo.h"
#include "ui/main/MainView.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

// The pill's coral glow: radius 12, 4 down.
const QMargins glowReach(12, 12 - 4, 12, 12 + 4);

QFont tabFont(bool selected) {
    return wp::font(13, selected ? QFont::DemiBold : QFont::Medium);
}

}  // namespace

// There is no default branch, so a compiler can point out a section that has no case. Settings
// leaves the switch and shares the final return, which also gives a value outside the enum a tab.
SectionTab sectionTab(MainSection section) {
    switch (section) {
        case MainSection::home:
            return {"Главная", "house.fill"};
        case MainSection::insights:
            return {"Инсайты", "chart.bar.fill"};
        case MainSection::account:
            return {"Аккаунт", "person.crop.circle.fill"};
        case MainSection::settings:
            break;
    }
    return {"Настройки", "gearshape.fill"};
}

TabButton::TabButton(MainSection section, QWidget* parent)
    : QAbstractButton(parent), section_(section) {
    setCursor(Qt::PointingHandCursor);
    setText(QString::fromUtf8(sectionTab(section).title));
}

// The capsule needs no invalidation: its picture is the same whenever it is shown, and an
// unselected tab just does not copy it.
void TabButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    updateGeometry();
    update();
}

// Measured in the heavier font even when unselected, so selecting a tab does not change its width.
// A title 60 wide gives 14 + 12 + 7 + 60 + 14 = 107.
QSize TabButton::sizeHint() const {
    const QFontMetrics metrics(tabFont(true));
    return {14 + 12 + 7 + metrics.horizontalAdvance(text()) + 14, 7 + metrics.height() + 7};
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box(rect());
    if (selected_) {
        capsule_.draw(painter, {}, size(), [&](QPainter& picture) {
            wp::fillRounded(picture, box, box.height() / 2, wp::withOpacity(themeCoral(), 0.22),
                            wp::withOpacity(themeCoral(), 0.4));
        });
    }
    const QColor color = selected_ ? QColor(Qt::white) : whiteAt(0.55);
    // The symbol is placed by its centre, half of its 12 past the padding, at x = 20. The title
    // starts at 33, after the symbol and a gap of 7.
    wp::symbol(painter, sectionTab(section_).symbol, QPointF(14 + 6, box.center().y()), 12, color);
    const QFont font = tabFont(selected_);
    wp::text(painter, QPointF(14 + 12 + 7, (box.height() - QFontMetrics(font).height()) / 2),
             sectionTab(section_).title, font, color);
}

StatusPill::StatusPill(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The coral glow lies under the capsule and takes no room.
    glow_ = new Halo(*this, glowReach, [this](QPainter& painter, const QRectF& capsule) {
        paintGlow(painter, capsule);
    });
}

// The halo's callback captures this pill, so the halo must not outlive it. The QPointer is null if
// the halo has already been destroyed, and deleting null does nothing.
StatusPill::~StatusPill() {
    delete glow_.data();
}

// Both pictures depend on the state, so both are dropped. The size hint changes too, and the halo
// is asked separately to repaint, which clears the glow once signed in.
void StatusPill::setSignedIn(bool signedIn) {
    if (signedIn_ == signedIn) return;
    signedIn_ = signedIn;
    capsule_.invalidate();
    glowPicture_.invalidate();
    updateGeometry();
    update();
    if (glow_) glow_->update();
}

QSize StatusPill::sizeHint() const {
    // The row of the content, padded 13 across and 6 down: the dot alone when signed in.
    const QFontMetrics metrics(wp::font(12, QFont::DemiBold));
    // Signed in, the pill is 13 + 7 + 13 = 33 wide and 19 high. Signed out, with a word 40 wide,
    // it is 13 + 11 + 8 + 40 + 13 = 85.
    const int width = signedIn_ ? 7 : 11 + 8 + metrics.horizontalAdvance("Войти");
    const int height = signedIn_ ? 7 : std::max(11, metrics.height());
    return {13 + width + 13, 6 + height + 6};
}

void StatusPill::paintGlow(QPainter& painter, const QRectF& capsule) {
    if (signedIn_) return;
    // A capsule of 85 × 27 needs a picture of 109 × 51. The picture is drawn at the painter's
    // origin, so the glow fits when the capsule lies 12 in and 8 down from there.
    const QSize size = capsule.toAlignedRect().marginsAdded(glowReach).size();
    glowPicture_.draw(painter, {}, size, [&](QPainter& picture) {
        const double radius = capsule.height() / 2;
        const QRectF shadow = capsule.translated(0, 4);
        picture.setPen(Qt::NoPen);
        picture.setBrush(wp::withOpacity(themeCoral(), 0.4 / 8));
        // Six faint shapes, from 12 larger on each side down to 2, imitate a blur: the outer rim
        // gets one layer of 0.05, and the middle gets all six, about 0.26 for an opaque coral.
        // Raising the first step past the 12 of glowReach would cut the glow off at the picture's
        // edge.
        for (int i = 6; i >= 1; --i) {
            const double grow = i * 2.0;
            picture.drawRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), radius + grow,
                                    radius + grow);
        }
    });
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    const double radius = capsule.height() / 2;
    capsule_.draw(painter, {}, size(), [&](QPainter& picture) {
        if (signedIn_) {
            wp::fillRounded(picture, capsule, radius, themeGlassFill(), themeHairline());
            picture.setPen(Qt::NoPen);
            picture.setBrush(systemGreen());
            picture.drawEllipse(
                QRectF(capsule.center().x() - 3.5, capsule.center().y() - 3.5, 7, 7));
            // Leaves only the painting lambda; the check after the draw call is what keeps the
            // word off the signed-in pill.
            return;
        }
        wp::fillRounded(picture, capsule, radius, wp::themeGradient(capsule));
        wp::symbol(picture, "person.fill", QPointF(13 + 5.5, capsule.center().y()), 11, Qt::white);
    });
    if (signedIn_) return;
    const QFont font = wp::font(12, QFont::DemiBold);
    wp::text(painter, QPointF(13 + 11 + 8, (capsule.height() - QFontMetrics(font).height()) / 2),
             "Войти", font, Qt::white);
}

InsightsButton::InsightsButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // sizeHint() measures this text, while paintEvent() draws its own literal, so both have to
    // hold the same word.
    setText("Инсайты");
}

QSize InsightsButton::sizeHint() const {
    const QFontMetrics metrics(wp::font(12, QFont::DemiBold));
    return {12 + 12 + 6 + metrics.horizontalAdvance(text()) + 12, 7 + metrics.height() + 7};
}

void InsightsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = whiteAt(0.85);
    // Nothing in this picture depends on a state, so it is repainted only for a new size or pixel
    // ratio.
    capsule_.draw(painter, {}, size(), [&](QPainter& picture) {
        const QRectF box(rect());
        wp::fillRounded(picture, box, box.height() / 2, themeGlassFill(), themeHairline());
        wp::symbol(picture, "chart.bar.fill", QPointF(12 + 6, box.center().y()), 12, color);
    });
    const QFont font = wp::font(12, QFont::DemiBold);
    wp::text(painter, QPointF(12 + 12 + 6, 7), "Инсайты", font, color);
}

WeeklyProgressBar::WeeklyProgressBar(QWidget* parent) : QWidget(parent) {
    // The height of 6 goes with the corner radius of 3 in paintEvent(), which makes the ends half
    // circles.
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WeeklyProgressBar::setFraction(double fraction) {
    // Stored as given, with no clamping here; weeklyFillWidth() turns it into a width when
    // painting.
    fraction_ = fraction;
    update();
}

void WeeklyProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF track(rect());
    wp::fillRounded(painter, track, 3, whiteAt(0.06));
    const QRectF fill(0, 0, MainView::weeklyFillWidth(track.width(), fraction_), track.height());
    // The gradient spans the fill and not the track, so a short fill also runs through all its
    // colours.
    wp::fillRounded(painter, fill, 3, wp::themeGradient(fill));
}

}  // namespace drav
