#include "ui/onboarding/LoginStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "account/AccountStore.h"
#include "platform/Platform.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/panes/InlineLoginFormWidget.h"

namespace drav {

using namespace onboarding;

namespace {
constexpr int formMaximumWidth = 480;
constexpr int formRow = 2;  // between the signed-in view and the closing stretch
}  // namespace

LoginStep::LoginStep(std::shared_ptr<AccountStore> account, QWidget* parent)
    : QWidget(parent), account_(std::move(account)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    layout_->addStretch(1);
    signedIn_ = makeSignedInView();
    addCentred(layout_, signedIn_);
    layout_->addStretch(1);

    const auto later = [this](const auto&) {
        platform::mainQueue().post(liveness_.guard([this] { refresh(); }));
    };
    accountChanges_.push_back(account_->accessToken().changed.connect(later));
    accountChanges_.push_back(account_->user().changed.connect(later));
    refresh();
}

QWidget* LoginStep::makeSignedInView() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* seal = new SymbolView("checkmark.seal.fill", 56);
    seal->setColor(systemGreen());
    addCentred(column, seal);
    addCentred(column, textLabel("Ты вошёл!", systemFont(22, QFont::DemiBold), primaryText()));
    phone_ = textLabel(QString(), bodyFont(), secondaryText());
    addCentred(column, phone_);
    return view;
}

void LoginStep::refresh() {
    const bool signedIn = account_->isSignedIn();
    signedIn_->setVisible(signedIn);
    if (signedIn) {
        const auto& user = account_->user().get();
        phone_->setVisible(user.has_value());
        if (user) phone_->setText(QString::fromStdString(user->phone));
        // The form goes with its state: coming back signed out starts it afresh.
        if (form_) {
            delete std::exchange(form_, nullptr);
            delete layout_->takeAt(formRow);
            if (onFormShownChanged) onFormShownChanged();
        }
        return;
    }
    if (form_) return;
    form_ = new InlineLoginFormWidget(account_);
    form_->setMaximumWidth(formMaximumWidth);
    form_->setMinimumWidth(formMaximumWidth);
    // Centred between stretches, not by alignment: an aligned item is cut to its height for
    // width, which the form's wrapped texts underestimate.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(form_);
    row->addStretch(1);
    layout_->insertLayout(formRow, row);
    if (onFormShownChanged) onFormShownChanged();
}

}  // namespace drav
