#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "speech/ModelDownloadState.h"
#include "ui/panes/GlassCard.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace drav {

class AppState;
class LocalWhisperEngineCache;
class ModelDownloader;

// Which body the local-model card shows.
enum class LocalModelBody { signedOut, idle, downloading, verifying, completed, failed };
LocalModelBody localModelBody(bool signedIn, const ModelDownloadState& state, bool modelExists);
// The progress as a whole percentage, cut toward zero: 0.999 is "99%".
QString downloadPercentText(double progress);

// The card of the local preset: downloads, checks and deletes the one whisper model, and shows
// where the download is. Needs a signed-in account.
class LocalModelSection : public GlassCard {
public:
    explicit LocalModelSection(AppState& appState, ModelDownloader* downloader = nullptr,
                               LocalWhisperEngineCache* cache = nullptr, QWidget* parent = nullptr);

    LocalModelBody body() const { return body_; }
    bool modelExists() const { return modelExists_; }
    std::optional<std::int64_t> modelSize() const { return modelSize_; }

    void refreshModelState();
    void startDownload();
    void cancelDownload();
    void deleteModel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* makeBody(LocalModelBody body);

    AppState& appState_;
    ModelDownloader& downloader_;
    LocalWhisperEngineCache& cache_;
    bool modelExists_ = false;
    std::optional<std::int64_t> modelSize_;
    LocalModelBody body_ = LocalModelBody::signedOut;
    QVBoxLayout* stack_ = nullptr;
    QWidget* bodyView_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    platform::Connection stateChanged_;
    platform::Connection appChanged_;
    platform::Liveness liveness_;
};

}  // namespace drav
