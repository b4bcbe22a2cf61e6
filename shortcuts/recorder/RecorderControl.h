#pragma once

#include <QLineEdit>
#include <functional>
#include <memory>
#include <optional>

#include "base/Signal.h"
#include "platform/LocalEvents.h"
#include "shortcuts/LocalEventMonitor.h"
#include "shortcuts/Name.h"
#include "shortcuts/RecordingDecision.h"

class QProxyStyle;

namespace drav::GlobalShortcuts {

inline constexpr const char* recorderActiveStatusDidChange =
    "GlobalShortcuts_recorderActiveStatusDidChange";

// A small centred field showing one Name's shortcut (⌃⌥R). While it has the keyboard focus it
// records: the next acceptable combination becomes the Name's stored shortcut, and every
// shortcut of the program stays silent meanwhile. Its clear button removes the shortcut.
class RecorderControl : public QLineEdit {
public:
    using OnChange = std::function<void(const std::optional<Shortcut>&)>;

    static constexpr int minimumWidth = 130;

    explicit RecorderControl(Name name, OnChange onChange = {}, QWidget* parent = nullptr);
    ~RecorderControl() override;

    const Name& shortcutName() const { return shortcutName_; }
    // Another raw value shows that Name's shortcut; an equal Name changes nothing.
    void setShortcutName(const Name& name);
    bool isRecording() const { return eventMonitor_ != nullptr; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshStringValue();
    void showsCancelButton();
    void startRecording();
    void endRecording();
    void blur();
    void focusAgain();
    void deferKeyViewEligibility();
    void textEditedByUser(const QString& text);
    void clearShortcut();

    std::optional<platform::LocalEvent> handleRecordingEvent(const platform::LocalEvent& event);
    bool isOnClearButton(const platform::LocalEvent& event) const;
    RecordingContext recordingContext() const;
    void accept(const Shortcut& shortcut);
    void acceptIfGrabbable(const Shortcut& shortcut);
    void alertMenuItem(const platform::MenuItem& item);
    void alertDisallowed();
    void alertSystem(const Shortcut& shortcut);

    const OnChange onChange_;
    Name shortcutName_;
    std::unique_ptr<QProxyStyle> caretStyle_;
    std::unique_ptr<LocalEventMonitor> eventMonitor_;
    platform::Connection shortcutsNameChangeObserver_;
};

}  // namespace drav::GlobalShortcuts
