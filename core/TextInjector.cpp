/*
 * Lends the pasteboard to a finished text: the current items are copied, the text replaces them, a
 * paste keystroke goes out, and the items return once the target has had time to read. Everything
 * up to the keystroke runs inside inject, where a failure goes straight to onDone. After that a
 * shared Wait record carries the state between two timers, the read signal and the cancel
 * callback. Whichever of them ends the wait first goes through finish, which compares the change
 * count before it puts anything back.
 */
#include "core/TextInjector.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/AccessibilityTrust.h"
#include "platform/KeyEventPoster.h"
#include "platform/Platform.h"

namespace drav {

using platform::KeyEventPoster;
using platform::Result;

std::string TextInjectorError::description() const {
    switch (kind) {
        case Kind::accessibilityNotGranted:
            return "Нет разрешения Accessibility. Открой Настройки → Разрешения → Accessibility.";
        case Kind::eventSourceFailed:
            return "Не удалось нажать Ctrl+V.";
    }
    // Reached only with a value outside the enum.
    return {};
}

void TextInjector::inject(std::string text, Completion onDone, platform::CancelToken cancel) {
    auto& trust = platform::accessibilityTrust();
    if (!trust.isProcessTrusted()) {
        // Only the prompt matters here; we fail either way and the caller falls back.
        trust.isProcessTrustedWithPrompt();
        onDone(Result<void>::failure(std::make_exception_ptr(
            TextInjectorError(TextInjectorError::Kind::accessibilityNotGranted))));
        return;
    }

    auto& pasteboard = platform::pasteboard();
    // Must come before clearContents, after which there would be nothing left to copy.
    Snapshot snapshot = snapshotPasteboard(pasteboard);
    pasteboard.clearContents();
    if (!pasteboard.setString(text)) {
        // A keystroke now would paste whatever the clipboard still holds.
        platform::log().error("TextInjector: the pasteboard did not take the text");
        onDone(Result<void>::failure(std::make_exception_ptr(
            TextInjectorError(TextInjectorError::Kind::eventSourceFailed))));
        return;
    }
    // Read after our own write, so a later difference means that somebody else has written since.
    const std::int64_t ourChangeCount = pasteboard.changeCount();

    try {
        postPaste();
    } catch (...) {
        onDone(Result<void>::failure(std::current_exception()));
        return;
    }

    // The callbacks outlive this call, so each holds a shared_ptr to this record; finish cancels
    // the timers and drops the registrations that carry them.
    struct Wait {
        Snapshot snapshot;
        std::int64_t ourChangeCount = 0;
        bool deliveryConfirmed = true;
        bool read = false;
        bool quarterPassed = false;
        Completion onDone;
        platform::Timer quarter;
        platform::Timer limit;
        platform::Connection reads;
        platform::CancelRegistration cancelled;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->snapshot = std::move(snapshot);
    wait->ourChangeCount = ourChangeCount;
    wait->deliveryConfirmed = platform::keyEventPoster().confirmsDelivery();
    wait->onDone = std::move(onDone);

    enum class End { read, waited, cancelled };
    auto finish = [](const std::shared_ptr<Wait>& wait, End end) {
        // A cancellation may already be queued when a timer or a read ends the wait. The first
        // ending wins, which keeps onDone to a single call.
        if (wait->finished) return;
        wait->finished = true;
        wait->quarter.cancel();
        wait->limit.cancel();
        wait->reads.disconnect();
        wait->cancelled = {};
        auto& pasteboard = platform::pasteboard();
        // Whatever the user copied while the target was pasting is newer than the snapshot and
        // wins; only our own text gets replaced.
        if (pasteboard.changeCount() != wait->ourChangeCount) {
            platform::log().info(
                "TextInjector: the pasteboard changed during the paste; keeping the new contents");
        } else if (!wait->read && !wait->deliveryConfirmed) {
            platform::log().info(
                "TextInjector: nothing confirmed the paste; the text stays on the pasteboard");
        } else {
            // Cancelled or not, the paste has been posted: the user's items come back either way.
            restorePasteboard(pasteboard, wait->snapshot);
        }
        wait->onDone(end == End::cancelled
                         ? Result<void>::failure(std::make_exception_ptr(CancelledError()))
                         : Result<void>::success());
    };
    platform::MainQueue& queue = platform::mainQueue();
    const bool reportsReads = pasteboard.reportsReads();
    if (reportsReads) {
        const auto posted = platform::clock().monotonicNow();
        wait->reads = pasteboard.read.connect([wait, finish, posted](std::int64_t write) {
            // A read of some other write says nothing about our text, and after the first read of
            // ours later ones change nothing.
            if (write != wait->ourChangeCount || wait->read) return;
            const auto took = std::chrono::round<std::chrono::milliseconds>(
                platform::clock().monotonicNow() - posted);
            platform::log().info("TextInjector: the target read the text " +
                                 std::to_string(took.count()) + " ms after the keystroke");
            wait->read = true;
            // A read after 100 ms only sets the flag, and the quarter timer ends the wait at 250
            // ms; a read after 600 ms ends it at once.
            if (wait->quarterPassed) finish(wait, End::read);
        });
    }
    // Never sooner than a quarter of a second: a clipboard manager may read at once, before the
    // target does, and nothing tells the two apart.
    wait->quarter = queue.after(
        std::chrono::duration<double>(pasteWaitSeconds), [wait, finish, reportsReads, &queue] {
            wait->quarterPassed = true;
            // A pasteboard that reports no reads gives no reason to wait longer than the quarter.
            if (wait->read || !reportsReads) {
                finish(wait, wait->read ? End::read : End::waited);
                return;
            }
            // The rest of the watch: 2.0 - 0.25 = 1.75 s from here, so it ends about 2 s after the
            // keystroke.
            wait->limit =
                queue.after(std::chrono::duration<double>(readWaitSeconds - pasteWaitSeconds),
                            [wait, finish] { finish(wait, End::waited); });
        });
    // Posting puts finish on the main queue whatever thread cancels, and keeps it from running
    // inside this very assignment.
    wait->cancelled = cancel.onCancel(
        [wait, finish, &queue] { queue.post([wait, finish] { finish(wait, End::cancelled); }); });
}

TextInjector::Snapshot TextInjector::snapshotPasteboard(const platform::Pasteboard& pasteboard) {
    Snapshot snapshot;
    const std::size_t count = pasteboard.itemCount();
    for (std::size_t index = 0; index < count; ++index) {
        platform::Pasteboard::Item item;
        // A type that yields no data is left out, but its item is still added, so the number and
        // order of items stay the same.
        for (const auto& type : pasteboard.types(index))
            if (auto data = pasteboard.data(index, type)) item.emplace(type, std::move(*data));
        snapshot.push_back(std::move(item));
    }
    return snapshot;
}

void TextInjector::postPaste() {
    // Press and release both carry the modifier flag; no separate event is posted for the modifier
    // key.
    const std::vector<KeyEventPoster::KeyEvent> events = {
        {KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag},
        {KeyEventPoster::keyCodeV, false, KeyEventPoster::commandFlag},
    };
    if (!platform::keyEventPoster().post(events))
        throw TextInjectorError(TextInjectorError::Kind::eventSourceFailed);
}

void TextInjector::restorePasteboard(platform::Pasteboard& pasteboard, const Snapshot& snapshot) {
    if (snapshot.empty()) return;  // nothing was there: our text stays
    pasteboard.clearContents();
    pasteboard.writeItems(snapshot);
}

}  // namespace drav
