#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "base/Liveness.h"
#include "base/Signal.h"

class QLabel;
class QVBoxLayout;

namespace drav {

class AccountStore;
class InlineLoginFormWidget;

// Step 3: "Ты вошёл!" with the phone number while signed in, else the inline sign-in form. It
// follows the account both ways without leaving the step.
class LoginStep : public QWidget {
public:
    explicit LoginStep(std::shared_ptr<AccountStore> account, QWidget* parent = nullptr);

    // The sign-in form, while it is shown.
    InlineLoginFormWidget* signInForm() const { return form_; }
    QWidget* signedInView() const { return signedIn_; }

    // Called after the form came or went.
    std::function<void()> onFormShownChanged;

private:
    // Room over the form as tall as its error line, as far as the step has room: the form grows
    // downwards when an error comes up, and "Получить код" stays under the pointer.
    int errorLineBalance() const;
    void refresh();
    QWidget* makeSignedInView();

    std::shared_ptr<AccountStore> account_;
    QVBoxLayout* layout_;
    QWidget* signedIn_ = nullptr;
    QLabel* phone_ = nullptr;
    InlineLoginFormWidget* form_ = nullptr;
    platform::Liveness liveness_;
    std::vector<platform::Connection> accountChanges_;
};

}  // namespace drav
