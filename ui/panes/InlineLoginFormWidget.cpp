/*
 * Builds the sign-in card and keeps it a picture of the InlineLoginForm it holds. Input flows from
 * the fields, buttons and shortcuts into the form's methods; the form's changed signal comes back
 * to refresh, which rewrites labels, button states and the visible page. The phase pages are built
 * once and then shown or hidden, so the phone field keeps its text across a phase switch. Showing
 * or hiding the bot page also starts or stops the activation poll. The widgets must exist before
 * the first refresh, which touches nearly all of them.
 */
#include "ui/panes/InlineLoginFormWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>

#include "account/AccountStore.h"
#include "hud/AnimatedPaw.h"
#include "hud/Theme.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "ui/panes/GlassCard.h"
#include "ui/panes/LoginFormPieces.h"
#include "ui/panes/PaneColumn.h"

namespace drav {
namespace {

using namespace loginPieces;
using Phase = InlineLoginForm::Phase;

constexpr int cardRadius = 18;
constexpr int cardPadding = 22;
constexpr int pawSize = 64;
constexpr int codeFieldMaxWidth = 200;
constexpr int stackSpacing = 16;

// isVisibleTo tells whether the page would be visible if its parent were, so the test also works
// before the card itself is on screen. A page already in the wanted state is left alone.
void showOnly(QWidget* page, bool shown) {
    if (page->isVisibleTo(page->parentWidget()) != shown) page->setVisible(shown);
}

}  // namespace

InlineLoginFormWidget::InlineLoginFormWidget(std::shared_ptr<AccountStore> account, QWidget* parent)
    : QWidget(parent), form_(InlineLoginForm::make(std::move(account))) {
    auto* content = new QWidget;
    auto* stack = tightColumn(content, stackSpacing);
    stack->addWidget(makeHeader());
    phonePage_ = makePhonePage();
    // makeBotPage creates a PresenceBlock and returns it as a plain QWidget, which is what makes
    // this downcast valid.
    botPage_ = static_cast<PresenceBlock*>(makeBotPage());
    codePage_ = makeCodePage();
    stack->addWidget(phonePage_);
    stack->addWidget(botPage_);
    stack->addWidget(codePage_);
    stack->addWidget(makeErrorLine());
    botPage_->hide();
    codePage_->hide();
    errorLine_->hide();

    // Not capped at its size hint: that is measured at the hinted width, and a narrower form
    // wraps its texts over more lines. The embedding views keep extra height in their stretches.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* card = new GlassCard(cardRadius, cardPadding);
    card->setContent(content);
    tightColumn(this, 0)->addWidget(card);

    // Return and Enter act as "Войти", and only while it can be pressed.
    returnShortcut_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Key_Enter is the keypad's key and has a code apart from Key_Return, hence two shortcuts.
    enterShortcut_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (auto* shortcut : {returnShortcut_, enterShortcut_}) {
        // Window scope: the keys work wherever the focus is in the active window, not just inside
        // the code field.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The same condition that refresh uses to enable the shortcuts, tested again at the
            // moment the key arrives.
            if (form_->phase() == Phase::enterCode && form_->verifyEnabled()) form_->verify();
        });
    }

    formChanged_ = form_->changed.connect([this] { refresh(); });
    refresh();
}

InlineLoginFormWidget::~InlineLoginFormWidget() {
    // The child widgets outlive this body: the QWidget destructor deletes them after the members
    // are gone. With the signal disconnected and the page's callbacks cleared, a hide that comes
    // with that teardown calls nothing here.
    formChanged_.disconnect();
    botPage_->onShown = nullptr;
    botPage_->onHidden = nullptr;
}

int InlineLoginFormWidget::errorLineExtent() const {
    if (!errorLine_->isVisibleTo(this)) return 0;
    return stackSpacing + errorLine_->heightForWidth(errorLine_->parentWidget()->width());
}

QWidget* InlineLoginFormWidget::makeHeader() {
    auto* header = new QWidget;
    auto* layout = tightRow(14);
    header->setLayout(layout);
    layout->addWidget(new AnimatedPaw(pawSize));
    auto* titles = new QWidget;
    auto* texts = tightColumn(titles, 4);
    texts->addWidget(plainLabel("Войти в Dravik", paneFont(15, QFont::Bold), Qt::white));
    // Empty until refresh writes the text of the current phase.
    subtitle_ = plainLabel({}, paneFont(12), whiteAt(0.6), true);
    texts->addWidget(subtitle_);
    layout->addWidget(titles, 1, Qt::AlignVCenter);
    return header;
}

