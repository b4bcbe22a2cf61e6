/*
 * Draws the card that downloads, verifies and removes the on-device speech model. Control runs in
 * a loop: a button calls the downloader, its state signal comes back, `localModelBody` picks one
 * body from sign-in, download state and file presence, and `render` updates or replaces the view.
 * What is known of the disk is cached in `modelExists_` and `modelSize_`, so `refreshModelState`
 * has to run after anything that adds or removes the file.
 */
#include "ui/panes/LocalModelSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "account/AccountStore.h"
#include "base/MainQueue.h"
#include "core/AppState.h"
#include "hud/Theme.h"
#include "platform/Platform.h"
#include "speech/LocalWhisperEngineCache.h"
#include "speech/ModelDownloader.h"
#include "speech/WhisperLibrary.h"
#include "ui/panes/LoginFormPieces.h"

namespace drav {
namespace {

using namespace loginPieces;
using Kind = ModelDownloadState::Kind;

// The one model this section handles: its path, published size, download and deletion all take
// this constant. The name below is display text only and has to be changed along with it.
constexpr auto model = WhisperModel::largeV3TurboQ5;
const char* const modelName = "Whisper Large V3 Turbo (Q5)";

// The small buttons "Отменить" and "Удалить": a caption on a faint capsule, outlined or not.
class SmallCapsuleButton : public QAbstractButton {
public:
    // The fixed size policy makes `sizeHint` the button's real size, so a layout does not stretch
    // the capsule.
    SmallCapsuleButton(const QString& text, double textOpacity, double fillOpacity, bool outlined)
        : textColor_(whiteAt(textOpacity)), fill_(whiteAt(fillOpacity)), outlined_(outlined) {
        setText(text);
        setFont(paneFont(10, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Padding is 12 on each side and 6 above and below: a caption 50 wide and 13 high gives a
    // button of 74 × 25.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * 12, metrics.height() + 2 * 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen one unit wide is centred on its path. The half-unit inset keeps the outline inside
        // the widget, where it would otherwise be clipped at the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height as radius turns the short sides into full semicircles.
        const qreal radius = box.height() / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(box, radius, radius);
        p.fillPath(capsule, fill_);
        if (outlined_) p.strokePath(capsule, QPen(themeHairline(), 1));
        p.setPen(textColor_);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor textColor_;
    QColor fill_;
    bool outlined_;
};

// A text on a faint rounded box, wrapped over as many lines as it needs.
QWidget* noticeBox(const QString& text) {
    auto* box = new QWidget;
    box->setObjectName("noticeBox");
    // Has the style paint this widget's background, so the fill and border of the sheet below
    // appear.
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object; a bare rule would also reach the label inside and give
    // it a border of its own.
    box->setStyleSheet(QString("#noticeBox { background: %1; border: 1px solid %2;"
                               " border-radius: 8px; }")
                           .arg(styleSheetColor(whiteAt(0.04)), styleSheetColor(themeHairline())));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->addWidget(plainLabel(text, paneFont(12), whiteAt(0.7), true));
    return box;
}

QString sizeText(std::int64_t bytes) {
    return QString::fromStdString(formatMegabytes(bytes));
}

// The published size, shown before a download and used as a fallback when the installed size
// cannot be read.
std::int64_t expectedSize() {
    return publishedFacts(model).size;
}

}  // namespace

// Sign-in is checked first, so a signed-out user sees the notice even while a download runs.
// `modelExists` counts only in the idle state: that is how a file already on disk shows as
// completed without a download in this run. The completed state is taken at its word, without a
// look at the file.
LocalModelBody localModelBody(bool signedIn, const ModelDownloadState& state, bool modelExists) {
    if (!signedIn) return LocalModelBody::signedOut;
    switch (state.kind) {
        case Kind::idle:
            return modelExists ? LocalModelBody::completed : LocalModelBody::idle;
        case Kind::downloading:
            return LocalModelBody::downloading;
        case Kind::verifying:
            return LocalModelBody::verifying;
        case Kind::completed:
            return LocalModelBody::completed;
        case Kind::failed:
            return LocalModelBody::failed;
    }
    // Reached only by a value outside the enumerators. With no `default` above, a compiler can
    // warn when a new kind is not handled.
    return LocalModelBody::idle;
}

// Truncates so that 100% does not appear early: 0.999 shows as 99%. A progress that is NaN or
// infinite shows as 0%, since converting it to an integer is undefined.
QString downloadPercentText(double progress) {
    const double percent = std::trunc(progress * 100);
    return QString::number(std::isfinite(percent) ? static_cast<long long>(percent) : 0) + "%";
}

// A null `downloader` or `cache` selects the shared instance. The stack is created before the
// first refresh because `render` does nothing without it.
LocalModelSection::LocalModelSection(AppState& appState, ModelDownloader* downloader,
                                     LocalWhisperEngineCache* cache, QWidget* parent)
    : GlassCard(18, 22, parent),
      appState_(appState),
      downloader_(downloader ? *downloader : ModelDownloader::shared()),
      cache_(cache ? *cache : LocalWhisperEngineCache::shared()) {
    auto* content = new QWidget;
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SymbolView("lock.shield", 16, themeCoral()), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(plainLabel("Локальная модель", paneFont(15, QFont::DemiBold), whiteAt(1)));
    titles->addWidget(
        plainLabel("Распознавание полностью на устройстве — аудио никогда не покидает компьютер.",
                   paneFont(10), whiteAt(0.55), true));
    header->addLayout(titles, 1);
    stack_->addLayout(header);
    setContent(content);

    // The disk is read before the first body is built, so an installed model shows at once.
    refreshModelState();
    stateChanged_ = downloader_.state.changed.connect([this](const ModelDownloadState& state) {
        // Completion means a new file on disk. Its presence and size are read again here, or the
        // caption would show the size known before the download.
        if (state.kind == Kind::completed) refreshModelState();
        render();
    });
    // The account changes after this signal: read it on a later turn.
    appChanged_ = appState_.objectWillChange.connect(
        [this] { platform::mainQueue().post(liveness_.guard([this] { render(); })); });
    render();
}

// Ends in `render`, so callers need not draw again themselves. The `error_code` overload does not
// throw: a path that cannot be examined counts as absent.
void LocalModelSection::refreshModelState() {
    std::error_code error;
    modelExists_ = std::filesystem::exists(ModelDownloader::modelFileURL(model), error);
    // May hold no value; the completed body then shows the published size.
    modelSize_ = ModelDownloader::installedSize(model);
    render();
}

void LocalModelSection::startDownload() {
    downloader_.download(model);
}

void LocalModelSection::cancelDownload() {
    downloader_.cancel();
}

// The refresh comes last because it reads the disk and draws: by then the file has been deleted,
// the engine unloaded and a finished download's state reset. With the state still completed,
// `localModelBody` would ignore the missing file.
void LocalModelSection::deleteModel() {
    ModelDownloader::deleteModel(model);
    cache_.unload();
    // A download finished in this run would still say "completed" for a file that is gone.
    if (downloader_.state.get().kind == Kind::completed) downloader_.cancel();
    refreshModelState();
}

void LocalModelSection::showEvent(QShowEvent* event) {
    GlassCard::showEvent(event);
    // The file may have come or gone while the section was hidden, and no signal here reports
    // that.
    refreshModelState();
}

void LocalModelSection::render() {
    if (!stack_) return;
    const auto& state = downloader_.state.get();
    const auto body = localModelBody(appState_.account()->isSignedIn(), state, modelExists_);
    // An unchanged body is kept, so frequent progress signals do not replace the cancel button
    // under the pointer or restart the spinner. Completed and failed are rebuilt each time,
    // because their size and reason are written only when the body is made.
    if (bodyView_ && body == body_ && body != LocalModelBody::completed &&
        body != LocalModelBody::failed) {
        if (body == LocalModelBody::downloading) {
            percent_->setText(downloadPercentText(state.progress));
            // The bar counts in thousandths and rounds, while the text truncates to whole
            // percents: 0.4567 gives 457 on the bar beside "45%".
            bar_->setValue(static_cast<int>(std::lround(state.progress * 1000)));
        }
        return;
    }
    body_ = body;
    if (bodyView_) {
        // Removing a widget from a layout does not destroy it, so the delete is needed too. It
        // also destroys the label and bar that `percent_` and `bar_` point to; `makeBody` clears
        // both right after.
        stack_->removeWidget(bodyView_);
        delete bodyView_;
    }
    bodyView_ = makeBody(body);
    stack_->addWidget(bodyView_);
    // Shown now, not on the layout's next turn, so the new body is what a reader finds.
    if (isVisible()) bodyView_->show();
}

// Returns a view without a parent; adding it to `stack_` hands over ownership. `percent_` and
// `bar_` are set only for the downloading body and are null for the others, so only that body may
// touch them.
QWidget* LocalModelSection::makeBody(LocalModelBody body) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    percent_ = nullptr;
    bar_ = nullptr;
    if (body == LocalModelBody::signedOut) {
        column->addWidget(noticeBox("Войди в аккаунт чтобы получить доступ к локальной модели."));
        return view;
    }
    // The notice goes above whichever body follows and does not replace it: the download and
    // delete controls stay available. Signed-out users have already returned with their own
    // notice.
    if (!installedWhisperLibrary()) {
        column->addWidget(
            noticeBox("В этой сборке нет whisper.cpp — локальная модель не заработает."));
    }
    const auto& state = downloader_.state.get();
    switch (body) {
        // Handled by the early return above; the label keeps the switch complete over the enum.
        case LocalModelBody::signedOut:
            break;
        case LocalModelBody::idle: {
            auto* row = new QHBoxLayout;
            row->addWidget(plainLabel(modelName, paneFont(12), whiteAt(0.85)), 1);
            row->addWidget(plainLabel(sizeText(expectedSize()), paneFont(10), whiteAt(0.5)));
            column->addLayout(row);
            auto* download =
                new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(16, 10, 16, 10));
            download->setObjectName("downloadButton");
            download->setLabel({"Скачать модель", "arrow.down.circle.fill", {}, 8});
            download->setFont(paneFont(12, QFont::DemiBold));
            download->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // The click only starts the download. The body changes when the downloader's state
            // signal reaches `render`.
            connect(download, &QAbstractButton::clicked, this, [this] { startDownload(); });
            column->addWidget(download);
            column->addWidget(
                plainLabel("Скачается с серверов Tessik. Один раз — потом распознавание работает "
                           "оффлайн.",
                           paneFont(9), whiteAt(0.5), true));
            break;
        }
        case LocalModelBody::downloading: {
            auto* row = new QHBoxLayout;
            row->addWidget(
                plainLabel(QString("Скачивается ") + modelName + "…", paneFont(12), whiteAt(0.85)),
                1);
            // The system font's digits share one width: the percentage does not jitter.
            percent_ = plainLabel(downloadPercentText(state.progress), paneFont(10), whiteAt(0.6));
            percent_->setObjectName("percent");
            row->addWidget(percent_);
            column->addLayout(row);
            bar_ = new QProgressBar;
            bar_->setRange(0, 1000);
            bar_->setTextVisible(false);
            bar_->setFixedHeight(6);
            // The section may be built while a download is already under way, so the bar starts at
            // the current progress and not at zero.
            bar_->setValue(static_cast<int>(std::lround(state.progress * 1000)));
            bar_->setStyleSheet(
                QString("QProgressBar { background: %1; border: none;"
                        " border-radius: 3px; } QProgressBar::chunk {"
                        " background: %2; border-radius: 3px; }")
                    .arg(styleSheetColor(whiteAt(0.1)), styleSheetColor(themeCoral())));
            column->addWidget(bar_);
            auto* cancel = new SmallCapsuleButton("Отменить", 0.7, 0.08, false);
            cancel->setObjectName("cancelButton");
            connect(cancel, &QAbstractButton::clicked, this, [this] { cancelDownload(); });
            column->addWidget(cancel, 0, Qt::AlignLeft);
            break;
        }
        case LocalModelBody::verifying: {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // The regular spinner of the window (20 across) at 0.7.
            auto* spinner = new Spinner(14, whiteAt(0.7));
            spinner->setObjectName("verifyingSpinner");
            row->addWidget(spinner);
            row->addWidget(plainLabel("Проверяем целостность файла…", paneFont(12), whiteAt(0.7)),
                           1);
            column->addLayout(row);
            break;
        }
        case LocalModelBody::completed: {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new SymbolView("checkmark.seal.fill", 16, systemGreen()), 0,
                           Qt::AlignVCenter);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(plainLabel(modelName, paneFont(12), whiteAt(0.9)));
            // The size measured on disk is preferred; the published one stands in when there is
            // none.
            auto* size =
                plainLabel("Готово · занимает " + sizeText(modelSize_.value_or(expectedSize())),
                           paneFont(10), whiteAt(0.5));
            size->setObjectName("sizeCaption");
            texts->addWidget(size);
            row->addLayout(texts, 1);
            auto* remove = new SmallCapsuleButton("Удалить", 0.65, 0.06, true);
            remove->setObjectName("deleteButton");
            connect(remove, &QAbstractButton::clicked, this, [this] { deleteModel(); });
            row->addWidget(remove, 0, Qt::AlignVCenter);
            column->addLayout(row);
            break;
        }
        case LocalModelBody::failed: {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // Aligned to the top, the icon stays beside the first line when a long reason wraps.
            row->addWidget(new SymbolView("exclamationmark.triangle.fill", 12, systemOrange()), 0,
                           Qt::AlignTop);
            auto* reason = plainLabel(QString::fromStdString("Ошибка скачивания: " + state.reason),
                                      paneFont(10), whiteAt(0.75), true);
            reason->setObjectName("failureReason");
            row->addWidget(reason, 1);
            column->addLayout(row);
            auto* retry = new CapsuleButton(CapsuleButton::Fill::gradient, QMargins(14, 8, 14, 8));
            retry->setObjectName("retryButton");
            retry->setLabel({"Попробовать снова", "arrow.clockwise", {}, 6});
            retry->setFont(paneFont(10, QFont::DemiBold));
            // A retry makes the same call as a first download; the failed body stays until the
            // downloader reports a new state.
            connect(retry, &QAbstractButton::clicked, this, [this] { startDownload(); });
            column->addWidget(retry, 0, Qt::AlignLeft);
            break;
        }
    }
    return view;
}

}  // namespace drav
