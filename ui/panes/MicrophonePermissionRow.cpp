/*
 * Shows the microphone permission as a row and turns a press on its button into the action that
 * fits the stored status. An undecided or unknown status asks the platform for access; a blocked
 * one starts the poll instead. New readings go through setStatus(), so the status a press acts on
 * and the text on screen stay the same.
 */
#include "ui/panes/MicrophonePermissionRow.h"

#include <QPointer>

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
            return "Доступ заблокирован — нужно открыть настройки системы";
        case Status::authorized:
            return "Tessik может записывать диктовку";
        case Status::unknown:
            break;
    }
    return "Запрос при первой записи";
}

MicrophonePermissionRow::MicrophonePermissionRow(Status status, QWidget* parent)
    : PermissionRow("Микрофон", [this] { requestOrOpenSettings(); }, parent), status_(status) {
    // status_ is already set by the initialiser; this call is for the layout, which the base
    // constructor has built by now.
    setStatus(status);
}

void MicrophonePermissionRow::requestOrOpenSettings() {
    switch (status_) {
        case Status::restricted:
        case Status::denied:
            // Linux has no settings page for it: the poll still notices a source appearing.
            poll_.start([this] {
                const auto fresh = platform::microphonePermission().authorizationStatus();
                // An unchanged reading leaves the row alone; a granted one is shown first and then
                // ends the poll through the return value.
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

}  // namespace drav
