#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace drav::platform {

class WaylandConnection;

// The clipboard as the compositor's seat holds it, through the data-control protocol (wlroots
// compositors, KWin): native Wayland programs paste what we set without our having a focused
// window, and we read what they copied. The compositor's own X11 bridge carries the selection to
// and from X11 programs. One item, as on X11.
//
// Each selection we set also offers a private type naming that write, so when the compositor
// announces a selection we can tell our own from another program's: changeCount grows once per
// write of ours (at once) and once per selection of someone else (when the compositor tells us).
// Another program's data is read through a pipe with a budget: an owner that does not answer
// within 1 s is given up on, and the types not read yet count as undeliverable until the
// selection changes.
class DataControlPasteboard : public Pasteboard {
public:
    static constexpr std::chrono::milliseconds ownerTimeout{1000};
    // Types we add for plain text, as X11 and Wayland programs ask for it.
    static const std::vector<std::string>& textTypeAliases();

    explicit DataControlPasteboard(std::shared_ptr<WaylandConnection> connection);
    ~DataControlPasteboard() override;
    DataControlPasteboard(const DataControlPasteboard&) = delete;
    DataControlPasteboard& operator=(const DataControlPasteboard&) = delete;

    // The compositor offers data-control and gave us a device on the seat.
    bool isAvailable() const;

    std::size_t itemCount() const override;
    std::vector<std::string> types(std::size_t item) const override;
    std::optional<std::string> data(std::size_t item, std::string_view type) const override;
    void clearContents() override;
    void setString(std::string_view text) override;
    void writeItems(const std::vector<Item>& items) override;
    std::int64_t changeCount() const override { return changeCount_; }

private:
    struct Offer {
        zwlr_data_control_offer_v1* proxy = nullptr;
        std::vector<std::string> types;
    };
    // Another program's selection and what we learnt of it.
    struct Foreign {
        zwlr_data_control_offer_v1* proxy = nullptr;
        std::vector<std::string> types;
        bool ownerSilent = false;
        std::map<std::string, std::optional<std::string>, std::less<>> data;
    };

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*);
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*);
    static void onFinished(void* data, zwlr_data_control_device_v1*);
    static void onOfferType(void* data, zwlr_data_control_offer_v1*, const char* type);
    static void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int fd);
    static void onCancelled(void* data, zwlr_data_control_source_v1*);

    void setSelection(const Item& item);
    void dropForeign();
    std::optional<std::string> readForeign(std::string_view type) const;

    std::shared_ptr<WaylandConnection> connection_;
    zwlr_data_control_device_v1* device_ = nullptr;
    // Offers announced but not yet made the selection.
    std::map<zwlr_data_control_offer_v1*, Offer> pending_;
    mutable std::optional<Foreign> foreign_;
    // Our current selection: the item and the source serving it; none once another took over.
    zwlr_data_control_source_v1* source_ = nullptr;
    // Every source not yet cancelled, ours_ current one among them.
    std::set<zwlr_data_control_source_v1*> sources_;
    std::optional<Item> ours_;
    std::uint64_t writes_ = 0;
    std::int64_t changeCount_ = 0;
};

}  // namespace drav::platform
