/*
 * Shows the stored use cases as tiles and writes each click back to the settings. Data runs in a
 * loop: a click calls toggle(), which stores a new set; the store's signal posts refresh(), which
 * passes the set to the tiles. The tiles are therefore never changed directly by a click.
 */
#include "ui/onboarding/UseCasesStep.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "core/SettingsStore.h"
#include "platform/Platform.h"
#include "ui/onboarding/OnboardingLook.h"
#include "ui/onboarding/UseCaseTile.h"

namespace drav {

using namespace onboarding;

UseCasesStep::UseCasesStep(std::shared_ptr<SettingsStore> settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addStretch(1);

    addCentred(layout,
               stepHeader("Для чего будешь использовать?", 26,
                          "Выбери всё что подходит — это поможет нам лучше тебя понимать.", 8));

    auto* grid = new QWidget;
    grid->setFixedWidth(460);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(12);
    gridLayout->setVerticalSpacing(12);
    const auto& chosen = settings_->useCases().get();
    for (std::size_t i = 0; i < allUseCases.size(); ++i) {
        const UseCase useCase = allUseCases[i];
        // The stored state goes in through the constructor, so tiles chosen earlier start selected
        // without a blend.
        auto* tile = new UseCaseTile(useCase, chosen.contains(useCase));
        connect(tile, &QAbstractButton::clicked, this, [this, useCase] { toggle(useCase); });
        tiles_[i] = tile;
        // Fills row by row: index 2 goes to row 1, column 0, and index 3 to row 1, column 1.
        gridLayout->addWidget(tile, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    addCentred(layout, grid);
    layout->addStretch(1);

    useCasesChanged_ = settings_->useCases().changed.connect([this](const auto&) {
        platform::mainQueue().post(liveness_.guard([this] { refresh(); }));
    });
}

void UseCasesStep::toggle(UseCase useCase) {
    auto chosen = settings_->useCases().get();
    // Works on a copy of the set. erase() returns how many elements it removed, so 0 means the
    // case was not chosen and has to be added.
    if (!chosen.erase(useCase)) chosen.insert(useCase);
    settings_->setUseCases(std::move(chosen));
}

UseCaseTile* UseCasesStep::tile(UseCase useCase) const {
    for (auto* tile : tiles_)
        if (tile->useCase() == useCase) return tile;
    // Null for a use case that is not in allUseCases.
    return nullptr;
}

void UseCasesStep::refresh() {
    const auto& chosen = settings_->useCases().get();
    // Tiles whose state is unchanged ignore the call, so only the changed ones animate.
    for (auto* tile : tiles_) tile->setSelected(chosen.contains(tile->useCase()));
}

}  // namespace drav
