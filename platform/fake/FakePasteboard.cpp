/*
 * Holds the clipboard as a list of items, each an ordered list of types with optional data. Every
 * successful write and every simulated copy replaces or empties that list and raises changeCount_
 * by one, which is how a change of content can be noticed. Reading leaves the count alone.
 */
#include "platform/fake/FakePasteboard.h"

namespace drav::platform {

std::size_t FakePasteboard::itemCount() const {
    return items_.size();
}

std::vector<std::string> FakePasteboard::types(std::size_t item) const {
    std::vector<std::string> types;
    if (item >= items_.size()) return types;
    for (const auto& [type, data] : items_[item]) types.push_back(type);
    return types;
}

// No value can mean three things: the index is past the end, the type is not offered, or it is
// offered without data. types() tells the last two apart.
std::optional<std::string> FakePasteboard::data(std::size_t item, std::string_view type) const {
    if (item >= items_.size()) return std::nullopt;
    for (const auto& [offered, data] : items_[item])
        if (offered == type) return data;
    return std::nullopt;
}

bool FakePasteboard::clearContents() {
    if (gone_) return false;
    items_.clear();
    // Counts even if the clipboard was already empty, so clearContents() followed by setString()
    // raises the count by 2.
    ++changeCount_;
    return true;
}

bool FakePasteboard::setString(std::string_view text) {
    if (gone_) return false;
    items_ = {{{std::string(stringType), std::string(text)}}};
    ++changeCount_;
    return true;
}

bool FakePasteboard::writeItems(const std::vector<Item>& items) {
    if (gone_) return false;
    items_.clear();
    for (const auto& item : items) items_.emplace_back(item.begin(), item.end());
    ++changeCount_;
    return true;
}

std::int64_t FakePasteboard::changeCount() const {
    return changeCount_;
}

void FakePasteboard::simulateUserCopy(std::string_view text) {
    simulateUserCopy({{{std::string(stringType), std::string(text)}}});
}

// Does not look at gone_: that flag only stops the writes made through the interface.
void FakePasteboard::simulateUserCopy(std::vector<OfferedItem> items) {
    items_ = std::move(items);
    ++changeCount_;
}

void FakePasteboard::simulateRead() {
    read.emit(changeCount_);
}

std::vector<Pasteboard::Item> FakePasteboard::contents() const {
    std::vector<Item> contents;
    for (const auto& offered : items_) {
        Item item;
        for (const auto& [type, data] : offered)
            if (data) item.emplace(type, *data);
        contents.push_back(std::move(item));
    }
    return contents;
}

}  // namespace drav::platform
