#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "core/UseCase.h"

namespace drav {

class SettingsStore;
class UseCaseTile;

// Step 2: the four use cases as a 2 × 2 grid of tiles; a tap stores the toggled set at once.
// The tiles show whatever the store holds.
class UseCasesStep : public QWidget {
public:
    explicit UseCasesStep(std::shared_ptr<SettingsStore> settings, QWidget* parent = nullptr);

    void toggle(UseCase useCase);
    UseCaseTile* tile(UseCase useCase) const;

private:
    void refresh();

    std::shared_ptr<SettingsStore> settings_;
    std::array<UseCaseTile*, allUseCases.size()> tiles_{};
    platform::Liveness liveness_;
    platform::Connection useCasesChanged_;
};

}  // namespace drav
