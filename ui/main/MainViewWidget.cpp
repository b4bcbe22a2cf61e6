/*
 * Assembles the main window's content and keeps it in step with the state. A top bar, the section
 * content and a bottom bar are stacked over a backdrop that this widget paints itself. Clicks go
 * to MainView; announced changes come back through scheduleRefresh(), which gathers those of one
 * turn into a single refresh(). That call reads the current state and hands it to the child
 * widgets, so they must all exist before the constructor makes the first one.
 */
#include "ui/main/MainViewWidget.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "account/AccountStore.h"
#include "history/HistoryStore.h"
#include "hud/Symbols.h"
#include "hud/TabChain.h"
#include "hud/Theme.h"
#include "hud/ThemeBackdrop.h"
#include "ui/main/BarPieces.h"
#include "ui/main/BigMicButton.h"
#include "ui/main/CachedPicture.h"
#include "ui/main/HomeSection.h"
#include "ui/main/SectionContent.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Without this Qt guesses the format, and a text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The tab group's glass capsule.
class TabGroup : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        capsule_.draw(painter, {}, size(), [this](QPainter& picture) {
            const QRectF box(rect());
            // A radius of half the height turns both ends into half circles.
            wp::fillRounded(picture, box, box.height() / 2, themeGlassFill(), themeHairline());
        });
    }

private:
    CachedPicture capsule_;
};

// The application's icon, 28 × 28 with corners of 8; a coral tile with the paw without one.
class Logo : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // Set before the branch, so the icon and the drawn tile get the same rounded corners.
        painter.setClipPath(clip);
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            // The picture is asked for in device pixels and drawn into the 28-point square: at a
            // ratio of 2 that is 56 × 56, which stays sharp.
            painter.drawPixmap(rect(), icon.pixmap(QSize(28, 28) * devicePixelRatioF()));
            return;
        }
        painter.fillRect(rect(), wp::themeGradient(QRectF(rect())));
        wp::symbol(painter, "pawprint.fill", QRectF(rect()).center(), 16, Qt::white);
    }
};

class BarDivider : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), wp::dividerColor(0.15));
    }
};

}  // namespace

MainViewWidget::MainViewWidget(AppState& appState, MainWindowHost* host, QWidget* parent)
    : QWidget(parent), view_(appState, host) {
    setMinimumSize(1100, 700);
    // The backdrop covers every pixel: nothing behind the view is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, themeCoral());
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);

    // Made before the content widget, which takes it as an argument.
    home_ = new HomeSection(view_, this);
    content_ = new SectionContent(appState, home_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    column->addWidget(new BarDivider(this));
    column->addWidget(content_, 1);
    column->addWidget(new BarDivider(this));
    column->addWidget(buildBottomBar());

    // AppState announces a change before it happens: the state is read on a later turn.
    connections_.push_back(appState.objectWillChange.connect([this] { scheduleRefresh(true); }));
    connections_.push_back(view_.viewStateChanged.connect([this] { scheduleRefresh(false); }));
    // Runs directly rather than through the timer, so the widget is filled when the constructor
    // returns.
    refresh();
}

MainViewWidget::~MainViewWidget() = default;

void MainViewWidget::orderTabs() {
    // Top bar, section, bottom bar, as they read; a pane made later would otherwise come last.
    std::vector<QWidget*> stops = tabStops(*topBar_);
    // The cast gives both items of the list one type; without it the loop's element type could not
    // be deduced.
    for (auto* part : {static_cast<QWidget*>(content_), bottomBar_}) {
        const auto more = tabStopsInReadingOrder(*part);
        stops.insert(stops.end(), more.begin(), more.end());
    }
    chainTabStops(nullptr, stops);
}

TabButton* MainViewWidget::tab(MainSection section) const {
    return tabs_[static_cast<std::size_t>(section)];
}

QWidget* MainViewWidget::buildTopBar() {
    auto* bar = topBar_ = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(14);
    auto* logo = new QHBoxLayout;
    logo->setSpacing(8);
    logo->addWidget(new Logo(bar));
    auto* title = plainLabel(wp::font(16, QFont::DemiBold), Qt::white, bar);
    title->setText("Dravik");
    logo->addWidget(title);
    row->addLayout(logo);
    // This stretch and the one after the tab group share the spare width equally. The group is
    // therefore centred between the logo and the pill, not in the window.
    row->addStretch(1);
    auto* group = new TabGroup(bar);
    auto* tabs = new QHBoxLayout(group);
    tabs->setContentsMargins(4, 4, 4, 4);
    tabs->setSpacing(2);
    for (const auto section : allMainSections) {
        auto* tab = new TabButton(section, group);
        // The section is captured by value, because the loop variable is gone when the click
        // comes.
        connect(tab, &QAbstractButton::clicked, this, [this, section] { view_.select(section); });
        tabs->addWidget(tab);
        // Stored at the section's numeric value, where tab() looks it up. refresh() walks the
        // whole array without a null check, so every slot needs its button.
        tabs_[static_cast<std::size_t>(section)] = tab;
    }
    row->addWidget(group);
    row->addStretch(1);
    pill_ = new StatusPill(bar);
    // The pill acts on the state it showed when it was drawn.
    connect(pill_, &QAbstractButton::clicked, this,
            [this] { view_.statusPillTapped(pill_->signedIn()); });
    row->addWidget(pill_);
    return bar;
}

