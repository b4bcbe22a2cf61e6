#pragma once

#include <QWidget>
#include <memory>

#include "account/InlineLoginForm.h"
#include "base/Signal.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;

namespace drav {

class AccountStore;

namespace loginPieces {
class CapsuleButton;
class Chip;
class PresenceBlock;
class YandexTile;
}  // namespace loginPieces

// The sign-in card: a glass card with the header, the block of the current phase and the error
// line, over an InlineLoginForm of its own (a card built anew starts fresh). The bot block checks
// the activation from the moment it comes on screen until it leaves it (a phase change, another
// section, the window closing). Return activates "Войти" only while that button shows enabled.
class InlineLoginFormWidget : public QWidget {
public:
    explicit InlineLoginFormWidget(std::shared_ptr<AccountStore> account,
                                   QWidget* parent = nullptr);
    ~InlineLoginFormWidget() override;

    InlineLoginForm& form() { return *form_; }
    // The height the error line adds under the current phase's block, none while it is hidden.
    int errorLineExtent() const;

private:
    QWidget* makeHeader();
    QWidget* makePhonePage();
    QWidget* makeBotPage();
    QWidget* makeCodePage();
    QWidget* makeErrorLine();
    void onPhoneEdited(const QString& text);
    void refresh();

    std::shared_ptr<InlineLoginForm> form_;
    QLabel* subtitle_ = nullptr;
    QWidget* phonePage_ = nullptr;
    loginPieces::PresenceBlock* botPage_ = nullptr;
    QWidget* codePage_ = nullptr;
    QLineEdit* phoneField_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    loginPieces::CapsuleButton* getCodeButton_ = nullptr;
    loginPieces::CapsuleButton* verifyButton_ = nullptr;
    loginPieces::CapsuleButton* botLinkButton_ = nullptr;
    loginPieces::YandexTile* yandexTile_ = nullptr;
    loginPieces::Chip* botChip_ = nullptr;
    loginPieces::Chip* codeChip_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* errorText_ = nullptr;
    QShortcut* returnShortcut_ = nullptr;
    QShortcut* enterShortcut_ = nullptr;
    // Last: dropped first, so no change reaches a half-destroyed card.
    platform::Connection formChanged_;
};

}  // namespace drav
