/*
 * Creates host reachability monitors and maps probe flags to a network status. A monitor takes its
 * probe from a process-wide factory, copied under a mutex, or from the system probe when no
 * factory is installed. startNotifier() gives the probe a callback. Each evaluation whose flags
 * differ from the last posted ones becomes a reachability-changed notification carrying the
 * status. currentReachabilityStatus() instead reads the probe's latest flags directly.
 */
#include "platform/net/Reachability.h"

#include <cctype>
#include <mutex>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace orbisend {

namespace {

std::mutex factoryMutex;
ReachabilityProbeFactory installedFactory;

char flagLetter(std::uint32_t flags, std::uint32_t flag, char letter) { return (flags & flag) != 0 ? letter : '-'; }

// Host names as a resolver takes them: letters, digits, '-', '.', ':' and brackets for IPv6
// literals, '_' as some internal names use it.
bool isPlausibleHostName(const std::string& hostName)
{
    if (hostName.empty() || hostName.size() > 253)
        return false;
    for (const char character : hostName) {
        const auto byte = static_cast<unsigned char>(character);
        if (!(std::isalnum(byte) || character == '-' || character == '.' || character == ':' || character == '['
                || character == ']' || character == '_'))
            return false;
    }
    return true;
}

} // namespace

NetworkStatus networkStatusForFlags(std::uint32_t flags, std::string_view operation)
{
    using namespace ReachabilityFlag;
    const std::string name(operation);
    Log::write("Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s", flagLetter(flags, IsWWAN, 'W'),
        flagLetter(flags, Reachable, 'R'), flagLetter(flags, TransientConnection, 't'),
        flagLetter(flags, ConnectionRequired, 'c'), flagLetter(flags, ConnectionOnTraffic, 'C'),
        flagLetter(flags, InterventionRequired, 'i'), flagLetter(flags, ConnectionOnDemand, 'D'),
        flagLetter(flags, IsLocalAddress, 'l'), flagLetter(flags, IsDirect, 'd'), name.c_str());
    if ((flags & Reachable) == 0)
        return NotReachable;
    // WWAN is tested before ConnectionRequired, so a cellular route reports WWAN even while a
    // connection is still required.
    if ((flags & IsWWAN) != 0)
        return ReachableViaWWAN;
    if ((flags & ConnectionRequired) == 0)
        return ReachableViaWiFi;
    // A required connection still counts as WiFi if it comes up on demand or on traffic without
    // intervention. For example, 0x2|0x4|0x20 gives ReachableViaWiFi, but adding 0x10 gives
    // NotReachable.
    if ((flags & (ConnectionOnDemand | ConnectionOnTraffic)) != 0 && (flags & InterventionRequired) == 0)
        return ReachableViaWiFi;
    return NotReachable;
}

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName)
{
    if (!isPlausibleHostName(hostName))
        return nullptr;
    // The factory is copied under the lock and called outside it, so a factory that calls
    // setProbeFactory does not deadlock on the non-recursive mutex.
    ReachabilityProbeFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = installedFactory;
    }
    auto probe = factory ? factory(hostName) : makeSystemReachabilityProbe(hostName);
    // A factory, or the system probe when there is no application object, may return nothing; then
    // no monitor is made.
    if (!probe)
        return nullptr;
    return std::make_unique<Reachability>(hostName, std::move(probe));
}

void Reachability::setProbeFactory(ReachabilityProbeFactory factory)
{
    std::lock_guard lock(factoryMutex);
    installedFactory = std::move(factory);
}

Reachability::Reachability(std::string hostName, std::unique_ptr<ReachabilityProbe> probe)
    : m_hostName(std::move(hostName))
    , m_probe(std::move(probe))
{ }

Reachability::~Reachability() { stopNotifier(); }

bool Reachability::startNotifier()
{
    if (m_notifying)
        return true;
    m_notifying = true;
    // Forgetting the last posted flags makes the first evaluation after each start post, even when
    // the flags are unchanged.
    m_lastPosted.reset();
    m_probe->start([this](std::uint32_t flags) { flagsEvaluated(flags); });
    return true;
}

void Reachability::stopNotifier()
{
    if (!m_notifying)
        return;
    m_notifying = false;
    m_probe->stop();
}

NetworkStatus Reachability::currentReachabilityStatus() const
{
    const std::optional<std::uint32_t> flags = m_probe->flags();
    // Before the probe's first evaluation has finished there are no flags, and that reads as
    // NotReachable.
    if (!flags)
        return NotReachable;
    return networkStatusForFlags(*flags, "currentReachabilityStatus");
}

void Reachability::flagsEvaluated(std::uint32_t flags)
{
    // Probes report every evaluation, so evaluations after stopNotifier() and repeats of the last
    // posted flags are dropped here.
    if (!m_notifying || m_lastPosted == flags)
        return;
    m_lastPosted = flags;
    const NetworkStatus status = networkStatusForFlags(flags, "reachabilityChanged");
    NotificationCenter::defaultCenter().post(
        kNetworkReachabilityChangedNotification, Value(static_cast<int>(status)), this);
}

} // namespace orbisend