QWidget* InlineLoginFormWidget::makePhonePage() {
    auto* page = new QWidget;
    auto* stack = tightColumn(page, 12);

    auto* entry = new QWidget;
    auto* entryStack = tightColumn(entry, 12);
    auto* fieldRow = tightRow(10);
    phoneField_ = new QLineEdit;
    phoneField_->setObjectName("phoneField");
    phoneField_->setPlaceholderText("+7 (999) 123-45-67");
    phoneField_->setFont(monospacedFont(16));
    fieldRow->addWidget(fieldBox(phoneField_), 1);
    getCodeButton_ = new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(20, 11, 20, 11));
    getCodeButton_->setObjectName("getCodeButton");
    getCodeButton_->setLabel({"Получить код", {}, "arrow.right", 6});
    fieldRow->addWidget(getCodeButton_);
    entryStack->addLayout(fieldRow);
    auto* hint = plainLabel(
        keptWhole("Любой международный номер. Например: +7 (999) 123-45-67 или +1 415 555 1234."),
        paneFont(10), whiteAt(0.45), true);
    hint->setObjectName("phoneHint");
    entryStack->addWidget(hint);
    stack->addWidget(entry);

    auto* divider = tightRow(10);
    divider->setContentsMargins(0, 4, 0, 4);
    divider->addWidget(new Rule, 1);
    divider->addWidget(plainLabel("или", paneFont(10), whiteAt(0.4)));
    divider->addWidget(new Rule, 1);
    stack->addLayout(divider);

    auto* yandexRow = tightRow(10);
    yandexTile_ = new YandexTile;
    yandexTile_->setObjectName("yandexTile");
    yandexRow->addWidget(yandexTile_);
    yandexRow->addStretch(1);
    stack->addLayout(yandexRow);

    // textEdited fires for the user's typing but not for setText, so writing the masked number
    // back in onPhoneEdited does not call it again.
    connect(phoneField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { onPhoneEdited(text); });
    connect(getCodeButton_, &QAbstractButton::clicked, this, [this] { form_->requestCode(); });
    connect(yandexTile_, &QAbstractButton::clicked, this, [this] { form_->startYandexSignIn(); });
    return page;
}

QWidget* InlineLoginFormWidget::makeBotPage() {
    auto* page = new PresenceBlock;
    page->setObjectName("botPage");
    auto* stack = tightColumn(page, 14);

    auto* top = tightRow(10);
    botChip_ = new Chip;
    top->addWidget(botChip_);
    auto* change = new TextLinkButton("Изменить номер");
    change->setObjectName("changeNumberButton");
    top->addWidget(change);
    top->addStretch(1);
    auto* waiting = tightRow(6);
    waiting->addWidget(new Spinner(14, whiteAt(0.7)));
    waiting->addWidget(plainLabel("Жду активацию…", paneFont(10), whiteAt(0.55)));
    top->addLayout(waiting);
    stack->addLayout(top);

    auto* card = new Panel(12, QMargins(14, 14, 14, 14));
    auto* cardStack = tightColumn(card, 12);
    // Moves the panel's padding to its layout: the margins are copied first and then zeroed on the
    // widget. Keeping both would inset the content twice, by 28 instead of 14.
    cardStack->setContentsMargins(card->contentsMargins());
    card->setContentsMargins(0, 0, 0, 0);
    auto* title = tightRow(8);
    title->addWidget(new SymbolView("paperplane.fill", 15, themeCoral()));
    title->addWidget(
        plainLabel("Открой бота и поделись номером", paneFont(14, QFont::DemiBold), Qt::white));
    title->addStretch(1);
    cardStack->addLayout(title);
    cardStack->addWidget(
        plainLabel("Как только нажмёшь «Поделиться номером» в Telegram — этот "
                   "экран сам обновится и покажет поле для ввода кода.",
                   paneFont(12), whiteAt(0.65), true));
    auto* linkRow = tightRow(0);
    botLinkButton_ = new CapsuleButton(CapsuleButton::Fill::blue, QMargins(18, 10, 18, 10));
    botLinkButton_->setObjectName("botLinkButton");
    linkRow->addWidget(botLinkButton_);
    linkRow->addStretch(1);
    cardStack->addLayout(linkRow);
    stack->addWidget(card);

    // The poll lives exactly as long as this block is on screen.
    std::weak_ptr<InlineLoginForm> weak = form_;
    // The handlers hold the form weakly, so the page does not keep it alive, and a show or hide
    // after the form is gone does nothing.
    page->onShown = [weak] {
        if (const auto form = weak.lock()) form->startActivationPolling();
    };
    page->onHidden = [weak] {
        if (const auto form = weak.lock()) form->cancelPolling();
    };
    connect(change, &QAbstractButton::clicked, this, [this] { form_->changeNumber(); });
    connect(botLinkButton_, &QAbstractButton::clicked, this, [this] {
        // The link is optional and is asked for at the click; without one nothing opens.
        if (const auto link = form_->botLinkToOpen()) platform::workspace().openURL(*link);
    });
    return page;
}

