/*
 * Reads and writes the clipboard, choosing on each read between Qt and a direct X11 reader. The
 * direct path keeps what it learnt in foreign_, which is stamped with changeCount_ and starts
 * afresh once that has moved on, so an answer is fetched once per clipboard change. The X11 names
 * of plain text are listed to callers as text/plain, and data turns that back into a name the
 * owner offers. Writes go through Qt.
 */
#include "platform/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <array>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/x11/X11SelectionReader.h"

namespace drav::platform {
namespace {

constexpr std::string_view textTarget = "text/plain";

// X11 names for plain text, best first.
constexpr std::array<std::string_view, 5> textTargets = {
    "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "COMPOUND_TEXT"};

bool isTextTarget(std::string_view target) {
    return std::find(textTargets.begin(), textTargets.end(), target) != textTargets.end();
}

QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

}  // namespace

QtPasteboard::QtPasteboard(std::shared_ptr<X11SelectionReader> reader)
    : reader_(std::move(reader)) {
    connect(&clipboard(), &QClipboard::dataChanged, this, [this] { ++changeCount_; });
}

QtPasteboard::~QtPasteboard() = default;

bool QtPasteboard::isBookkeepingType(std::string_view type) {
    static constexpr std::array<std::string_view, 5> bookkeeping = {
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "application/x-qt-image"};
    return std::find(bookkeeping.begin(), bookkeeping.end(), type) != bookkeeping.end();
}

bool QtPasteboard::ownsClipboard() const {
    return clipboard().ownsClipboard();
}

bool QtPasteboard::readsThroughQt() const {
    // Asking the X server for our own selection would wait for our own (busy) main thread.
    return !reader_ || !reader_->isAvailable() || ownsClipboard();
}

QtPasteboard::Foreign& QtPasteboard::foreign() const {
    // A new record is stamped -1 and the count starts at 0, so the first call makes a fresh one
    // too.
    if (foreign_.changeCount != changeCount_) {
        foreign_ = Foreign();
        foreign_.changeCount = changeCount_;
    }
    return foreign_;
}

void QtPasteboard::noteSilentOwner() const {
    // Goes through foreign() so that the mark lands on the record of the current change. The 1 s
    // in the text is ownerTimeout: change both together.
    foreign().ownerSilent = true;
    log().error("Pasteboard: the clipboard owner did not answer within 1 s; "
                "its remaining types are skipped");
}

const std::vector<std::string>& QtPasteboard::foreignTargets() const {
    Foreign& state = foreign();
    if (state.targets) return *state.targets;
    // An empty list is stored before asking, so a failed or timed-out reply is remembered and the
    // owner is not asked for its list again until the clipboard changes.
    state.targets.emplace();
    if (state.ownerSilent) return *state.targets;
    const auto reply = reader_->targets(ownerTimeout);
    if (reply.outcome == X11SelectionReader::Outcome::timedOut) noteSilentOwner();
    if (reply.outcome != X11SelectionReader::Outcome::ok) return *state.targets;
    state.targets = reply.targets;
    return *state.targets;
}

// Can wait for the owner up to ownerTimeout, as it lists the types first. A clipboard with only
// bookkeeping types counts as empty.
std::size_t QtPasteboard::itemCount() const { return types(0).empty() ? 0 : 1; }

std::vector<std::string> QtPasteboard::types(std::size_t item) const {
    std::vector<std::string> found;
    if (item != 0) return found;
    auto add = [&found](std::string type) {
        if (isBookkeepingType(type)) return;
        if (std::find(found.begin(), found.end(), type) == found.end())
            found.push_back(std::move(type));
    };
    if (readsThroughQt()) {
        if (const QMimeData* mime = clipboard().mimeData())
            for (const auto& format : mime->formats()) add(format.toStdString());
        return found;
    }
    for (const auto& target : foreignTargets()) {
        // An owner offering UTF8_STRING, STRING, text/html and PIXMAP yields text/plain and
        // text/html: both text names become text/plain, which add keeps once.
        if (isTextTarget(target)) {
            add(std::string(textTarget));
        } else if (target.find('/') != std::string::npos) {
            add(target);  // MIME types only; other atoms (PIXMAP, _VIM_TEXT...) are X11 detail
        }
    }
    return found;
}

std::optional<std::string> QtPasteboard::data(std::size_t item, std::string_view type) const {
    if (item != 0) return std::nullopt;
    if (readsThroughQt()) {
        const QMimeData* mime = clipboard().mimeData();
        const QString format = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
        if (!mime || !mime->hasFormat(format)) return std::nullopt;
        const QByteArray bytes = mime->data(format);
        // The length is passed, so bytes after a zero byte are kept.
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    Foreign& state = foreign();
    // Looked up before ownerSilent, so types read before the owner fell silent are still
    // delivered. A stored nullopt is an answer too: that type could not be had.
    if (const auto cached = state.data.find(type); cached != state.data.end())
        return cached->second;
    if (state.ownerSilent) return std::nullopt;
    std::string target(type);
    if (type == textTarget) {
        const auto& offered = foreignTargets();
        // Our order decides, not the owner's: an offer of STRING, then UTF8_STRING, still gives
        // UTF8_STRING. With none of them offered, text/plain itself is requested.
        for (const auto candidate : textTargets) {
            if (std::find(offered.begin(), offered.end(), candidate) != offered.end()) {
                target = candidate;
                break;
            }
        }
    }
    const auto reply = reader_->convert(target, ownerTimeout);
    if (reply.outcome == X11SelectionReader::Outcome::timedOut) {
        noteSilentOwner();
        return std::nullopt;
    }
    std::optional<std::string> result;
    if (reply.outcome == X11SelectionReader::Outcome::ok) result = reply.data;
    foreign().data.emplace(std::string(type), result);
    return result;
}

bool QtPasteboard::clearContents() {
    clipboard().clear();
    return true;
}

bool QtPasteboard::setString(std::string_view text) {
    return writeItems({Item{{std::string(textTarget), std::string(text)}}});
}

bool QtPasteboard::writeItems(const std::vector<Item>& items) {
    // setMimeData takes ownership of it. Without items it stays empty, which leaves the clipboard
    // with no types.
    auto* mime = new QMimeData();
    if (!items.empty()) {
        for (const auto& [type, bytes] : items.front()) {
            mime->setData(QString::fromStdString(type),
                          QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    }
    clipboard().setMimeData(mime);
    return true;
}

}  // namespace drav::platform
