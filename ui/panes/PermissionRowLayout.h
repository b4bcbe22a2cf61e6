#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;

namespace drav {

namespace loginPieces {
class CapsuleButton;
}

// One permission: a status icon, the title and subtitle, then "Готово" or a "Запросить" button.
class PermissionRowLayout : public QWidget {
public:
    PermissionRowLayout(const QString& title, std::function<void()> action,
                        QWidget* parent = nullptr);

    void showState(bool granted, const QString& subtitle);
    bool granted() const { return granted_; }
    QString subtitle() const;
    loginPieces::CapsuleButton* button() const { return button_; }

private:
    class StatusIcon;

    StatusIcon* icon_;
    QLabel* subtitle_;
    QLabel* done_;
    loginPieces::CapsuleButton* button_;
    bool granted_ = false;
};

}  // namespace drav
