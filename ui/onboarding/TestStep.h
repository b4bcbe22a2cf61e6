#pragma once

#include <QWidget>
#include <memory>

#include "base/Liveness.h"
#include "base/Signal.h"

class QLabel;

namespace drav {

class AppState;

// Step 5: setup is done, how to dictate, and the last dictated text as soon as there is one.
class TestStep : public QWidget {
public:
    explicit TestStep(std::shared_ptr<AppState> appState, QWidget* parent = nullptr);

    // The block with the last text; hidden while there is none.
    QWidget* lastTextBlock() const { return lastTextBlock_; }
    QLabel* lastText() const { return lastText_; }

private:
    QWidget* makeHints();
    QWidget* makeLastTextBlock();
    void refresh();

    std::shared_ptr<AppState> appState_;
    QWidget* lastTextBlock_ = nullptr;
    QLabel* lastText_ = nullptr;
    platform::Liveness liveness_;
    platform::Connection lastTranscriptionChanged_;
};

}  // namespace drav
