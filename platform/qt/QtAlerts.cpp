#include "platform/qt/QtAlerts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace drav::platform {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// The window of ours the user is in: a normal window or dialog, not the HUD or a menu.
QWidget* ownerWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible()) return nullptr;
    const auto type = active->windowType();
    return type == Qt::Window || type == Qt::Dialog ? active : nullptr;
}

// A dialog whose Escape and close button give the cancel button's answer, or nothing.
class AlertDialog : public QDialog {
public:
    AlertDialog(std::optional<std::size_t> cancelButton, QWidget* owner)
        : QDialog(owner), cancelButton_(cancelButton) {}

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

    // The window the user is in owns the alert (transient for it, as a sheet on it): the window
    // manager keeps them together and hands the keyboard back to it when the alert closes.
    QPointer<QWidget> owner = ownerWindow();
    // On the heap: should the owner be destroyed meanwhile, it takes the dialog with it.
    QPointer<AlertDialog> dialog = new AlertDialog(cancel, owner);
    dialog->setObjectName("alert");
    dialog->setWindowTitle("Dravik");
    // Only the owner waits for the answer: the tray menu, the HUD and the other windows stay
    // usable, as they were before the alert came up.
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    if (alert.showWithoutActivating) dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(dialog);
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
        if (alert.destructiveButton == i) button->setProperty(destructiveProperty, true);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] {
            dialog->answer = i;
            dialog->accept();
        });
        row->addWidget(button);
        buttons[i] = button;
    }
    if (alert.defaultButton < buttons.size()) {
        buttons[alert.defaultButton]->setDefault(true);
        buttons[alert.defaultButton]->setFocus();
    }

    dialog->show();
    if (alert.activateApplication && !alert.showWithoutActivating) {
        dialog->raise();
        dialog->activateWindow();
    }
    // A loop of our own rather than exec(), which would block every other window of the program.
    // A quit ends every loop, this one included.
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (dialog->isVisible()) loop.exec();
    if (owner && owner->isVisible()) owner->activateWindow();
    // Closed without an answer (the program is quitting under it): the least committal button,
    // and a checkbox that says nothing.
    Response response{cancel.value_or(alert.buttons.size() - 1), false};
    if (dialog && dialog->answer)
        response = Response{*dialog->answer, checkbox && checkbox->isChecked()};
    delete dialog.data();
    return response;
}

}  // namespace drav::platform
