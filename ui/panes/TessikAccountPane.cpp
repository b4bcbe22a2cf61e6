/*
 * Shows the account section: a login form while signed out, or an account card and a local data
 * card while signed in. The constructor lays out the fixed frame, and redraw() swaps the single
 * body widget inside it when the account state differs from what was last shown. The card buttons
 * go through a modal question before they sign out or erase anything. Signing out acts on the
 * shared account store, and erasing acts on the history and insights stores.
 */
#include "ui/panes/TessikAccountPane.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "account/AccountStore.h"
#include "base/Text.h"
#include "core/AppState.h"
#include "history/HistoryStore.h"
#include "history/InsightsStore.h"
#include "hud/Shapes.h"
#include "hud/Theme.h"
#include "platform/Alerts.h"
#include "platform/Platform.h"
#include "ui/panes/GlassCard.h"
#include "ui/panes/InlineLoginFormWidget.h"
#include "ui/panes/LoginFormPieces.h"
#include "ui/panes/PaneColumn.h"
#include "ui/panes/SectionHeader.h"

namespace drav {

using loginPieces::paneFont;
using loginPieces::plainLabel;

namespace {

constexpr int paneMaxWidth = 900;

// The gradient circle with the avatar's two characters.
class Avatar : public QWidget {
public:
    // The fixed size makes the ellipse a circle: it fills the whole 56 by 56 rectangle.
    explicit Avatar(QString text) : text_(std::move(text)) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, themeCoral());
        gradient.setColorAt(0.5, themePink());
        gradient.setColorAt(1, themeViolet());
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(paneFont(18, QFont::Bold));
        // The pen was switched off to fill the circle without an outline, so it has to be set
        // again or the text would not be drawn.
        painter.setPen(whiteAt(1));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// A text on a glass capsule with a hairline, no chrome of the toolkit's own.
class GlassCapsuleButton : public QAbstractButton {
public:
    GlassCapsuleButton(const QString& text, QFont font, QColor color, QMargins padding)
        : color_(color), padding_(padding) {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
    }
    // The size follows the text in the current font plus the padding. Margins of 14, 8, 14, 8 add
    // 28 to the width and 16 to the height.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + padding_.left() + padding_.right(),
                metrics.height() + padding_.top() + padding_.bottom()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of width 1 straddles its path, so the half-unit inset keeps the hairline inside
        // the widget instead of clipping its outer half.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath capsule = capsulePath(shape);
        painter.fillPath(capsule, isDown() ? whiteAt(0.1) : themeGlassFill());
        painter.setPen(QPen(themeHairline(), 1));
        painter.drawPath(capsule);
        painter.setPen(color_);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor color_;
    QMargins padding_;
};

}  // namespace

TessikAccountPane::TessikAccountPane(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState), refresh_(appState, [this] { redraw(); }) {
    // The header takes index 0 and the stretch follows it. Both must be in place before the first
    // redraw(), which inserts the body at index 1.
    stack_ = addCentredPaneColumn(*this, paneMaxWidth);
    stack_->addWidget(new SectionHeader("Аккаунт"));
    stack_->addStretch();
    redraw();
}

// Without a user the avatar shows a question mark; a phone ending in 67 gives "67".
std::string TessikAccountPane::avatarText(const std::optional<TessikAPI::UserDTO>& user) {
    if (!user) return "?";
    return platform::lastCharacters(user->phone, 2);
}

void TessikAccountPane::redraw() {
    const AccountStore& account = *appState_.account();
    const bool signedIn = account.isSignedIn();
    // The sign-in card keeps its own progress: it is built again only when the state flips.
    if (shownSignedIn_ == signedIn && (!signedIn || shownUser_ == account.user().get())) return;
    // Recorded before building, so a later call with the same state returns early and keeps the
    // present body.
    shownSignedIn_ = signedIn;
    shownUser_ = account.user().get();
    if (body_) {
        stack_->removeWidget(body_);
        // Deletion waits for the event loop because redraw() may be reached from a click inside
        // this very body. Hiding it at once keeps the old body from showing beside the new one.
        body_->hide();
        body_->deleteLater();
    }
    if (signedIn) {
        body_ = new QWidget;
        auto* cards = new QVBoxLayout(body_);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(18);
        cards->addWidget(makeAccountCard());
        cards->addWidget(makeLocalDataCard());
    } else {
        body_ = new InlineLoginFormWidget(appState_.account());
    }
    // The old body has left the layout by now, so index 1 is again the place between the header
    // and the stretch.
    stack_->insertWidget(1, body_);
}

QWidget* TessikAccountPane::makeAccountCard() {
    // The user can be absent even in the signed-in state; the card then shows a dash for the
    // phone.
    const auto& user = appState_.account()->user().get();
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    line->addWidget(new Avatar(QString::fromStdString(avatarText(user))));
    auto* phone = plainLabel(user ? QString::fromStdString(user->phone) : QString("—"),
                             paneFont(15, QFont::Bold), whiteAt(1));
    phone->setObjectName("phone");
    line->addWidget(phone);
    line->addStretch();
    auto* signOut =
        new GlassCapsuleButton("Выйти", paneFont(12), whiteAt(0.7), QMargins(14, 8, 14, 8));
    signOut->setObjectName("signOut");
    // Passing this as the context ends the connection when the pane is destroyed, so the lambda
    // can't run on a dead pane.
    connect(signOut, &QAbstractButton::clicked, this, [this] { confirmSignOut(); });
    line->addWidget(signOut);
    auto* card = new GlassCard(18, 22);
    card->setContent(content);
    return card;
}

QWidget* TessikAccountPane::makeLocalDataCard() {
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(
        plainLabel("Очистить локальные данные", paneFont(12, QFont::DemiBold), whiteAt(1)));
    stack->addWidget(plainLabel("Удалить всю историю диктовок и инсайты с этого компьютера.", paneFont(10),
                                whiteAt(0.55)));
    auto* clear = new GlassCapsuleButton("Очистить историю", paneFont(11), systemRed(),
                                         QMargins(10, 4, 10, 4));
    clear->setObjectName("clearHistory");
    connect(clear, &QAbstractButton::clicked, this, [this] { confirmClearLocalData(); });
    // The alignment keeps the button at its own width; without it the column would stretch it
    // across the card.
    stack->addWidget(clear, 0, Qt::AlignLeft);
    auto* card = new GlassCard(18, 16);
    card->setContent(content);
    return card;
}

void TessikAccountPane::confirmSignOut() {
    platform::Alerts::Alert alert;
    alert.messageText = "Выйти из аккаунта?";
    alert.informativeText = "Придётся войти заново и повторно подтвердить номер.";
    alert.buttons = {"Отмена", "Выйти"};
    alert.defaultButton = 0;
    alert.activateApplication = true;
    // This copy keeps the store alive while the alert is open, and nothing after the alert reads a
    // member of the pane.
    const std::shared_ptr<AccountStore> account = appState_.account();
    // Index 1 is the sign-out button in the list above. Any other result leaves the session as it
    // is, so reordering the buttons means changing this number too.
    if (platform::alerts().runModal(alert).button == 1) account->logout();
}

void TessikAccountPane::confirmClearLocalData() {
    platform::Alerts::Alert alert;
    alert.messageText = "Удалить всю историю и инсайты?";
    alert.informativeText = "Восстановить нельзя.";
    alert.buttons = {"Удалить навсегда", "Отмена"};
    alert.destructiveButton = 0;
    // Return and Escape both keep the data.
    alert.defaultButton = 1;
    alert.cancelButton = 1;
    // Taken before the alert opens, so the code after it needs the app state but not the pane,
    // which could be gone by then.
    AppState& appState = appState_;
    if (platform::alerts().runModal(alert).button == 0) clearLocalData(appState);
}

// History goes first, and insights are cleared only once that has succeeded. If it fails, the
// insights stay untouched and an alert tells the user.
void TessikAccountPane::clearLocalData(AppState& appState) {
    if (appState.history()->clearAll()) {
        appState.insights()->clear();
        return;
    }
    platform::Alerts::Alert alert;
    alert.messageText = "Не удалось очистить историю";
    alert.informativeText = "Записи остались на этом компьютере. Попробуй ещё раз.";
    alert.buttons = {"Понятно"};
    platform::alerts().runModal(alert);
}

}  // namespace drav
