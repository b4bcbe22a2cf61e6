/*
 * Keeps a local picture of the seat's clipboard and answers reads from it. The compositor's events
 * build that picture: an offer collects its types in `pending_`, and the selection event then
 * turns it into `foreign_` or recognises it as our own write by its marker. Writes go through
 * setSelection, which fills `ours_` and hands the bytes to the sources' thread. At most one of
 * `ours_` and `foreign_` is set, and both kinds of change move the same counter. Foreign bytes are
 * fetched on the first request for a type and cached until the selection changes.
 */
#include "platform/wayland/DataControlPasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/wayland/DataControlSources.h"
#include "platform/wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace drav::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The private type that marks our selections; the write's number follows.
std::string markerPrefix() {
    // The process id keeps a second running instance from taking our writes for its own. In
    // process 4242 the fifth write offers "application/x-drav-selection-4242-5".
    static const std::string prefix =
        "application/x-drav-selection-" + std::to_string(getpid()) + "-";
    return prefix;
}

bool isOurMarker(std::string_view type) {
    return type.starts_with(markerPrefix());
}

}  // namespace

const std::vector<std::string>& DataControlPasteboard::textTypeAliases() {
    static const std::vector<std::string> aliases = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                     "STRING", "TEXT"};
    return aliases;
}

DataControlPasteboard::DataControlPasteboard(std::shared_ptr<WaylandConnection> connection,
                                             MainQueue& queue, OwnWindows ownWindows)
    : connection_(std::move(connection)), ownWindows_(std::move(ownWindows)) {
    // Leaving here keeps `device_` and `sources_` null, so isAvailable answers false and writes
    // are refused.
    if (!connection_->isAvailable() || !connection_->dataControlManager() || !connection_->seat())
        return;
    sources_ = std::make_unique<DataControlSources>(
        connection_, queue, liveness_.guard([this](std::int64_t write) { read.emit(write); }));
    static const zwlr_data_control_device_v1_listener listener = {
        &DataControlPasteboard::onDataOffer, &DataControlPasteboard::onSelection,
        &DataControlPasteboard::onFinished};
    device_ = zwlr_data_control_manager_v1_get_data_device(connection_->dataControlManager(),
                                                           connection_->seat());
    // The listener table is static because libwayland keeps the pointer and makes no copy. It must
    // be attached before the round trip, or the first selection would be missed.
    zwlr_data_control_device_v1_add_listener(device_, &listener, this);
    // The compositor announces the current selection at once.
    connection_->roundtrip();
}

DataControlPasteboard::~DataControlPasteboard() {
    // Offers and sources go before the device. Resetting `sources_` also joins its thread, so no
    // paste is being served once the device is destroyed. The destroy requests are only buffered
    // until the flush.
    dropForeign();
    for (auto& [proxy, offer] : pending_) zwlr_data_control_offer_v1_destroy(proxy);
    sources_.reset();
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    connection_->flush();
}

bool DataControlPasteboard::isAvailable() const {
    return device_ && sources_ && connection_->isAvailable();
}

void DataControlPasteboard::onDataOffer(void* data, zwlr_data_control_device_v1*,
                                        zwlr_data_control_offer_v1* proxy) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    static const zwlr_data_control_offer_v1_listener listener = {
        &DataControlPasteboard::onOfferType};
    // The types arrive in events of their own right after this one, so the entry and its listener
    // must exist before this callback returns.
    self->pending_[proxy].proxy = proxy;
    zwlr_data_control_offer_v1_add_listener(proxy, &listener, self);
}

void DataControlPasteboard::onOfferType(void* data, zwlr_data_control_offer_v1* proxy,
                                        const char* type) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    const auto found = self->pending_.find(proxy);
    if (found != self->pending_.end()) found->second.types.emplace_back(type);
}

