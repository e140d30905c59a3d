#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "platform/peer/LinkSecurity.h"

namespace orbisend {

// How a local-network session finds peers and listens, shared by both executables. By default
// beacons go by multicast on every interface that is up, not loopback and able to multicast
// (IPv4, and IPv6 link-local where the interface has such an address), and unicast to fixed peer
// addresses (for networks that block multicast, other subnets and VPNs). Time values are seconds.
struct LanPeerOptions {
    // Links (TCP) and beacons (UDP) use this port unless told otherwise; written in the README
    // and the manual with the firewall rule that opens it.
    static constexpr std::uint16_t defaultPort = 47211;

    std::string interfaceName; // --interface IFACE: multicast there only
    bool loopbackOnly = false; // --loopback or ORBISEND_LOOPBACK=1: 127.0.0.1 only, no multicast
    std::uint16_t port = defaultPort; // --port N: links and unicast beacons; 0 picks any
    bool portFallback = true; // the default port taken: another free one, with a log line
    std::vector<std::string> peerAddresses; // --peer HOST:PORT, repeatable
    std::string displayName; // --display-name NAME; empty: the host's name
    // How links are secured; none: TLS with the device identity in the home's Library.
    std::shared_ptr<const LinkSecurity> security;

    std::string multicastGroup = "239.255.42.99";
    std::string multicastGroupIPv6 = "ff02::6f72:6269"; // link-local scope
    std::uint16_t multicastPort = defaultPort;
    double beaconInterval = 1.0;
    double peerTimeout = 4.5; // no beacon for this long: unavailable
    double keepAliveInterval = 2.0;
    double keepAliveTimeout = 10.0; // nothing heard on a link for this long: it is dead
    double handshakeTimeout = 5.0; // a link must be secured and say who it is within this
    std::size_t maximumPendingLinks = 16; // inbound links not yet connected, handshaking or asking
    std::size_t maximumPendingLinksPerAddress = 8;
    // Links past the handshake (asking, or connected), in all and of one device key: a device
    // accepted once cannot open hundreds, each holding buffers here.
    std::size_t maximumLinks = 32;
    std::size_t maximumLinksPerKey = 4;
    std::size_t maximumKnownPeers = 256;
};

// The variable that keeps every session of a process on loopback, as --loopback does: scripts and
// tests export it so that a forgotten flag cannot reach a real network.
inline constexpr const char* loopbackEnvironmentVariable = "ORBISEND_LOOPBACK";

// The transport's options as the command line gave them, not yet checked.
struct LanPeerArguments {
    std::optional<std::string> interfaceName;
    bool loopback = false;
    std::optional<std::string> port;
    std::vector<std::string> peerAddresses;
    std::optional<std::string> displayName;
};

// Checks what the command line gave and makes the options of it. The second form is given the
// value of ORBISEND_LOOPBACK (null when unset) instead of reading the environment.
Result<LanPeerOptions> makeLanPeerOptions(const LanPeerArguments& given);
Result<LanPeerOptions> makeLanPeerOptions(const LanPeerArguments& given, const char* loopbackEnvironment);
// Adds the "host:port" strings of the settings value under PeerAddressesKey (an array, or one
// string with addresses separated by commas or spaces); malformed entries are skipped.
void addPeerAddressesFromSetting(LanPeerOptions& options, const Value& stored);
// Splits "host:port" and "[v6]:port"; an error names what is wrong.
Result<std::pair<std::string, std::uint16_t>> splitPeerAddress(const std::string& address);
// What a user typed for another device ("host", "host:port", a bare IPv6 address or "[v6]:port"),
// as "host:port", with the default port where none was given; an error names what is wrong.
Result<std::string> peerAddressFromTyped(const std::string& typed);

} // namespace orbisend
