#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav::platform {

// The system clipboard: an ordered list of items, each offering its data under several types
// (MIME types here). Main thread only.
class Pasteboard {
public:
    using Item = std::map<std::string, std::string>;  // type -> bytes

    // The type plain text is written under.
    static constexpr std::string_view stringType = "text/plain";

    virtual ~Pasteboard() = default;

    virtual std::size_t itemCount() const = 0;
    // The types an item offers, in its own order.
    virtual std::vector<std::string> types(std::size_t item) const = 0;
    // An item's data for a type; absent when the item lists the type but cannot deliver it.
    virtual std::optional<std::string> data(std::size_t item, std::string_view type) const = 0;

    virtual void clearContents() = 0;
    // Makes the text the only content: one item with the plain-text type alone.
    virtual void setString(std::string_view text) = 0;
    // Makes these items, in this order, the content.
    virtual void writeItems(const std::vector<Item>& items) = 0;
    // Grows with every change of the content, ours or another program's.
    virtual std::int64_t changeCount() const = 0;
};

}  // namespace drav::platform