// A null proxy means that the clipboard is now empty; that still counts as a change and ends our
// own selection.
void DataControlPasteboard::onSelection(void* data, zwlr_data_control_device_v1*,
                                        zwlr_data_control_offer_v1* proxy) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    Offer offer;
    if (proxy) {
        const auto found = self->pending_.find(proxy);
        if (found != self->pending_.end()) {
            offer = std::move(found->second);
            self->pending_.erase(found);
        }
        offer.proxy = proxy;
        // An announcement of one of our own writes, the latest or an earlier one overtaken by
        // it: nothing changed that we did not count already.
        if (std::any_of(offer.types.begin(), offer.types.end(), isOurMarker)) {
            // setSelection has already counted the write and dropped the foreign offer. With two
            // quick writes counted as 5 and 6, both announcements end here and the count stays 6.
            zwlr_data_control_offer_v1_destroy(proxy);
            return;
        }
    }
    self->dropForeign();
    self->ours_.reset();
    if (proxy) {
        // Our own window copied since the last selection of someone else: this is that copy,
        // come back through the compositor's X11 bridge.
        bool fromOwnWindow = false;
        if (const auto& own = self->ownWindows_; own.pasteboard && own.ownsClipboard) {
            const auto changes = own.pasteboard->changeCount();
            // Owning the clipboard is not enough; its count must have moved too. If 7 was seen
            // last, a selection arriving at 8 is our window's copy, while a further one still at 8
            // is treated as another program's. The count is remembered in either case.
            fromOwnWindow = own.ownsClipboard() && changes != self->ownWindowsChangesSeen_;
            self->ownWindowsChangesSeen_ = changes;
        }
        self->foreign_ = Foreign{proxy, std::move(offer.types), fromOwnWindow, false, {}};
    }
    ++self->changeCount_;
}

void DataControlPasteboard::onFinished(void* data, zwlr_data_control_device_v1*) {
    auto* self = static_cast<DataControlPasteboard*>(data);
    log().error("Pasteboard: the compositor withdrew the clipboard device");
    self->dropForeign();
    zwlr_data_control_device_v1_destroy(self->device_);
    // A null device makes isAvailable false from here on: later writes fail and foreign data can't
    // be fetched.
    self->device_ = nullptr;
}

void DataControlPasteboard::dropForeign() {
    if (foreign_ && foreign_->proxy) zwlr_data_control_offer_v1_destroy(foreign_->proxy);
    foreign_.reset();
}

bool DataControlPasteboard::readsOwnWindows() const {
    // Ownership is asked again at each read, since the window may have lost the clipboard after
    // the announcement. The function needs no null check: `fromOwnWindow` is set only where it was
    // present.
    return foreign_ && foreign_->fromOwnWindow && ownWindows_.ownsClipboard();
}

std::size_t DataControlPasteboard::itemCount() const {
    // An empty item in `ours_` is a cleared clipboard that we own, which differs from `ours_`
    // being unset.
    if (ours_) return ours_->empty() ? 0 : 1;
    return foreign_ ? 1 : 0;
}

std::vector<std::string> DataControlPasteboard::types(std::size_t item) const {
    std::vector<std::string> result;
    if (item != 0) return result;
    if (ours_) {
        // Lists what the caller wrote; the text aliases and the marker are added only to the
        // payload that other programs see.
        for (const auto& [type, bytes] : *ours_) result.push_back(type);
    } else if (readsOwnWindows()) {
        return ownWindows_.pasteboard->types(0);
    } else if (foreign_) {
        for (const auto& type : foreign_->types)
            if (!isOurMarker(type)) result.push_back(type);
    }
    return result;
}

std::optional<std::string> DataControlPasteboard::data(std::size_t item,
                                                       std::string_view type) const {
    if (item != 0) return std::nullopt;
    if (ours_) {
        const auto found = ours_->find(std::string(type));
        if (found == ours_->end()) return std::nullopt;
        return found->second;
    }
    // Asked through the compositor, our own copy would wait for this very thread.
    if (readsOwnWindows()) return ownWindows_.pasteboard->data(0, type);
    if (!foreign_ ||
        std::find(foreign_->types.begin(), foreign_->types.end(), type) == foreign_->types.end())
        return std::nullopt;
    const auto cached = foreign_->data.find(type);
    // A failed read is cached as nullopt too, so a type that timed out or was too large is not
    // requested again for this selection.
    if (cached != foreign_->data.end()) return cached->second;
    auto bytes = readForeign(type);
    foreign_->data.emplace(std::string(type), bytes);
    return bytes;
}

