#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "core/MainSection.h"
#include "ui/main/CachedPicture.h"

class QPainter;

namespace drav {

class Halo;

// A section's tab: symbol and title on a coral capsule when selected.
class TabButton : public QAbstractButton {
public:
    TabButton(MainSection section, QWidget* parent = nullptr);
    MainSection section() const { return section_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainSection section_;
    bool selected_ = false;
    CachedPicture capsule_;  // the selected one
};

// The account status pill: a green dot on glass when signed in, "Войти" on the gradient with a
// coral glow when not. The widget is the capsule; the glow reaches past it without taking room.
class StatusPill : public QAbstractButton {
public:
    explicit StatusPill(QWidget* parent = nullptr);
    ~StatusPill() override;
    void setSignedIn(bool signedIn);
    bool signedIn() const { return signedIn_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintGlow(QPainter& painter, const QRectF& capsule);

    bool signedIn_ = false;
    QPointer<Halo> glow_;
    // The capsule with its dot or its symbol ("Войти" is drawn over it), and the glow.
    CachedPicture capsule_;
    CachedPicture glowPicture_;
};

// The bottom bar's glass capsule with the chart symbol and "Инсайты".
class InsightsButton : public QAbstractButton {
public:
    explicit InsightsButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CachedPicture capsule_;  // with its symbol; the title is drawn over it
};

// The week's progress: a faint track and a gradient fill of at least an 8-wide stub.
class WeeklyProgressBar : public QWidget {
public:
    explicit WeeklyProgressBar(QWidget* parent = nullptr);
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

// The title and symbol of a section's tab.
struct SectionTab {
    const char* title;
    const char* symbol;
};
SectionTab sectionTab(MainSection section);

}  // namespace drav
