#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/WorkQueue.h"
#include "platform/photos/PhotoLibrary.h"
#include "uikit/Image.h"

namespace orbisend {

// The grid's thumbnails: read and drawn at the tile's size off the main thread, newest request
// first (what scrolled into view last is what the user looks at), and kept in a cache of
// bounded size, least recently shown out first. Callbacks run on the main thread. Main thread
// only, apart from its own work queue.
class ThumbnailLoader {
public:
    using Ready = std::function<void(const ui::Image& thumbnail)>;

    // Thumbnails are drawn size points at scale pixels per point, overlay (when not null) on top.
    ThumbnailLoader(ui::Size size, double scale, ui::Image overlay, std::size_t capacityBytes = 48u << 20);
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // The cached picture, now; nothing when it has yet to be made.
    std::optional<ui::Image> cached(const Asset& asset);
    // Makes the picture; ready runs unless the ticket is cancelled first.
    std::uint64_t request(std::shared_ptr<Asset> asset, Ready ready);
    void cancel(std::uint64_t ticket);

    bool isIdle() const { return m_pending.empty() && !m_busy; }
    // Waits for the pictures being made (tests); they arrive on the main loop.
    void waitForWork() { m_work->waitUntilIdle(); }

private:
    struct Pending {
        std::uint64_t ticket;
        std::shared_ptr<Asset> asset;
        Ready ready;
    };
    struct Entry {
        ui::Image image;
        std::list<std::string>::iterator use;
        std::size_t bytes;
    };
    void startNext();
    void store(const std::string& url, const ui::Image& image);

    const ui::Size m_size;
    const double m_scale;
    const ui::Image m_overlay;
    const std::size_t m_capacity;
    std::vector<Pending> m_pending;
    std::uint64_t m_nextTicket = 1;
    bool m_busy = false;
    std::list<std::string> m_uses;
    std::unordered_map<std::string, Entry> m_cache;
    std::size_t m_bytes = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last, so its thread is joined before what its blocks use goes.
    std::unique_ptr<WorkQueue> m_work;
};

} // namespace orbisend