QWidget* InlineLoginFormWidget::makeCodePage() {
    auto* page = new QWidget;
    auto* stack = tightColumn(page, 12);

    auto* top = tightRow(10);
    codeChip_ = new Chip;
    top->addWidget(codeChip_);
    auto* edit = new TextLinkButton("Изменить");
    edit->setObjectName("editNumberButton");
    top->addWidget(edit);
    top->addStretch(1);
    stack->addLayout(top);

    auto* entry = tightRow(10);
    codeField_ = new QLineEdit;
    codeField_->setObjectName("codeField");
    codeField_->setPlaceholderText("123456");
    codeField_->setFont(monospacedFont(17));
    codeField_->setAlignment(Qt::AlignCenter);
    auto* codeBox = fieldBox(codeField_);
    codeBox->setMaximumWidth(codeFieldMaxWidth);
    entry->addWidget(codeBox, 1);
    verifyButton_ = new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(22, 11, 22, 11));
    verifyButton_->setObjectName("verifyButton");
    verifyButton_->setLabel({"Войти", {}, {}, 6});
    entry->addWidget(verifyButton_);
    entry->addStretch(0);
    stack->addLayout(entry);

    auto* resend = tightRow(8);
    resend->addWidget(plainLabel("Не пришло?", paneFont(10), whiteAt(0.5)));
    auto* again = new TextLinkButton("Прислать заново");
    again->setObjectName("resendButton");
    resend->addWidget(again);
    resend->addStretch(1);
    stack->addLayout(resend);

    connect(edit, &QAbstractButton::clicked, this, [this] { form_->editNumber(); });
    // textEdited again, so the code that refresh writes into the field is not sent back to the
    // form.
    connect(codeField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_->setCode(text.toStdString()); });
    connect(verifyButton_, &QAbstractButton::clicked, this, [this] { form_->verify(); });
    // A resend is the same request that the phone page's button makes.
    connect(again, &QAbstractButton::clicked, this, [this] { form_->requestCode(); });
    return page;
}

QWidget* InlineLoginFormWidget::makeErrorLine() {
    errorLine_ = new QWidget;
    errorLine_->setObjectName("errorLine");
    auto* layout = tightRow(6);
    errorLine_->setLayout(layout);
    layout->addWidget(new SymbolView("exclamationmark.triangle.fill", 13, systemOrange()), 0,
                      Qt::AlignTop);
    errorText_ = plainLabel({}, paneFont(12), systemOrange(), true);
    errorText_->setObjectName("errorText");
    layout->addWidget(errorText_, 1);
    return errorLine_;
}

void InlineLoginFormWidget::onPhoneEdited(const QString& text) {
    // The form returns the masked number, and the field is rewritten only when that differs from
    // what was typed. setText moves the cursor to the end, so skipping it lets the user go on
    // editing in the middle.
    const QString masked = QString::fromStdString(form_->onPhoneChange(text.toStdString()));
    if (masked != text) phoneField_->setText(masked);
}

// Runs once at construction and then on each change signal. It reads the form and writes to
// widgets, so repeating it with an unchanged form is harmless; switching the bot page, however,
// runs that page's handlers and so reaches the poll.
void InlineLoginFormWidget::refresh() {
    const InlineLoginForm& form = *form_;
    subtitle_->setText(QString::fromStdString(InlineLoginForm::subtitle(form.phase())));
    // Hide before showing: the bot block's poll must stop before another may start.
    const bool onPhone = form.phase() == Phase::enterPhone;
    const bool onBot = form.phase() == Phase::needBotActivation;
    const bool onCode = form.phase() == Phase::enterCode;
    // The first pass hides the pages out of phase, the second shows the current one. Going back
    // from the bot page to the phone page, a single pass in this order would show the phone page
    // while the bot page was still visible.
    for (auto [page, shown] :
         {std::pair<QWidget*, bool>{phonePage_, onPhone}, {botPage_, onBot}, {codePage_, onCode}})
        if (!shown) showOnly(page, false);
    for (auto [page, shown] :
         {std::pair<QWidget*, bool>{phonePage_, onPhone}, {botPage_, onBot}, {codePage_, onCode}})
        if (shown) showOnly(page, true);

    getCodeButton_->setLoading(form.loading());
    getCodeButton_->setEnabled(form.requestCodeEnabled());
    yandexTile_->setInFlight(form.yandexInFlight());
    yandexTile_->setEnabled(form.yandexSignInEnabled());

    botChip_->setText(QString::fromStdString(form.phone()));
    codeChip_->setText(QString::fromStdString(form.phone()));
    const auto link = form.botLinkToOpen();
    botLinkButton_->setVisible(link.has_value());
    botLinkButton_->setLabel(
        {"Открыть @" + QString::fromStdString(form.botUsername()), "paperplane.fill", {}, 8});

    // While field and form agree, the cursor stays where the user is typing; setText would send it
    // to the end.
    if (codeField_->text() != QString::fromStdString(form.code()))
        codeField_->setText(QString::fromStdString(form.code()));
    verifyButton_->setLoading(form.loading());
    verifyButton_->setEnabled(form.verifyEnabled());
    // The shortcuts follow the verify button and are off on the other pages. A disabled shortcut
    // leaves the key to the widget that has the focus.
    const bool defaultAction = onCode && form.verifyEnabled();
    returnShortcut_->setEnabled(defaultAction);
    enterShortcut_->setEnabled(defaultAction);

    errorLine_->setVisible(form.errorText().has_value());
    // Written even without an error, so the previous message does not linger in the hidden label.
    errorText_->setText(breakableAnywhere(QString::fromStdString(form.errorText().value_or(""))));
}

}  // namespace drav
