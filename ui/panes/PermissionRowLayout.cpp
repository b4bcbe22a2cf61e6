/*
 * Lays out a permission row and switches it between granted and not granted. The constructor
 * builds the widgets once; showState() then changes the icon, the subtitle and which of the
 * "Готово" label and the button is visible. The row decides nothing about the permission itself:
 * the caller passes the state in, and a press only runs the given action.
 */
#include "ui/panes/PermissionRowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "hud/Symbols.h"
#include "hud/Theme.h"
#include "ui/panes/LoginFormPieces.h"

namespace drav {

// A 36-point tile in the status colour with a check mark or an exclamation mark on it.
class PermissionRowLayout::StatusIcon : public QWidget {
public:
    explicit StatusIcon(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }
    void setGranted(bool granted) {
        granted_ = granted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = granted_ ? systemGreen() : themeCoral();
        // The tile is the symbol's own colour at 18 percent opacity, so both follow granted_.
        QColor fill = color;
        fill.setAlphaF(0.18f);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(tile, fill);
        QRectF box(0, 0, 14, 14);
        // Centred in the 36-wide tile, the 14-wide box spans 11 to 25.
        box.moveCenter(QRectF(rect()).center());
        drawSymbol(p, granted_ ? "checkmark" : "exclamationmark", box, color);
    }

private:
    bool granted_ = false;
};

PermissionRowLayout::PermissionRowLayout(const QString& title, std::function<void()> action,
                                         QWidget* parent)
    : QWidget(parent) {
    using namespace loginPieces;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    icon_ = new StatusIcon(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title, paneFont(12, QFont::DemiBold), whiteAt(1)));
    subtitle_ = plainLabel({}, paneFont(10), whiteAt(0.55), true);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    done_ = plainLabel("Готово", paneFont(10), systemGreen());
    row->addWidget(done_, 0, Qt::AlignVCenter);
    button_ = new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(14, 7, 14, 7), this);
    button_->setLabel({"Запросить", {}, {}});
    button_->setFont(paneFont(12, QFont::DemiBold));
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // Comes last, because showState() uses the icon, the labels and the button. By now they are
    // also in the layout and so have a parent; a parentless widget made visible would open as a
    // window of its own.
    showState(false, {});
}

void PermissionRowLayout::showState(bool granted, const QString& subtitle) {
    granted_ = granted;
    icon_->setGranted(granted);
    subtitle_->setText(subtitle);
    done_->setVisible(granted);
    button_->setVisible(!granted);
}

QString PermissionRowLayout::subtitle() const {
    return subtitle_->text();
}

}  // namespace drav
