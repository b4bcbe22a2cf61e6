#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "core/MainSection.h"

class QScrollArea;
class QStackedLayout;
class QVariantAnimation;

namespace drav {

class AppState;
class HomeSection;

// The content area: the home section, kept for the whole run, or a pane built anew for every
// visit and destroyed when the user leaves it, so each visit starts from fresh state. Every pane
// sits in a vertical scroll area that lets the backdrop show through. A change of section can
// fade the new content in over 0.18 s.
class SectionContent : public QWidget {
public:
    // Builds a section's pane for `parent`; the content area puts it in its scroll area.
    using PaneFactory = std::function<QWidget*(AppState& appState, QWidget* parent)>;

    SectionContent(AppState& appState, HomeSection* home, QWidget* parent = nullptr);

    // Replaces how a section's pane is built (until then it is empty); a pane on show is built
    // again with it.
    void setPaneFactory(MainSection section, PaneFactory factory);

    // Shows the section, fading it in or at once; the same section again changes nothing.
    void show(MainSection section, bool fade);
    MainSection shown() const { return shown_; }
    // The pane shown and its scroll area; none while home is shown.
    QWidget* currentPane() const { return pane_; }
    QScrollArea* currentScrollArea() const { return scroll_; }
    double opacity() const { return opacity_; }
    bool isFading() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPane(MainSection section, QWidget* parent);
    // Shows the pane's scroll bar exactly when the pane is taller than its view.
    void fitScrollBar();
    void fadeIn();

    AppState& appState_;
    HomeSection* home_;
    QStackedLayout* stack_;
    QScrollArea* scroll_ = nullptr;
    QWidget* pane_ = nullptr;
    MainSection shown_ = MainSection::home;
    std::map<MainSection, PaneFactory> factories_;
    QVariantAnimation* fade_;
    double opacity_ = 1;
};

}  // namespace drav
