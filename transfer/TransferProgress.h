#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace orbisend {

// The progress of a whole transfer as both sides count it, so that they show the same figure:
// only what the receiver acknowledged counts, an item's bursts as "nxt" acknowledges them and the
// rest of the item with its "svd". The receiver counts when it sends an acknowledgement, the
// sender when it hears it. Speed and time left come from the acknowledged bytes of the last
// seconds. Without a known total (a list from an older sender) items count equally.
class TransferProgress {
public:
    // totalBytes 0: unknown.
    void begin(std::uint64_t totalBytes, int items, double now);
    // An item's bytes begin; name is shown under the whole figure (empty: no line).
    void itemStarted(std::string name, std::uint64_t size);
    // The item's own bytes sent or received so far, for its line.
    void itemMoved(std::uint64_t bytes) { m_itemMoved = bytes; }
    // A line under the item's until the next item starts ("Resuming at 63 %").
    void setItemNote(std::string note) { m_itemNote = std::move(note); }
    // The last started item's first itemBytes are acknowledged ("nxt").
    void burstAcknowledged(std::uint64_t itemBytes, double now);
    // The oldest unacknowledged item is acknowledged ("svd").
    void itemAcknowledged(double now);

    // 0 to 1 of the whole transfer.
    float fraction() const;
    std::uint64_t acknowledgedBytes() const { return m_acknowledged; }
    std::uint64_t totalBytes() const { return m_total; }
    // Bytes per second over the last seconds; 0 until there is enough to say.
    double speed() const { return m_speed; }
    // The lines under the percentage: sizes, speed and time left, the current item.
    std::string text() const;

    // Acknowledgements within this many seconds make the speed.
    static constexpr double speedWindow = 8.0;

private:
    struct Unacknowledged {
        std::uint64_t size = 0;
        std::uint64_t acknowledged = 0;
    };
    void sample(double now);

    std::uint64_t m_total = 0;
    int m_items = 0;
    int m_itemsStarted = 0;
    int m_itemsAcknowledged = 0;
    std::uint64_t m_acknowledged = 0;
    // Items started and not yet acknowledged, oldest first; the last is the one under way.
    std::deque<Unacknowledged> m_pending;
    std::string m_itemName;
    std::uint64_t m_itemSize = 0;
    std::uint64_t m_itemMoved = 0;
    std::string m_itemNote;
    std::deque<std::pair<double, std::uint64_t>> m_samples;
    double m_speed = 0;
};

// "45 s", "3 min", "1 h", "1 h 5 min": how long is left, rounded up as a person would say it.
std::string formattedTimeLeft(double seconds);

} // namespace orbisend
