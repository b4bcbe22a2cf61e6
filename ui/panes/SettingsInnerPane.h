#pragma once

#include <QString>
#include <QWidget>
#include <map>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "platform/InputRoutes.h"
#include "speech/PipelinePreset.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace drav {

class AppState;
class LocalModelSection;

// The settings section: hotkey, preset, local model, key source, permissions (with the routes of
// a Wayland session), window, contact.
// Built per visit, then brought up to date in place whenever the app state changes, so a field
// being typed in keeps its focus and cursor.
class SettingsInnerPane : public QWidget {
public:
    // The contact button names `supportTelegram`; empty leaves the button out.
    explicit SettingsInnerPane(AppState& appState,
                               QString supportTelegram = defaultSupportTelegram(),
                               QWidget* parent = nullptr);

    // The build's Telegram user name of the support contact.
    static QString defaultSupportTelegram();

    // Reads every setting again and updates the controls that differ.
    void refresh();

    LocalModelSection* localModelSection() const { return localModel_; }

private:
    QWidget* hotkeyCard();
    QWidget* presetCard();
    QWidget* keySourceCard();
    QWidget* permissionsCard();
    QWidget* waylandCard();
    // The mode picker, the rows of the chosen mode and, in a Wayland session, its routes.
    void refreshHotkey();
    void refreshWayland(const platform::InputRoutes::Status& status);
    QWidget* windowCard();
    QWidget* contactCard();
    void contactPressed();

    AppState& appState_;
    QString supportTelegram_;
    QVBoxLayout* column_ = nullptr;
    int localModelIndex_ = 0;
    LocalModelSection* localModel_ = nullptr;
    QAbstractButton* fnSegment_ = nullptr;
    QAbstractButton* customSegment_ = nullptr;
    QWidget* fnRow_ = nullptr;
    QWidget* shortcutRow_ = nullptr;
    QWidget* shortcutHint_ = nullptr;
    std::map<PipelinePreset, QAbstractButton*> presetTiles_;
    QAbstractButton* embeddedOption_ = nullptr;
    QAbstractButton* ownKeyOption_ = nullptr;
    QWidget* ownKeyFields_ = nullptr;
    QLineEdit* apiKeyField_ = nullptr;
    QLineEdit* modelField_ = nullptr;
    QCheckBox* dockSwitch_ = nullptr;
    QCheckBox* loginSwitch_ = nullptr;
    QLabel* loginFailure_ = nullptr;
    std::vector<QAbstractButton*> cmdQSegments_;
    // The Wayland session's routes; none outside one.
    QLabel* hotkeyRoute_ = nullptr;
    QLabel* hotkeyAdvice_ = nullptr;
    QLabel* bindingLines_ = nullptr;
    QAbstractButton* useShortcutButton_ = nullptr;
    QLabel* pasteRoute_ = nullptr;
    QLabel* pasteAdvice_ = nullptr;
    QCheckBox* keyDevicesSwitch_ = nullptr;
    QLabel* keyDevicesProblem_ = nullptr;
    platform::Connection routesChanged_;
    bool refreshPosted_ = false;
    platform::Connection changed_;
    platform::Liveness liveness_;
};

}  // namespace drav
