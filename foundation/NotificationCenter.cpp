/*
 * Keeps observers as entries of id, name and shared handler in one vector under a mutex, and
 * delivers each post on the caller's thread. post() gathers the matching ids and weak handles
 * under the lock, then calls the handlers after releasing it. A handler can therefore post, add or
 * remove observers without deadlocking. ScopedObserver ties one observer id to its own lifetime
 * and removes it when reset, reassigned or destroyed.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <utility>

namespace orbisend {

ObserverId NotificationCenter::addObserver(std::string name, Handler handler)
{
    const std::lock_guard lock(m_mutex);
    // Ids start at 1 and only grow, so 0 never names an observer; ScopedObserver uses 0 as its
    // empty value.
    const ObserverId id = m_nextId++;
    m_entries.push_back({id, std::move(name), std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    const std::lock_guard lock(m_mutex);
    // An unknown or already removed id matches nothing and is ignored.
    std::erase_if(m_entries, [id](const Entry& entry) { return entry.id == id; });
}

void NotificationCenter::post(std::string_view name, Value object, const void* sender)
{
    post(Notification {std::string(name), std::move(object), sender});
}

void NotificationCenter::post(const Notification& notification)
{
    // The list is a snapshot in registration order, so observers added while delivering are not
    // called for this notification.
    std::vector<std::pair<ObserverId, std::weak_ptr<Handler>>> targets;
    {
        const std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.name == notification.name)
                targets.emplace_back(entry.id, entry.handler);
        }
    }
    // The lock is released here, so handlers may re-enter the center freely.
    for (const auto& [id, weakHandler] : targets) {
        // Removal during delivery drops the last strong reference, so the lock fails and the
        // removed observer is skipped.
        const std::shared_ptr<Handler> handler = weakHandler.lock();
        if (handler)
            (*handler)(notification);
    }
}

std::size_t NotificationCenter::observerCount(std::string_view name) const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [name](const Entry& entry) { return entry.name == name; }));
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ScopedObserver::ScopedObserver(NotificationCenter& center, std::string name, NotificationCenter::Handler handler)
    : m_center(&center)
    , m_id(center.addObserver(std::move(name), std::move(handler)))
{ }

ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : m_center(std::exchange(other.m_center, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{ }

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept
{
    if (this != &other) {
        // Removes the observer this object held before taking over the other's.
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ScopedObserver::~ScopedObserver() { reset(); }

void ScopedObserver::reset()
{
    // Moved-from or default objects have no center, so calling reset twice removes nothing the
    // second time.
    if (m_center != nullptr)
        m_center->removeObserver(m_id);
    m_center = nullptr;
    m_id = 0;
}

} // namespace orbisend
