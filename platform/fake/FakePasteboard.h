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
    bool clearContents() override;
    bool setString(std::string_view text) override;
    bool writeItems(const std::vector<Item>& items) override;
    std::int64_t changeCount() const override;
    bool reportsReads() const override { return reportsReads_; }

    // As a clipboard that sees programs read it (Wayland's data-control).
    void setReportsReads(bool reports) { reportsReads_ = reports; }
    // A program pasted what is there now.
    void simulateRead();
    // As a clipboard the system took away: writes fail and change nothing.
    void setGone(bool gone) { gone_ = gone; }

    void simulateUserCopy(std::string_view text);
    void simulateUserCopy(std::vector<OfferedItem> items);
    // What a paste would find: each item's types that deliver data.
    std::vector<Item> contents() const;

private:
    std::vector<OfferedItem> items_;
    std::int64_t changeCount_ = 0;
    bool reportsReads_ = false;
    bool gone_ = false;
};

}  // namespace drav::platform
