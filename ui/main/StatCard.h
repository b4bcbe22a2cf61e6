#pragma once

#include <QWidget>

#include "ui/main/MainView.h"

namespace drav {

// One statistics card of the home section: a tinted icon tile, the title, the value and, when
// there is one, the subtitle, on the glass card.
class StatCard : public QWidget {
public:
    explicit StatCard(QWidget* parent = nullptr);

    void setContent(MainView::StatCard content);
    const MainView::StatCard& content() const { return content_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainView::StatCard content_;
};

}  // namespace drav
