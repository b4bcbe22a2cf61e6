#pragma once

#include <QObject>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "platform/Pasteboard.h"

namespace drav::platform {

class X11SelectionReader;

// The clipboard through Qt. X11 has one owner with one item, so there is at most one item and
// writeItems keeps the first. Types are the owner's formats less the X11 bookkeeping targets.
// changeCount counts Qt's dataChanged, which also fires (once, at once) for our own writes.
//
// Another program's clipboard is read through `reader` with a budget: an owner that does not
// answer within 1 s is given up on, the types not read yet count as undeliverable until the
// clipboard changes, and the caller goes on with what it has (Qt would wait 5 s per type on
// the main thread). Without a reader (offscreen) everything goes through Qt.
class QtPasteboard : public QObject, public Pasteboard {
public:
    static constexpr std::chrono::milliseconds ownerTimeout{1000};

    explicit QtPasteboard(std::shared_ptr<X11SelectionReader> reader = nullptr);
    ~QtPasteboard() override;

    std::size_t itemCount() const override;
    std::vector<std::string> types(std::size_t item) const override;
    std::optional<std::string> data(std::size_t item, std::string_view type) const override;
    bool clearContents() override;
    bool setString(std::string_view text) override;
    bool writeItems(const std::vector<Item>& items) override;
    std::int64_t changeCount() const override { return changeCount_; }

    // One of our own windows copied last: the X11 clipboard is ours.
    bool ownsClipboard() const;

    // Whether a type is X11 bookkeeping rather than content.
    static bool isBookkeepingType(std::string_view type);

private:
    // What we learnt of another program's clipboard since it last changed.
    struct Foreign {
        std::int64_t changeCount = -1;
        bool ownerSilent = false;
        std::optional<std::vector<std::string>> targets;
        std::map<std::string, std::optional<std::string>, std::less<>> data;
    };

    bool readsThroughQt() const;
    Foreign& foreign() const;
    const std::vector<std::string>& foreignTargets() const;
    void noteSilentOwner() const;

    std::shared_ptr<X11SelectionReader> reader_;
    std::int64_t changeCount_ = 0;
    mutable Foreign foreign_;
};

}  // namespace drav::platform
