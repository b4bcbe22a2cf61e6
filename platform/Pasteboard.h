#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Signal.h"

namespace drav::platform {

// The system clipboard: an ordered list of items, each offering its data under several types
// (MIME types here). Main thread only.
class Pasteboard {
public:
    using Item = std::map<std::string, std::string>;  // type -> bytes

    // The type plain text is written under.
    static constexpr std::string_view stringType = "text/plain";
    // The most we take of one type of another program's clipboard; more counts as undeliverable.
    static constexpr std::size_t maxForeignBytes = 64 * 1024 * 1024;

    virtual ~Pasteboard() = default;

    virtual std::size_t itemCount() const = 0;
    // The types an item offers, in its own order.
    virtual std::vector<std::string> types(std::size_t item) const = 0;
    // An item's data for a type; absent when the item lists the type but cannot deliver it.
    virtual std::optional<std::string> data(std::size_t item, std::string_view type) const = 0;

    // Each write is false when the clipboard could not take it (it is gone): nothing changed.
    virtual bool clearContents() = 0;
    // Makes the text the only content: one item with the plain-text type alone.
    virtual bool setString(std::string_view text) = 0;
    // Makes these items, in this order, the content.
    virtual bool writeItems(const std::vector<Item>& items) = 0;
    // Grows with every change of the content, ours or another program's.
    virtual std::int64_t changeCount() const = 0;

    // Whether `read` is emitted: this clipboard sees other programs take what we wrote.
    virtual bool reportsReads() const { return false; }
    // Another program has read in full what our write left on the clipboard; the argument is the
    // changeCount() that write gave.
    Signal<std::int64_t> read;
};

}  // namespace drav::platform
