#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "account/TessikAPIMessages.h"
#include "ui/panes/CoalescedRefresh.h"

class QVBoxLayout;

namespace drav {

class AppState;

// The "Аккаунт" section. Signed out it holds the sign-in card alone; signed in, who is signed in
// with the sign-out button, and the wipe of the history and statistics kept on this computer.
// It switches in place when the account signs in or out. Built anew on every visit.
class TessikAccountPane : public QWidget {
public:
    explicit TessikAccountPane(AppState& appState, QWidget* parent = nullptr);

    // "?" without a user record, else the last two characters of the phone.
    static std::string avatarText(const std::optional<TessikAPI::UserDTO>& user);

    // Asks first; "Выйти" signs out. The pane may be rebuilt or gone once the alert is answered:
    // nothing of it is used after the question.
    void confirmSignOut();
    // Asks first; "Удалить навсегда" runs clearLocalData.
    void confirmClearLocalData();
    // Deletes the history (rows and saved recordings) and, only when that worked, the
    // statistics; a failure keeps everything and says so.
    static void clearLocalData(AppState& appState);

private:
    void redraw();
    QWidget* makeAccountCard();
    QWidget* makeLocalDataCard();

    AppState& appState_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* body_ = nullptr;
    std::optional<bool> shownSignedIn_;
    std::optional<TessikAPI::UserDTO> shownUser_;
    CoalescedRefresh refresh_;
};

}  // namespace drav
