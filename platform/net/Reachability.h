#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

inline constexpr std::string_view kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// The reachability flags the status is derived from, with the platform's bit values.
namespace ReachabilityFlag {
inline constexpr std::uint32_t TransientConnection = 0x1;
inline constexpr std::uint32_t Reachable = 0x2;
inline constexpr std::uint32_t ConnectionRequired = 0x4;
inline constexpr std::uint32_t ConnectionOnTraffic = 0x8;
inline constexpr std::uint32_t InterventionRequired = 0x10;
inline constexpr std::uint32_t ConnectionOnDemand = 0x20;
inline constexpr std::uint32_t IsLocalAddress = 0x10000;
inline constexpr std::uint32_t IsDirect = 0x20000;
inline constexpr std::uint32_t IsWWAN = 0x40000;
} // namespace ReachabilityFlag

// Maps flags to a status and writes the "Reachability Flag Status: ..." log line naming the
// operation that asked.
NetworkStatus networkStatusForFlags(std::uint32_t flags, std::string_view operation);

// Where a monitor's flags come from: the Linux probe (name resolution, a route to the address,
// the system's network state) or a test's fake. Flags are delivered on the main run loop.
class ReachabilityProbe {
public:
    using FlagsHandler = std::function<void(std::uint32_t flags)>;
    virtual ~ReachabilityProbe() = default;
    // Evaluates now and whenever the network may have changed, until stop(); every evaluation
    // is handed to the handler, changed or not.
    virtual void start(FlagsHandler handler) = 0;
    virtual void stop() = 0;
    // The flags of the latest evaluation; nothing before the first one has finished.
    virtual std::optional<std::uint32_t> flags() const = 0;
};

using ReachabilityProbeFactory = std::function<std::unique_ptr<ReachabilityProbe>(const std::string& hostName)>;

// Watches whether a host can be reached. After startNotifier() every change of the flags (and
// the first evaluation) posts kNetworkReachabilityChangedNotification on the default centre,
// on the main run loop, with the monitor as sender and the new status (integer) as object.
class Reachability {
public:
    // Nothing for an empty or malformed host name.
    static std::unique_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);

    // The probes that monitors made from now on use; empty restores the Linux probe.
    static void setProbeFactory(ReachabilityProbeFactory factory);

    Reachability(std::string hostName, std::unique_ptr<ReachabilityProbe> probe);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    bool startNotifier();
    void stopNotifier();
    // 0 while nothing is known yet.
    NetworkStatus currentReachabilityStatus() const;
    const std::string& hostName() const { return m_hostName; }

private:
    void flagsEvaluated(std::uint32_t flags);

    std::string m_hostName;
    std::unique_ptr<ReachabilityProbe> m_probe;
    std::optional<std::uint32_t> m_lastPosted;
    bool m_notifying = false;
};

// The flags of the default address (0.0.0.0): reachable when the kernel has a route out, for
// IPv4 or IPv6 (asked by connecting a UDP socket to a documentation address, which sends
// nothing); nothing when sockets cannot be made at all.
std::optional<std::uint32_t> defaultAddressReachabilityFlags();

// The Linux probe: the host resolves and the kernel has a route to one of its addresses (no
// packet is sent), and the system's network-state service, where there is one, is not offline.
// Re-evaluated when that service reports a change and every `interval` seconds.
std::unique_ptr<ReachabilityProbe> makeSystemReachabilityProbe(const std::string& hostName, double interval = 30.0);

} // namespace orbisend
