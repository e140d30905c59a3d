#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

struct Notification {
    std::string name;
    Value object;
    // Who posted it, for observers that compare senders; never dereferenced here.
    const void* sender = nullptr;
};

using ObserverId = std::uint64_t;

// Named notifications delivered synchronously on the posting thread, in the order observers
// were added. An observer may remove itself or others during delivery; removed observers are
// not called afterwards, also within the delivery under way.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    ObserverId addObserver(std::string name, Handler handler);
    void removeObserver(ObserverId id);
    void post(std::string_view name, Value object = {}, const void* sender = nullptr);
    void post(const Notification& notification);
    std::size_t observerCount(std::string_view name) const;

    static NotificationCenter& defaultCenter();

private:
    struct Entry {
        ObserverId id;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    ObserverId m_nextId = 1;
};

// Removes its observer when destroyed; members of this type keep callbacks from outliving their owner.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(NotificationCenter& center, std::string name, NotificationCenter::Handler handler);
    ScopedObserver(ScopedObserver&& other) noexcept;
    ScopedObserver& operator=(ScopedObserver&& other) noexcept;
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;
    ~ScopedObserver();

    void reset();

private:
    NotificationCenter* m_center = nullptr;
    ObserverId m_id = 0;
};

} // namespace orbisend
