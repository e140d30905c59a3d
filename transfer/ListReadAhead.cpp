/*
 * Keeps up to itemsPreparedAhead upcoming items in m_prepared, in list order, each tagged with a
 * serial that never repeats. prepare() starts their lookups and thumbnails, answered() files each
 * result by serial, and take() marks the front as wanted. Whichever of answer and take comes
 * second hands the front to start. Captured generations and the context's alive token drop any
 * answer that arrives after reset() or after the context is gone.
 */
#include "transfer/ListReadAhead.h"

#include <algorithm>
#include <utility>

#include "foundation/Log.h"

namespace orbisend {

ListReadAhead::ListReadAhead(TransferContext& context, std::function<void(Ready)> start)
    : m_context(context)
    , m_start(std::move(start))
{ }

void ListReadAhead::lookUp(const std::string& url, std::function<void(std::shared_ptr<Asset>)> answer)
{
    const std::uint64_t generation = m_generation;
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    // Stale when the context died or reset() ran after this lookup began.
    auto current = [this, alive, generation] { return !alive.expired() && generation == m_generation; };
    m_context.library.assetForURL(
        url,
        [current, answer](std::shared_ptr<Asset> asset) {
            if (current())
                answer(std::move(asset));
        },
        [current, answer](const std::string& error) {
            if (!current())
                return;
            Log::write("asset lookup failed: %s", error.c_str());
            answer(nullptr);
        });
}

void ListReadAhead::prepare(const std::deque<Entry>& upcoming, bool thumbnails)
{
    // m_prepared's size doubles as the index into upcoming, which assumes it mirrors upcoming's
    // front. With 3 prepared and 10 upcoming, upcoming[3] to upcoming[9] are started.
    while (m_prepared.size() < itemsPreparedAhead && m_prepared.size() < upcoming.size()) {
        const std::uint64_t serial = ++m_serial;
        m_prepared.push_back(Prepared {upcoming[m_prepared.size()].url, serial});
        lookUp(m_prepared.back().url, [this, serial, thumbnails](std::shared_ptr<Asset> asset) {
            // Most thumbnails are never sent to a peer that is sent few: those get made in turn.
            if (!asset || !thumbnails) {
                answered(serial, std::move(asset), std::nullopt);
                return;
            }
            makeThumbnail(serial, std::move(asset));
        });
    }
}

void ListReadAhead::makeThumbnail(std::uint64_t serial, std::shared_ptr<Asset> asset)
{
    // The answer comes back through the loop on either path, in whatever order the threads end;
    // the serial finds its item.
    auto make = [this, alive = m_context.aliveToken(), loop = &m_context.loop, generation = m_generation, serial,
                    asset = std::move(asset)]() mutable {
        Image picture = asset->thumbnail();
        Data png = encodeFastPNG(picture);
        loop->post([this, alive, generation, serial, asset = std::move(asset),
                       thumbnail = Thumbnail {std::move(png), std::move(picture)}]() mutable {
            if (!alive.expired() && generation == m_generation)
                answered(serial, std::move(asset), std::move(thumbnail));
        });
    };
    // Without threads the thumbnail is made right here, but its answer is still posted through the
    // loop.
    if (m_context.thumbnailThreads == 0) {
        make();
        return;
    }
    m_thumbnailWork.resize(static_cast<std::size_t>(m_context.thumbnailThreads));
    // Items are spread by serial: with 4 threads, serial 6 goes to queue 2.
    std::unique_ptr<WorkQueue>& work = m_thumbnailWork[serial % m_thumbnailWork.size()];
    if (!work)
        work = std::make_unique<WorkQueue>("thumbnails");
    work->async(std::move(make));
}

void ListReadAhead::answered(std::uint64_t serial, std::shared_ptr<Asset> asset, std::optional<Thumbnail> thumbnail)
{
    const auto prepared = std::find_if(
        m_prepared.begin(), m_prepared.end(), [serial](const Prepared& item) { return item.serial == serial; });
    // The item was already dropped by a mismatched take() or by reset().
    if (prepared == m_prepared.end())
        return;
    prepared->answered = true;
    prepared->asset = std::move(asset);
    prepared->thumbnail = std::move(thumbnail);
    // Only the front may start; a later item that is answered first waits its turn, which keeps
    // list order.
    if (prepared == m_prepared.begin() && prepared->wanted)
        startFront();
}

bool ListReadAhead::take(const std::string& url, int remaining)
{
    // The list diverged from what was prepared, so nothing prepared can be trusted.
    if (m_prepared.empty() || m_prepared.front().url != url) {
        m_prepared.clear();
        return false;
    }
    Prepared& prepared = m_prepared.front();
    prepared.remaining = remaining;
    prepared.wanted = true;
    if (prepared.answered)
        startFront();
    return true;
}

void ListReadAhead::startFront()
{
    // Popped before m_start runs, so the callback may call take() or prepare() again without
    // touching a moved entry.
    Prepared prepared = std::move(m_prepared.front());
    m_prepared.pop_front();
    m_start(Ready {std::move(prepared.asset), std::move(prepared.thumbnail), prepared.remaining});
}

void ListReadAhead::reset()
{
    m_prepared.clear();
    // Serials go on counting, and the new generation rejects every answer still in flight.
    ++m_generation;
}

} // namespace orbisend
