#pragma once

#include <QString>
#include <QWidget>

#include "shortcuts/recorder/RecorderControl.h"

namespace drav::GlobalShortcuts {

// A recorder control for one Name, alone or with a label on its left.
class Recorder : public QWidget {
public:
    // The control alone.
    explicit Recorder(const Name& name, RecorderControl::OnChange onChange = {},
                      QWidget* parent = nullptr);
    // A label with this text, shown as it is (an empty one still takes the labelled form).
    Recorder(const QString& title, const Name& name, RecorderControl::OnChange onChange = {},
             QWidget* parent = nullptr);
    // Any widget as the label; the recorder takes it over.
    Recorder(QWidget* label, const Name& name, RecorderControl::OnChange onChange = {},
             QWidget* parent = nullptr);

    // Points the same control at another Name; its change callback stays the first one.
    void setName(const Name& name);

    bool hasLabel() const { return label_ != nullptr; }
    QWidget* label() const { return label_; }
    RecorderControl* control() const { return control_; }

private:
    QWidget* label_ = nullptr;
    RecorderControl* control_ = nullptr;
};

}  // namespace drav::GlobalShortcuts
