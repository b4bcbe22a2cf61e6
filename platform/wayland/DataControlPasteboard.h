#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "platform/Pasteboard.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace drav::platform {

class DataControlSources;
class MainQueue;
class WaylandConnection;

// The clipboard as the compositor's seat holds it, through the data-control protocol (wlroots
// compositors, KWin): native Wayland programs paste what we set without our having a focused
// window, and we read what they copied. The compositor's own X11 bridge carries the selection to
// and from X11 programs. One item, as on X11.
//
// Each selection we set also offers a private type naming that write, so when the compositor
// announces a selection we can tell our own from another program's: changeCount grows once per
// write of ours (at once) and once per selection of someone else (when the compositor tells us).
// Our selections are served by DataControlSources, off the main thread; `read` reports each
// program that took one in full. Another program's data is read through a pipe with a budget: an
// owner that does not answer within 1 s is given up on, and the types not read yet count as
// undeliverable until the selection changes. A copy made in one of our own windows comes back
// through the bridge as another program's: it is read from our windows' own clipboard, since the
// bridge would ask our busy main thread for it.
class DataControlPasteboard : public Pasteboard {
public:
    static constexpr std::chrono::milliseconds ownerTimeout{1000};
    // Types we add for plain text, as X11 and Wayland programs ask for it.
    static const std::vector<std::string>& textTypeAliases();

    // The clipboard of our own windows (X11, on XWayland), and whether one of them owns it.
    struct OwnWindows {
        std::shared_ptr<Pasteboard> pasteboard;
        std::function<bool()> ownsClipboard;
    };

    // Reads a pipe to its end, giving up at the deadline or past maxBytes; closes it.
    enum class PipeOutcome { complete, timedOut, tooLarge };
    struct PipeRead {
        PipeOutcome outcome = PipeOutcome::complete;
        std::string bytes;  // complete: all of them
    };
    static PipeRead readPipe(int fd, std::chrono::steady_clock::time_point deadline,
                             std::size_t maxBytes);

    DataControlPasteboard(std::shared_ptr<WaylandConnection> connection, MainQueue& queue,
                          OwnWindows ownWindows = {});
    ~DataControlPasteboard() override;
    DataControlPasteboard(const DataControlPasteboard&) = delete;
    DataControlPasteboard& operator=(const DataControlPasteboard&) = delete;

    // The compositor offers data-control and gave us a device on the seat.
    bool isAvailable() const;

    std::size_t itemCount() const override;
    std::vector<std::string> types(std::size_t item) const override;
    std::optional<std::string> data(std::size_t item, std::string_view type) const override;
    bool clearContents() override;
    bool setString(std::string_view text) override;
    bool writeItems(const std::vector<Item>& items) override;
    std::int64_t changeCount() const override { return changeCount_; }
    bool reportsReads() const override { return true; }

private:
    struct Offer {
        zwlr_data_control_offer_v1* proxy = nullptr;
        std::vector<std::string> types;
    };
    // Another program's selection and what we learnt of it.
    struct Foreign {
        zwlr_data_control_offer_v1* proxy = nullptr;
        std::vector<std::string> types;
        bool fromOwnWindow = false;
        bool ownerSilent = false;
        std::map<std::string, std::optional<std::string>, std::less<>> data;
    };

    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*);
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*);
    static void onFinished(void* data, zwlr_data_control_device_v1*);
    static void onOfferType(void* data, zwlr_data_control_offer_v1*, const char* type);

    bool setSelection(const Item& item);
    void dropForeign();
    bool readsOwnWindows() const;
    std::optional<std::string> readForeign(std::string_view type) const;

    std::shared_ptr<WaylandConnection> connection_;
    OwnWindows ownWindows_;
    // Our windows' clipboard's changeCount when the last selection of someone else came.
    std::int64_t ownWindowsChangesSeen_ = -1;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::unique_ptr<DataControlSources> sources_;
    // Offers announced but not yet made the selection.
    std::map<zwlr_data_control_offer_v1*, Offer> pending_;
    mutable std::optional<Foreign> foreign_;
    // Our current selection's item; none once another took over.
    std::optional<Item> ours_;
    std::uint64_t writes_ = 0;
    std::int64_t changeCount_ = 0;
    Liveness liveness_;
};

}  // namespace drav::platform
