#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "ui/main/CachedPicture.h"

class QStackedLayout;
class QTextEdit;

namespace drav {

class MainView;
struct HistoryEntry;

// A 30-wide round button of the material with a symbol: the detail card's copy and delete.
class RoundIconButton : public QAbstractButton {
public:
    RoundIconButton(const char* symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const char* symbol_;
    CachedPicture picture_;
};

// The home section's large card: the shown entry's header with copy and delete over its whole
// text, or the greeting and the intro when the history is empty.
class DetailCard : public QWidget {
public:
    DetailCard(MainView& view, QWidget* parent = nullptr);

    // Shows the view's selected entry again.
    void refresh();

    QWidget* header() const;
    QTextEdit* body() const { return body_; }
    bool showsIntro() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Header;

    MainView& view_;
    Header* header_;
    QStackedLayout* stack_;
    QTextEdit* body_;
    QWidget* intro_;
    std::string shownText_;
    CachedPicture glass_;
};

}  // namespace drav
