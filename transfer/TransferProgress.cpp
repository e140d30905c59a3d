/*
 * Tracks a transfer's progress from acknowledgements and renders it as text for the progress
 * display. begin resets all state and takes the first sample. itemStarted queues an item,
 * burstAcknowledged advances the newest item, and itemAcknowledged settles the oldest, so items
 * are confirmed in the order they were started. Each acknowledgement adds a sample of the time and
 * the bytes acknowledged, from which sample derives the speed. fraction and text read this state
 * by bytes when a total is known, and by items otherwise.
 */
#include "transfer/TransferProgress.h"

#include <algorithm>
#include <cmath>

#include "common/FormattedFileSize.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"

namespace orbisend {

// Assigning a fresh object resets every member, samples and speed included, before the new totals
// are set.
void TransferProgress::begin(std::uint64_t totalBytes, int items, double now)
{
    *this = TransferProgress {};
    m_total = totalBytes;
    // A negative item count reads as 0, which makes fraction() 0 when there is no byte total
    // either.
    m_items = std::max(items, 0);
    sample(now);
}

void TransferProgress::itemStarted(std::string name, std::uint64_t size)
{
    ++m_itemsStarted;
    // Beyond 4096 entries the oldest is dropped below, and its unacknowledged bytes never reach
    // the figure.
    m_pending.push_back({size, 0});
    // A peer's list may hold more than it announced only until the receiver ends it; the figure
    // stays bounded meanwhile.
    if (m_pending.size() > 4096)
        m_pending.pop_front();
    m_itemName = std::move(name);
    m_itemSize = size;
    m_itemMoved = 0;
    m_itemNote.clear();
}

void TransferProgress::burstAcknowledged(std::uint64_t itemBytes, double now)
{
    if (m_pending.empty())
        return;
    // Bursts belong to the newest item. The count is capped at the item's size and never goes
    // back: a report of 6000 after one of 8000 adds nothing.
    Unacknowledged& item = m_pending.back();
    const std::uint64_t upTo = std::min(itemBytes, item.size);
    if (upTo > item.acknowledged) {
        m_acknowledged += upTo - item.acknowledged;
        item.acknowledged = upTo;
    }
    sample(now);
}

void TransferProgress::itemAcknowledged(double now)
{
    if (m_pending.empty())
        return;
    const Unacknowledged item = m_pending.front();
    m_pending.pop_front();
    // Adds only what the bursts did not: for a 10000-byte item already acknowledged to 6000, it
    // adds 4000 more.
    m_acknowledged += item.size - item.acknowledged;
    ++m_itemsAcknowledged;
    sample(now);
}

void TransferProgress::sample(double now)
{
    m_samples.emplace_back(now, m_acknowledged);
    // The second-oldest sample is the one tested, so at least two samples stay and the window
    // reaches just past speedWindow.
    while (m_samples.size() > 2 && now - m_samples[1].first >= speedWindow)
        m_samples.pop_front();
    // Below one second the previous speed stands. Samples of 0 and 4000000 bytes taken two seconds
    // apart give 2000000 bytes per second.
    const double span = m_samples.back().first - m_samples.front().first;
    // Under a second of acknowledgements says more about bursts than about the link.
    if (span >= 1.0)
        m_speed = static_cast<double>(m_samples.back().second - m_samples.front().second) / span;
}

float TransferProgress::fraction() const
{
    if (m_total > 0)
        return std::min(1.0F, static_cast<float>(static_cast<double>(m_acknowledged) / static_cast<double>(m_total)));
    if (m_items == 0)
        return 0.0F;
    // Without a byte total, each pending item adds its acknowledged share: with four items, one
    // done and another half done, the fraction is 1.5 / 4 = 0.375.
    double items = m_itemsAcknowledged;
    for (const Unacknowledged& item : m_pending)
        if (item.size > 0)
            items += static_cast<double>(item.acknowledged) / static_cast<double>(item.size);
    return std::min(1.0F, static_cast<float>(items / m_items));
}

std::string TransferProgress::text() const
{
    std::string text;
    if (m_total > 0)
        text = localizedFormat("%@ of %@", {formattedFileSize(m_acknowledged), formattedFileSize(m_total)});
    else
        text = localizedFormat("%d of %d items", {m_itemsAcknowledged, m_items});
    if (m_speed > 0) {
        text += "\n" + formattedFileSize(static_cast<std::uint64_t>(m_speed)) + "/s";
        if (m_total > m_acknowledged)
            text += localizedFormat(
                ", %@ left", {formattedTimeLeft(static_cast<double>(m_total - m_acknowledged) / m_speed)});
    }
    if (!m_itemName.empty()) {
        // An item of size 0 shows 100 %; the share is floored, so 99.9 % shows 99.
        const double share
            = m_itemSize == 0 ? 1.0 : static_cast<double>(std::min(m_itemMoved, m_itemSize)) / m_itemSize;
        text += stringWithFormat("\n%@ %d %%", {m_itemName, static_cast<int>(std::floor(share * 100))});
    }
    if (!m_itemNote.empty())
        text += "\n" + m_itemNote;
    return text;
}

std::string formattedTimeLeft(double seconds)
{
    // NaN fails the first test, so it also reads as a long time.
    if (!(seconds >= 0) || seconds > 1e7)
        return localized("a long time");
    const long whole = std::lround(std::ceil(seconds));
    // Under a minute, seconds round up to a multiple of 5 and show at least 1: 42.3 s becomes 43,
    // then 45, and 0 s shows 1 s.
    if (whole < 60)
        return localizedFormat("%d s", {static_cast<int>(std::max(1L, (whole + 4) / 5 * 5))});
    // Minutes round up: 61 s is 2 min; 3700 s is 62 min and shows 1 h 2 min, while 3600 s shows 1
    // h.
    const long minutes = (whole + 59) / 60;
    if (minutes < 60)
        return localizedFormat("%d min", {static_cast<int>(minutes)});
    if (minutes % 60 == 0)
        return localizedFormat("%d h", {static_cast<int>(minutes / 60)});
    return localizedFormat("%d h %d min", {static_cast<int>(minutes / 60), static_cast<int>(minutes % 60)});
}

} // namespace orbisend
