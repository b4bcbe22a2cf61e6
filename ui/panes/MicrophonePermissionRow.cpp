#include "ui/panes/MicrophonePermissionRow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "base/MainQueue.h"
#include "platform/Platform.h"
#include "ui/panes/PermissionRowLayout.h"

namespace drav {

using Status = platform::MicrophonePermission::Status;

QString microphoneSubtitle(Status status) {
    switch (status) {
        case Status::notDetermined:
            return "Запросим разрешение при первой записи";
        case Status::restricted:
        case Status::denied:
            return "Доступ заблокирован — нужно открыть System Settings";
        case Status::authorized:
            return "Tessik может записывать диктовку";
        case Status::unknown:
            break;
    }
    return "Запрос при первой записи";
}

MicrophonePermissionRow::MicrophonePermissionRow(Status status, QWidget* parent)
    : QWidget(parent), status_(status) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    layout_ = new PermissionRowLayout(
        "Микрофон", [this] { requestOrOpenSettings(); }, this);
    stack->addWidget(layout_);
    setStatus(status);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) refresh();
            });
}

void MicrophonePermissionRow::requestOrOpenSettings() {
    switch (status_) {
        case Status::restricted:
        case Status::denied:
            // Linux has no settings page for it: the poll still notices a source appearing.
            poll_.start([this] {
                const auto fresh = platform::microphonePermission().authorizationStatus();
                if (fresh != status_) setStatus(fresh);
                return fresh == Status::authorized;
            });
            return;
        case Status::authorized:
            return;
        case Status::notDetermined:
        case Status::unknown:
            break;
    }
    // The completion may come on any thread; the row may be gone by then.
    QPointer<MicrophonePermissionRow> self(this);
    platform::microphonePermission().requestAccess([self](bool) {
        platform::mainQueue().post([self] {
            if (self) self->refresh();
        });
    });
}

void MicrophonePermissionRow::refresh() {
    setStatus(platform::microphonePermission().authorizationStatus());
}

void MicrophonePermissionRow::setStatus(Status status) {
    status_ = status;
    layout_->showState(status == Status::authorized, microphoneSubtitle(status));
}

void MicrophonePermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void MicrophonePermissionRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopPolling();
}

}  // namespace drav
