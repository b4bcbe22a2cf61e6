#include "ui/panes/PermissionRow.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QVBoxLayout>

#include "ui/panes/PermissionRowLayout.h"

namespace drav {

PermissionRow::PermissionRow(const QString& title, std::function<void()> press, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    layout_ = new PermissionRowLayout(title, std::move(press), this);
    stack->addWidget(layout_);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) refresh();
            });
}

void PermissionRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void PermissionRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window still has its rows: the poll goes on until the row itself goes away.
    if (!event->spontaneous()) stopPolling();
}

}  // namespace drav
