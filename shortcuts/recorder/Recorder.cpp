/*
 * Lays out a RecorderControl in a row, optionally behind a label. The public constructors all end
 * in the one taking a label widget, where a null label means the control alone; setName then
 * forwards to the same control.
 */
#include "shortcuts/recorder/Recorder.h"

#include <QHBoxLayout>
#include <QLabel>

namespace drav::GlobalShortcuts {
namespace {

// Plain text format keeps Qt from reading markup in a title such as "<b>Open</b>".
QLabel* plainLabel(const QString& title) {
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The cast picks the label-widget overload; a bare nullptr would leave the choice of constructor
// unclear.
Recorder::Recorder(const Name& name, RecorderControl::OnChange onChange, QWidget* parent)
    : Recorder(static_cast<QWidget*>(nullptr), name, std::move(onChange), parent) {}

Recorder::Recorder(const QString& title, const Name& name, RecorderControl::OnChange onChange,
                   QWidget* parent)
    : Recorder(plainLabel(title), name, std::move(onChange), parent) {}

Recorder::Recorder(QWidget* label, const Name& name, RecorderControl::OnChange onChange,
                   QWidget* parent)
    : QWidget(parent), label_(label) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (label_) {
        layout->addWidget(label_);
        // The stretch takes the spare width, so the label stays left and the control right.
        layout->addStretch();
    }
    control_ = new RecorderControl(name, std::move(onChange), this);
    layout->addWidget(control_);
}

void Recorder::setName(const Name& name) {
    control_->setShortcutName(name);
}

}  // namespace drav::GlobalShortcuts
