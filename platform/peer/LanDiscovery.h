#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/peer/LanPeerOptions.h"

namespace orbisend {

// One network interface as discovery sees it.
struct NetworkInterfaceInfo {
    int index = 0;
    std::string name;
    bool up = false;
    bool loopback = false;
    bool canMulticast = false;
    std::vector<std::string> ipv4Addresses;
    std::vector<std::string> ipv6LinkLocalAddresses; // without their scope
    bool operator==(const NetworkInterfaceInfo&) const = default;
};

// The interfaces beacons go out on: with loopbackOnly none; with an interface named, that one
// alone (if it is up); else every one that is up, not loopback and able to multicast.
std::vector<NetworkInterfaceInfo> interfacesForMulticast(
    const std::vector<NetworkInterfaceInfo>& all, const LanPeerOptions& options);

// Finds peers that announce the same session identifier and tells them about this one. Beacons
// go by multicast on every chosen interface (followed as interfaces come, go or change address,
// through netlink and at every beacon), by unicast to fixed addresses, and by unicast in answer
// to every peer heard, so that one direction of multicast is enough. It knows nothing of links:
// the session asks it where a peer is. Needs Qt's event loop; main thread only.
class LanDiscovery {
public:
    struct Identity {
        std::string sessionID;
        std::string peerID;
        std::string displayName;
        std::string fingerprint;
    };

    // A peer as its latest beacon describes it.
    struct Peer {
        std::string displayName;
        std::string fingerprint; // the first beacon of a peer identifier fixes it
        std::string host; // its address as text, an IPv6 link-local one with its scope
        std::uint16_t port = 0; // its links and unicast beacons
        double lastSeen = 0.0;
        double lastSeenIPv4 = 0.0;
        double lastMulticast = 0.0; // when its multicast last reached us
        double lastAnswered = 0.0;
    };

    struct Callbacks {
        std::function<void(const std::string& peerID, const Peer& peer)> found;
        std::function<void(const std::string& peerID)> lost;
        std::function<void(const std::string& error)> failed; // discovery cannot work as asked
    };

    LanDiscovery(Identity identity, const LanPeerOptions& options, Callbacks callbacks);
    ~LanDiscovery();
    LanDiscovery(const LanDiscovery&) = delete;
    LanDiscovery& operator=(const LanDiscovery&) = delete;

    // Takes the port for unicast beacons (the links' port number) and starts listening for
    // multicast. Fails when that port cannot be had; the caller then tries another.
    [[nodiscard]] Status start(std::uint16_t port);
    // Announces now and at every beacon interval (true), or says goodbye and stops hearing.
    void setAnnouncing(bool announcing);
    bool announcing() const;
    // A "host:port" (or "[v6]:port") to announce to by unicast from now on; a host name is
    // looked up first. Bad text is refused.
    [[nodiscard]] Status addTarget(const std::string& address);

    const std::map<std::string, Peer>& peers() const;
    const Peer* peer(const std::string& peerID) const;
    // This device as others reach it: "address:port" for every IPv4 address beacons go out from
    // (IPv6 link-local ones where there is none).
    std::vector<std::string> ownAddresses() const;
    // The interfaces beacons go out on now, by name.
    std::vector<std::string> interfaceNames() const;
    // Looks at the interfaces again now (netlink and the beacon timer do it by themselves).
    void checkInterfaces();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace orbisend
