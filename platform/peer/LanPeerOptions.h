#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"
#include "platform/peer/LinkSecurity.h"

namespace orbisend {

// How a local-network session finds peers and listens, shared by both executables. Beacons go
// by multicast only on the interface named here, never by default, and unicast to fixed peer
// addresses (for loopback, other subnets and VPNs). Time values are seconds.
struct LanPeerOptions {
    std::string interfaceName; // --interface IFACE: announce by multicast there
    bool loopbackOnly = false; // --loopback: listen on 127.0.0.1, no multicast
    std::uint16_t port = 0; // --port N: links and unicast beacons; 0 picks one
    std::vector<std::string> peerAddresses; // --peer HOST:PORT, repeatable
    std::string displayName; // --display-name NAME; empty: the host's name
    // How links are secured; none: TLS with the device identity in the home's Library.
    std::shared_ptr<const LinkSecurity> security;

    std::string multicastGroup = "239.255.42.99";
    std::uint16_t multicastPort = 47211;
    double beaconInterval = 1.0;
    double peerTimeout = 4.5; // no beacon for this long: unavailable
    double keepAliveInterval = 2.0;
    double keepAliveTimeout = 10.0; // nothing heard on a link for this long: it is dead
    double handshakeTimeout = 5.0; // a link must be secured and say who it is within this
    std::size_t maximumPendingLinks = 16; // inbound links not yet connected, handshaking or asking
    std::size_t maximumPendingLinksPerAddress = 8;
    std::size_t maximumKnownPeers = 256;
};

// Takes the options above out of arguments (the rest stays, in order, for the caller) and
// checks them. "--option value" and "--option=value" both work.
Result<LanPeerOptions> parseLanPeerOptions(std::vector<std::string>& arguments);
// Adds the "host:port" strings of the settings value under PeerAddressesKey (an array, or one
// string with addresses separated by commas or spaces); malformed entries are skipped.
void addPeerAddressesFromSetting(LanPeerOptions& options, const Value& stored);
// Splits "host:port" and "[v6]:port"; an error names what is wrong.
Result<std::pair<std::string, std::uint16_t>> splitPeerAddress(const std::string& address);
// One line per option, for --help.
std::string lanPeerOptionsHelp();

} // namespace orbisend
