#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "ui/main/CachedPicture.h"
#include "ui/main/MainView.h"

namespace drav {

// One statistics card of the home section: a tinted icon tile, the title, the value and, when
// there is one, the subtitle, on the glass card. A value too wide for the card is drawn smaller,
// down to half its size, and only then cut; a title or subtitle too wide is cut with "…".
class StatCard : public QWidget {
public:
    // One line of text as it is drawn: its font and its text, cut to fit when it had to be.
    struct Line {
        QFont font;
        QString text;
    };

    explicit StatCard(QWidget* parent = nullptr);

    void setContent(MainView::StatCard content);
    const MainView::StatCard& content() const { return content_; }

    // The room beside the icon tile that the texts may take.
    QRectF textColumn() const;
    Line titleLine() const;
    Line valueLine() const;
    Line subtitleLine() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainView::StatCard content_;
    // The glass with the tinted tile and its symbol; the texts are drawn over it.
    CachedPicture background_;
};

}  // namespace drav