DataControlPasteboard::PipeRead DataControlPasteboard::readPipe(int fd,
                                                                SteadyClock::time_point deadline,
                                                                std::size_t maxBytes) {
    PipeRead result;
    for (;;) {
        // Measured against one fixed deadline, so an owner that trickles bytes can't extend its
        // time. Rounding up matters at the end: 0.4 ms left becomes a wait of 1 ms, where rounding
        // down would give up early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd p{fd, POLLIN, 0};
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            result.outcome = PipeOutcome::timedOut;
            break;
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Checked before appending, so the result stays within the limit. With a limit of 10 and 8
        // bytes held, 2 more are accepted and 3 more end the read as tooLarge.
        if (result.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.outcome = PipeOutcome::tooLarge;
            break;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // Partial data is discarded, so a caller can't mistake a cut-off text for the whole.
    if (result.outcome != PipeOutcome::complete) result.bytes.clear();
    return result;
}

std::optional<std::string> DataControlPasteboard::readForeign(std::string_view type) const {
    // One silent type condemns the rest: without the flag, an owner that ignores five types would
    // block the caller for five seconds instead of one.
    if (foreign_->ownerSilent || !isAvailable()) return std::nullopt;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(foreign_->proxy, std::string(type).c_str(), fds[1]);
    // libwayland has duplicated the descriptor for sending. Our write end must be closed before
    // reading, since the pipe reports its end only when no write end is left open. The flush then
    // gets the request out before we wait for the answer.
    close(fds[1]);
    connection_->flush();
    auto piped = readPipe(fds[0], SteadyClock::now() + ownerTimeout, maxForeignBytes);
    switch (piped.outcome) {
        case PipeOutcome::complete:
            return std::move(piped.bytes);
        case PipeOutcome::timedOut:
            foreign_->ownerSilent = true;
            log().error("Pasteboard: the clipboard's owner did not hand over its data in time");
            return std::nullopt;
        case PipeOutcome::tooLarge:
            log().error("Pasteboard: the clipboard holds more than we take (64 MiB); left out");
            return std::nullopt;
    }
    return std::nullopt;
}

bool DataControlPasteboard::clearContents() {
    // An empty item still creates a source, which offers the marker alone.
    return setSelection({});
}

bool DataControlPasteboard::setString(std::string_view text) {
    return setSelection({{std::string(stringType), std::string(text)}});
}

bool DataControlPasteboard::writeItems(const std::vector<Item>& items) {
    // Items after the first are dropped, and an empty list clears the clipboard.
    return setSelection(items.empty() ? Item{} : items.front());
}

bool DataControlPasteboard::setSelection(const Item& item) {
    if (!isAvailable()) {
        log().error("Pasteboard: the compositor took the clipboard away; nothing was set");
        return false;
    }
    DataControlSources::Payload payload;
    // The bytes are copied into shared, constant strings, so the sources' thread can go on sending
    // them after `ours_` has been replaced.
    for (const auto& [type, bytes] : item)
        payload[type] = std::make_shared<const std::string>(bytes);
    // The aliases share the text's buffer, and try_emplace leaves alone a type that the caller
    // supplied itself.
    if (const auto text = payload.find(std::string(stringType)); text != payload.end())
        for (const auto& alias : textTypeAliases()) payload.try_emplace(alias, text->second);
    // Null bytes mean that the marker is offered but not delivered. Its number counts our writes
    // alone, unlike `changeCount_`: after three foreign selections our first write is marked 1 but
    // counted as 4, and 4 is what `read` reports.
    payload.emplace(markerPrefix() + std::to_string(++writes_), nullptr);
    // Counted before the compositor answers, so a caller that asks for changeCount right after
    // writing gets the number of its own write.
    ++changeCount_;
    ours_ = item;
    dropForeign();
    // The previous source stays until the compositor cancels it: destroying the selection's
    // source first would clear the selection, which reads as someone else's change.
    zwlr_data_control_device_v1_set_selection(device_,
                                              sources_->create(changeCount_, std::move(payload)));
    return connection_->flush();
}

}  // namespace drav::platform