QWidget* MainViewWidget::buildBottomBar() {
    auto* bar = bottomBar_ = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(16);
    auto* goal = new QVBoxLayout;
    goal->setSpacing(6);
    goalLine_ = plainLabel(wp::font(12, QFont::Medium), whiteAt(0.55), bar);
    progress_ = new WeeklyProgressBar(bar);
    goal->addStretch(1);
    goal->addWidget(goalLine_);
    goal->addWidget(progress_);
    goal->addStretch(1);
    // This side and the count's side have the same stretch, which keeps the button between them in
    // the middle as long as both contents fit.
    row->addLayout(goal, 1);
    mic_ = new BigMicButton(view_, bar);
    row->addWidget(mic_);
    auto* count = new QHBoxLayout;
    count->setSpacing(8);
    count->addStretch(1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    mono.setWeight(QFont::Medium);
    countText_ = plainLabel(mono, whiteAt(0.55), bar);
    count->addWidget(countText_);
    insightsButton_ = new InsightsButton(bar);
    // Goes through select() like a tab, so it is tracked and animated in the same way.
    connect(insightsButton_, &QAbstractButton::clicked, this,
            [this] { view_.select(MainSection::insights); });
    count->addWidget(insightsButton_);
    row->addLayout(count, 1);
    return bar;
}

void MainViewWidget::scheduleRefresh(bool historyChanged) {
    // Once set, the flag stays until the refresh: a history change followed by a selection change
    // in the same turn still leads to a full refresh.
    historyChanged_ = historyChanged_ || historyChanged;
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    // A zero timer fires once control is back in the event loop, after the announced change has
    // been made. With this widget as its context it does not fire after the widget is destroyed.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void MainViewWidget::refresh() {
    // Cleared first, so a change announced during the refresh can schedule another one.
    refreshScheduled_ = false;
    ++refreshCount_;
    auto& appState = view_.appState();
    const MainSection section = appState.mainSection().get();
    for (auto* tab : tabs_) tab->setSelected(tab->section() == section);
    pill_->setSignedIn(appState.account()->isSignedIn());
    // The choice is taken on every refresh, so one that came from elsewhere cannot leave it behind
    // for later.
    content_->show(section, view_.takeAnimatedSelection(section));
    // After show(), so that the stops of a pane first made there are included.
    orderTabs();
    // The flag is set by any announcement from AppState, not only by the history. The count is
    // already 1 in the constructor's call, which makes the first refresh a full one.
    if (historyChanged_ || refreshCount_ == 1) {
        home_->refresh();
    } else {
        home_->refreshSelection();
    }
    historyChanged_ = false;
    goalLine_->setText(qs(view_.weeklyGoalText()));
    progress_->setFraction(view_.weeklyProgressFraction());
    countText_->setText(qs(view_.weeklyCountText()));
    mic_->refresh();
}

void MainViewWidget::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const std::array<QRect, 2> bars{topBar_->geometry(), bottomBar_->geometry()};
    // The backdrop is painted again only when the size in device pixels or a bar's place changes;
    // other paints copy from the stored picture.
    if (backdrop_.size() != size() * ratio || backdropBars_ != bars) {
        backdrop_ = QPixmap(size() * ratio);
        // With the ratio set, the painter below works in the widget's own coordinates, so rect()
        // and the bars' geometry need no scaling.
        backdrop_.setDevicePixelRatio(ratio);
        backdropBars_ = bars;
        QPainter painter(&backdrop_);
        ThemeBackdrop::paint(painter, QRectF(rect()));
        // The bars' material: the bars themselves paint nothing.
        for (const QRect& bar : bars) painter.fillRect(bar, themeGlassFill());
    }
    QPainter painter(this);
    // The source rectangle counts in the picture's device pixels: at a ratio of 2, an area of 100
    // × 50 at (10, 20) is read from 200 × 100 at (20, 40). Only the area that needs painting is
    // copied.
    painter.drawPixmap(
        event->rect(), backdrop_,
        QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

}  // namespace drav
