#include "core/TextInjector.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/AccessibilityTrust.h"
#include "platform/KeyEventPoster.h"
#include "base/Log.h"
#include "base/MainQueue.h"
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
    Snapshot snapshot = snapshotPasteboard(pasteboard);
    pasteboard.clearContents();
    pasteboard.setString(text);
    const std::int64_t ourChangeCount = pasteboard.changeCount();

    try {
        postPaste();
    } catch (...) {
        onDone(Result<void>::failure(std::current_exception()));
        return;
    }

    struct Wait {
        Snapshot snapshot;
        std::int64_t ourChangeCount = 0;
        Completion onDone;
        platform::Timer timer;
        platform::CancelRegistration cancelled;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    wait->snapshot = std::move(snapshot);
    wait->ourChangeCount = ourChangeCount;
    wait->onDone = std::move(onDone);

    // Cancelled or not, the paste has been posted: the user's items come back either way.
    auto finish = [](const std::shared_ptr<Wait>& wait, bool cancelled) {
        if (wait->finished) return;
        wait->finished = true;
        wait->timer.cancel();
        wait->cancelled = {};
        auto& pasteboard = platform::pasteboard();
        // Whatever the user copied while the target was pasting is newer than the snapshot and
        // wins; only our own text gets replaced.
        if (pasteboard.changeCount() == wait->ourChangeCount) {
            restorePasteboard(pasteboard, wait->snapshot);
        } else {
            platform::log().info(
                "TextInjector: the pasteboard changed during the paste; keeping the new contents");
        }
        wait->onDone(cancelled ? Result<void>::failure(std::make_exception_ptr(CancelledError()))
                               : Result<void>::success());
    };
    platform::MainQueue& queue = platform::mainQueue();
    wait->timer = queue.after(std::chrono::duration<double>(pasteWaitSeconds),
                              [wait, finish] { finish(wait, false); });
    wait->cancelled = cancel.onCancel(
        [wait, finish, &queue] { queue.post([wait, finish] { finish(wait, true); }); });
}

TextInjector::Snapshot TextInjector::snapshotPasteboard(const platform::Pasteboard& pasteboard) {
    Snapshot snapshot;
    const std::size_t count = pasteboard.itemCount();
    for (std::size_t index = 0; index < count; ++index) {
        platform::Pasteboard::Item item;
        for (const auto& type : pasteboard.types(index))
            if (auto data = pasteboard.data(index, type)) item.emplace(type, std::move(*data));
        snapshot.push_back(std::move(item));
    }
    return snapshot;
}

void TextInjector::postPaste() {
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
