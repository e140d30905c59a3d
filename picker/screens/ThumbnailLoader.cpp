/*
 * Makes grid thumbnails in batches on a private work queue and hands them back on the main loop.
 * Requests wait in m_pending; startNext sends one batch at a time, guarded by m_busy. When a batch
 * returns, its pictures go into a byte-bounded cache, every waiting request whose picture is now
 * cached is answered, and the next batch starts. A weak handle on m_alive keeps a reply that lands
 * after destruction from touching the object.
 */
#include "picker/screens/ThumbnailLoader.h"

#include <algorithm>

#include "foundation/RunLoop.h"

namespace orbisend {

namespace {

// Pictures made per trip to the work queue: enough to fill a row of a tablet's grid at once.
constexpr std::size_t batchSize = 12;

} // namespace

ThumbnailLoader::ThumbnailLoader(ui::Size size, double scale, ui::Image overlay, std::size_t capacityBytes)
    : m_size(size)
    , m_scale(scale)
    , m_overlay(std::move(overlay))
    , m_capacity(capacityBytes)
    , m_work(std::make_unique<WorkQueue>("picker.thumbnails"))
{ }

ThumbnailLoader::~ThumbnailLoader()
{
    *m_alive = false;
    // Joins the worker before any member goes, so no batch still runs against this object.
    m_work.reset();
}

std::optional<ui::Image> ThumbnailLoader::cached(const Asset& asset)
{
    const auto found = m_cache.find(asset.url());
    if (found == m_cache.end())
        return std::nullopt;
    // Moving the key to the back of m_uses marks it most recently used; eviction takes from the
    // front.
    m_uses.splice(m_uses.end(), m_uses, found->second.use);
    return found->second.image;
}

std::uint64_t ThumbnailLoader::request(std::shared_ptr<Asset> asset, Ready ready)
{
    // Tickets count up from 1 and are never reused.
    const std::uint64_t ticket = m_nextTicket++;
    m_pending.push_back({ticket, std::move(asset), std::move(ready)});
    // Even an asset already cached is answered later from the main loop, never inside request.
    startNext();
    return ticket;
}

void ThumbnailLoader::cancel(std::uint64_t ticket)
{
    // Only waiting requests are cancelled: a picture already in flight still enters the cache, and
    // an unknown ticket changes nothing.
    std::erase_if(m_pending, [ticket](const Pending& pending) { return pending.ticket == ticket; });
}

void ThumbnailLoader::startNext()
{
    if (m_busy || m_pending.empty())
        return;
    // The newest requests, each picture once.
    std::vector<std::shared_ptr<Asset>> batch;
    for (auto pending = m_pending.rbegin(); pending != m_pending.rend() && batch.size() < batchSize; ++pending) {
        const std::string& url = pending->asset->url();
        const bool listed
            = std::any_of(batch.begin(), batch.end(), [&](const auto& asset) { return asset->url() == url; });
        if (!listed && m_cache.find(url) == m_cache.end())
            batch.push_back(pending->asset);
    }
    m_busy = true;
    const std::weak_ptr<bool> alive = m_alive;
    m_work->async([this, alive, batch = std::move(batch), size = m_size, scale = m_scale, overlay = m_overlay] {
        std::vector<std::pair<std::string, ui::Image>> made;
        made.reserve(batch.size());
        for (const std::shared_ptr<Asset>& asset : batch) {
            const ui::Image picture = ui::Image::fromPicture(asset->thumbnail());
            made.emplace_back(asset->url(), picture.isNull() ? ui::Image() : picture.composed(overlay, size, scale));
        }
        RunLoop::main().post([this, alive, made = std::move(made)] {
            if (alive.expired())
                return;
            m_busy = false;
            for (const auto& [url, image] : made)
                store(url, image);
            // Everyone waiting for a picture now cached hears of it, in the order they asked.
            std::vector<Pending> answered;
            std::erase_if(m_pending, [&](Pending& pending) {
                if (m_cache.find(pending.asset->url()) == m_cache.end())
                    return false;
                answered.push_back(std::move(pending));
                return true;
            });
            for (Pending& pending : answered)
                if (std::optional<ui::Image> image = cached(*pending.asset))
                    pending.ready(*image);
            startNext();
        });
    });
}

void ThumbnailLoader::store(const std::string& url, const ui::Image& image)
{
    if (m_cache.find(url) != m_cache.end())
        return;
    // A picture that could not be made is remembered too (empty), so it is not tried again.
    const std::size_t bytes = image.isNull() ? 64 : image.byteCount();
    m_uses.push_back(url);
    m_cache.emplace(url, Entry {image, std::prev(m_uses.end()), bytes});
    m_bytes += bytes;
    // Evicts oldest first but never the last entry, so a picture larger than the whole capacity is
    // still kept on its own.
    while (m_bytes > m_capacity && m_uses.size() > 1) {
        const auto oldest = m_cache.find(m_uses.front());
        m_bytes -= oldest->second.bytes;
        m_cache.erase(oldest);
        m_uses.pop_front();
    }
}

} // namespace orbisend
