#pragma once

#include <QWidget>

namespace drav {

namespace GlobalShortcuts {
class Recorder;
}

// Step 1: the two recording gestures and a recorder for the extra shortcut. The hotkey mode is
// left as it is.
class HotkeyStep : public QWidget {
public:
    explicit HotkeyStep(QWidget* parent = nullptr);

    GlobalShortcuts::Recorder* recorder() const { return recorder_; }
    bool isRecordingShortcut() const;

private:
    static QWidget* modeCard(const char* symbol, const QString& title, const QString& text);

    GlobalShortcuts::Recorder* recorder_;
};

}  // namespace drav
