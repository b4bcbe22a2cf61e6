#pragma once

#include <utility>

#include "platform/Pasteboard.h"

namespace drav::platform {

// An in-memory clipboard. Besides the interface, tests play the user or another program with
// simulateUserCopy, including items that list a type without delivering data.
class FakePasteboard : public Pasteboard {
public:
    // One offered item: its types in order, each with data or none.
    using OfferedItem = std::vector<std::pair<std::string, std::optional<std::string>>>;

    std::size_t itemCount() const override;
    std::vector<std::string> types(std::size_t item) const override;
    std::optional<std::string> data(std::size_t item, std::string_view type) const override;
    void clearContents() override;
    void setString(std::string_view text) override;
    void writeItems(const std::vector<Item>& items) override;
    std::int64_t changeCount() const override;

    void simulateUserCopy(std::string_view text);
    void simulateUserCopy(std::vector<OfferedItem> items);
    // What a paste would find: each item's types that deliver data.
    std::vector<Item> contents() const;

private:
    std::vector<OfferedItem> items_;
    std::int64_t changeCount_ = 0;
};

}  // namespace drav::platform
