#include "platform/qt/QtAlerts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace drav::platform {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A dialog whose Escape and close button give the cancel button's answer, or nothing.
class AlertDialog : public QDialog {
public:
    explicit AlertDialog(std::optional<std::size_t> cancelButton) : cancelButton_(cancelButton) {}

    std::optional<std::size_t> answer;

    void reject() override {
        if (!cancelButton_) return;
        answer = *cancelButton_;
        QDialog::reject();
    }

private:
    std::optional<std::size_t> cancelButton_;
};

}  // namespace

Alerts::Response QtAlerts::runModal(const Alert& given) {
    // An alert without buttons could never be closed: it gets the one an alert has by default.
    Alert alert = given;
    if (alert.buttons.empty()) alert.buttons = {"OK"};
    std::optional<std::size_t> cancel;
    const auto found = std::find(alert.buttons.begin(), alert.buttons.end(), cancelTitle);
    if (alert.cancelButton && *alert.cancelButton < alert.buttons.size())
        cancel = alert.cancelButton;
    else if (found != alert.buttons.end())
        cancel = static_cast<std::size_t>(found - alert.buttons.begin());
    else if (alert.buttons.size() == 1)
        cancel = 0;  // a notice: its one button only closes it

    AlertDialog dialog(cancel);
    dialog.setObjectName("alert");
    dialog.setWindowTitle("Dravik");
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);

    auto* message = new QLabel(qt(alert.messageText));
    message->setObjectName("messageText");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);

    if (!alert.informativeText.empty()) {
        auto* informative = new QLabel(qt(alert.informativeText));
        informative->setObjectName("informativeText");
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        layout->addWidget(informative);
    }

    QCheckBox* checkbox = nullptr;
    if (alert.checkboxTitle) {
        checkbox = new QCheckBox(qt(*alert.checkboxTitle));
        checkbox->setObjectName("checkbox");
        checkbox->setChecked(alert.checkboxChecked);
        layout->addWidget(checkbox);
    }

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    layout->addSpacing(6);
    layout->addLayout(row);
    // Added right to left, so the first button sits at the right edge.
    std::vector<QPushButton*> buttons(alert.buttons.size());
    for (std::size_t i = alert.buttons.size(); i-- > 0;) {
        auto* button = new QPushButton(qt(alert.buttons[i]));
        button->setObjectName(QString("button%1").arg(i));
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, i] {
            dialog.answer = i;
            dialog.accept();
        });
        row->addWidget(button);
        buttons[i] = button;
    }
    if (alert.defaultButton < buttons.size()) {
        buttons[alert.defaultButton]->setDefault(true);
        buttons[alert.defaultButton]->setFocus();
    }

    if (alert.activateApplication) {
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
    }
    dialog.exec();
    // Closed without an answer (the program is quitting under it): the least committal button,
    // and a checkbox that says nothing.
    if (!dialog.answer)
        return Response{cancel.value_or(alert.buttons.size() - 1), false};
    return Response{*dialog.answer, checkbox && checkbox->isChecked()};
}

}  // namespace drav::platform
