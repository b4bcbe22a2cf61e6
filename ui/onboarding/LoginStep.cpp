/*
 * Shows one of two views of an account, a confirmation with the phone number or a sign-in form,
 * and swaps them as the account changes. The confirmation is built once and then hidden or shown,
 * while refresh() creates and deletes the form. A change of the access token or the user leads to
 * refresh(), which reads the account anew. A spacer above the form takes its height from
 * errorLineBalance().
 */
#include "ui/onboarding/LoginStep.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>

#include "account/AccountStore.h"
#include "platform/Platform.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/panes/InlineLoginFormWidget.h"

namespace drav {

using namespace onboarding;

namespace {
constexpr int formMaximumWidth = 480;
// Counting from 0, the column holds a stretch, the signed-in row and the measured space, so the
// form's row is item 3. An item added before it must move this number.
constexpr int formRow = 3;  // after the error line's balance, before the closing stretch

// Room that takes no spacing, as tall as it is told at each layout.
class MeasuredSpace : public QSpacerItem {
public:
    explicit MeasuredSpace(std::function<int()> height)
        : QSpacerItem(0, 0), height_(std::move(height)) {}
    QSize sizeHint() const override { return {0, height_()}; }
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override { return sizeHint(); }

private:
    std::function<int()> height_;
};

}  // namespace

LoginStep::LoginStep(std::shared_ptr<AccountStore> account, QWidget* parent)
    : QWidget(parent), account_(std::move(account)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    layout_->addStretch(1);
    signedIn_ = makeSignedInView();
    addCentred(layout_, signedIn_);
    layout_->addItem(new MeasuredSpace([this] { return errorLineBalance(); }));
    layout_->addStretch(1);

    // The refresh is handed to the main queue instead of running inside the signal, because it may
    // delete the form whose own sign-in caused the change.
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

int LoginStep::errorLineBalance() const {
    if (!form_) return 0;
    // With a step 500 high, a form needing 450 and an error line of 80, spare is 50 and the result
    // is 50. A form taller than the step makes spare negative; the max turns that into 0, since
    // std::clamp needs an upper bound no lower than its lower one.
    const int spare = height() - form_->heightForWidth(form_->width());
    return std::clamp(form_->errorLineExtent(), 0, std::max(spare, 0));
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
            // form_ becomes null before the widget dies, so errorLineBalance() cannot reach a
            // deleted form. Its row is a separate object and has to be taken out and deleted too,
            // or the next form would be inserted beside an empty row.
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
