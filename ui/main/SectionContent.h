#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "core/MainSection.h"

class QStackedLayout;
class QVariantAnimation;

namespace drav {

class AppState;
class HomeSection;

// The content area: the home section, kept for the whole run, or a pane built anew for every
// visit and destroyed when the user leaves it, so each visit starts from fresh state. A change
// of section fades the new content in over 0.18 s.
class SectionContent : public QWidget {
public:
    // Builds a section's pane (its scroll area included) for `parent`.
    using PaneFactory = std::function<QWidget*(AppState& appState, QWidget* parent)>;

    SectionContent(AppState& appState, HomeSection* home, QWidget* parent = nullptr);

    // Replaces how a section's pane is built; until then it is an empty scroll area.
    void setPaneFactory(MainSection section, PaneFactory factory);

    // Shows the section; the same section again changes nothing.
    void show(MainSection section);
    MainSection shown() const { return shown_; }
    QWidget* currentPane() const { return pane_; }
    double opacity() const { return opacity_; }

private:
    QWidget* buildPane(MainSection section);
    void fadeIn();

    AppState& appState_;
    HomeSection* home_;
    QStackedLayout* stack_;
    QWidget* pane_ = nullptr;
    MainSection shown_ = MainSection::home;
    std::map<MainSection, PaneFactory> factories_;
    QVariantAnimation* fade_;
    double opacity_ = 1;
};

}  // namespace drav
