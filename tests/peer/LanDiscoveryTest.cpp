/*
 * Tests the LAN side of LanPeerSession: which interfaces carry beacons, what happens when the
 * chosen port is taken, how a heard beacon is answered, and, inside a private network namespace,
 * multicast discovery over a link added after the sessions start. Each test builds sessions
 * through Device, which makes a session available at once and records its delegate events. The
 * test then polls with waitUntil until the wanted event or datagram shows up. Beacons are built
 * and parsed with encodeBeacon and decodeBeacon, so a bare UDP socket can act as a foreign peer.
 */
#include "platform/peer/LanDiscovery.h"

#include "tests/support/NetworkNamespace.h"
#include "tests/support/QtWait.h"
#include <set>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "platform/peer/LanPeerSession.h"
#include "platform/peer/PeerWireProtocol.h"
#include "platform/peer/TlsLinkSecurity.h"
#include "tests/peer/RecordingPeerDelegate.h"

namespace orbisend {
namespace {

namespace wire = PeerWireProtocol;
using testing::RecordingPeerDelegate;

// Each call generates a fresh identity, so two devices built from these options prove different
// keys. The 0.1 s beacon interval and 0.8 s peer timeout keep the waits short.
LanPeerOptions optionsWithNewIdentity()
{
    LanPeerOptions options;
    options.security = *TlsLinkSecurity::make(*DeviceIdentity::generate());
    options.beaconInterval = 0.1;
    options.peerTimeout = 0.8;
    return options;
}

// events is constructed from *session, so session must stay declared before events: members are
// initialised in declaration order.
struct Device {
    Device(const std::string& name, LanPeerOptions options)
        : session(std::make_unique<LanPeerSession>("MTBluetoothSessionID", name, std::move(options)))
        , events(*session)
    {
        session->setAvailable(true);
    }
    bool sees(const Device& other) const
    {
        return events.saw(RecordingPeerDelegate::state(PeerState::Available, other.session->peerID()));
    }
    std::unique_ptr<LanPeerSession> session;
    RecordingPeerDelegate events;
};

// The three flags map to up, loopback and multicast, in that order. Every interface gets the
// single address 10.0.0.1.
NetworkInterfaceInfo interface(int index, std::string name, bool up, bool loopback, bool multicast)
{
    return NetworkInterfaceInfo {index, std::move(name), up, loopback, multicast, {"10.0.0.1"}, {}};
}

TEST(LanDiscoveryTest, BeaconsGoOnEveryInterfaceThatIsUpNotLoopbackAndMulticastsUnlessOneIsNamed)
{
    const std::vector<NetworkInterfaceInfo> all = {
        interface(1, "lo", true, true, true),
        interface(2, "eth0", true, false, true),
        interface(3, "wlan0", false, false, true), // down, or not joined to a network
        interface(4, "tun0", true, false, false), // a VPN without multicast
        interface(5, "eth1", true, false, true),
    };
    struct Case {
        const char* name;
        bool loopbackOnly;
        std::string interfaceName;
        std::vector<std::string> expected;
    };
    // By default lo is dropped as loopback, wlan0 as down and tun0 for lacking multicast, which
    // leaves eth0 and eth1 in input order. Naming an interface lifts the loopback exclusion (lo is
    // chosen) but not the up check (wlan0 yields nothing).
    const Case cases[] = {
        {"by default", false, "", {"eth0", "eth1"}},
        {"loopback only", true, "", {}},
        {"one named", false, "eth1", {"eth1"}},
        {"loopback named, as in a namespace", false, "lo", {"lo"}},
        {"a named one that is down", false, "wlan0", {}},
        {"a named one that does not exist", false, "eth9", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LanPeerOptions options;
        options.loopbackOnly = row.loopbackOnly;
        options.interfaceName = row.interfaceName;
        std::vector<std::string> names;
        for (const auto& chosen : interfacesForMulticast(all, options))
            names.push_back(chosen.name);
        EXPECT_EQ(names, row.expected);
    }
}

TEST(LanDiscoveryTest, ATakenDefaultPortFallsBackAndTheBeaconCarriesThePortUsed)
{
    // The TCP server holds a port so the session cannot listen there. The UDP listener takes the
    // place of a peer's address so that unicast beacons can be captured.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 0));

    LanPeerOptions options = optionsWithNewIdentity();
    options.loopbackOnly = true;
    options.port = squatter.serverPort(); // as if another Orbisend held the default port
    // A fixed peer address receives beacons directly, so the test needs no multicast.
    options.peerAddresses = {"127.0.0.1:" + std::to_string(listener.localPort())};
    Device second("Second", options);
    // A nonzero port that differs from the squatter's shows that the fallback picked another port,
    // and no failure event was raised for it.
    EXPECT_NE(second.session->port(), 0);
    EXPECT_NE(second.session->port(), squatter.serverPort());
    EXPECT_FALSE(second.events.saw("session failed"));
    ASSERT_TRUE(waitUntil([&] { return listener.hasPendingDatagrams(); }));
    const QByteArray datagram = listener.receiveDatagram().data();
    const auto beacon = wire::decodeBeacon(
        std::span(reinterpret_cast<const std::uint8_t*>(datagram.constData()), std::size_t(datagram.size())));
    ASSERT_TRUE(beacon.ok());
    EXPECT_EQ(beacon->port, second.session->port());
    EXPECT_EQ(second.session->ownAddresses(), std::vector<std::string> {"127.0.0.1:" + std::to_string(beacon->port)});

    // A port asked for by number is not swapped for another.
    options.portFallback = false;
    // The same options, but with fallback off: the taken port leaves the session at port 0, and
    // its failure is reported later, so the test waits for it.
    Device insistent("Insistent", options);
    EXPECT_EQ(insistent.session->port(), 0);
    EXPECT_TRUE(waitUntil([&] { return insistent.events.saw("session failed"); }));
}

TEST(LanDiscoveryTest, ABeaconHeardIsAnsweredToItsSenderAndItsAddressKept)
{
    LanPeerOptions options = optionsWithNewIdentity();
    options.loopbackOnly = true;
    // Port 0 lets the system pick a free port.
    options.port = 0;
    Device device("Device", options);
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    const auto identity = *DeviceIdentity::generate();
    const Data beacon = wire::encodeBeacon(wire::Beacon {wire::protocolVersion, wire::Beacon::Kind::Announce,
        stranger.localPort(), "MTBluetoothSessionID", "31337", "Stranger", identity.fingerprint});
    stranger.writeDatagram(reinterpret_cast<const char*>(beacon.data()), qint64(beacon.size()), QHostAddress::LocalHost,
        device.session->port());
    ASSERT_TRUE(waitUntil([&] { return stranger.hasPendingDatagrams(); })) << "no answer";
    EXPECT_TRUE(device.events.saw(RecordingPeerDelegate::state(PeerState::Available, "31337")));
    EXPECT_EQ(device.session->addressForPeer("31337"), "127.0.0.1:" + std::to_string(stranger.localPort()));
    // An unknown peer ID yields an empty string.
    EXPECT_EQ(device.session->addressForPeer("nobody"), "");
}

// Returns false if the shell command runs past 10 s or exits nonzero.
bool run(const QString& command)
{
    QProcess process;
    process.start("sh", {"-c", command});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// Real multicast runs only inside a network namespace of our own; the test re-runs itself there.
// A veth pair whose two ends both live in it is a link: what leaves one end arrives at the other.
TEST(LanDiscoveryNamespaceTest, DefaultsFindPeersOnInterfacesThatComeLaterAndAnswerMulticastByUnicast)
{
    // Outside a namespace, the suite re-runs itself inside a new one with lo brought up, and
    // reports the inner run's result. If no namespace can be made, the test is skipped.
    if (!testing::insideOwnNetworkNamespace()) {
        const testing::NamespaceRun run
            = testing::rerunInsideNetworkNamespace("ip link set lo up", "LanDiscoveryNamespaceTest.*");
        if (!run.made)
            GTEST_SKIP() << "cannot create a network namespace here: " << run.output;
        EXPECT_TRUE(run.passed()) << run.output;
        return;
    }
    // Never multicast on a real interface: insist that this is the namespace.
    const auto interfaces = QNetworkInterface::allInterfaces();
    // Exactly one interface, named lo, marks this as the private namespace.
    ASSERT_EQ(interfaces.size(), 1);
    ASSERT_EQ(interfaces.front().name(), "lo");

    {
        LanPeerOptions options = optionsWithNewIdentity(); // the defaults: no interface, the fixed port
        Device first("First", options);
        options.security = *TlsLinkSecurity::make(*DeviceIdentity::generate());
        // The second device reuses the same options with its own key, so it collides with the
        // first on the default port and must fall back.
        Device second("Second", options);
        EXPECT_EQ(first.session->port(), LanPeerOptions::defaultPort);
        EXPECT_NE(second.session->port(), LanPeerOptions::defaultPort) << "two on one host: the second moves";
        EXPECT_NE(second.session->port(), 0);
        // A condition that never holds simply runs the event loop for 300 ms.
        waitUntil([] { return false; }, 300);
        EXPECT_FALSE(first.sees(second)) << "only loopback so far, which is not announced on";

        ASSERT_TRUE(run("ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
                        "ip addr add 10.9.0.2/24 dev v1 && ip link set v0 up && ip link set v1 up"));
        ASSERT_TRUE(waitUntil([&] { return first.sees(second) && second.sees(first); }))
            << "the link that came after the start was not used";
        // Heard through the other's membership already, it may not have looked at the new link yet.
        EXPECT_TRUE(waitUntil([&] { return !first.session->ownAddresses().empty(); }));

        // A device whose own multicast never arrives (it only listens) still gets answers.
        QUdpSocket quiet;
        // Binding to any address lets the quiet socket receive unicast answers coming in through
        // the veth link.
        ASSERT_TRUE(quiet.bind(QHostAddress::AnyIPv4, 0));
        const auto identity = *DeviceIdentity::generate();
        const Data beacon = wire::encodeBeacon(wire::Beacon {wire::protocolVersion, wire::Beacon::Kind::Announce,
            quiet.localPort(), "MTBluetoothSessionID", "4711", "Quiet", identity.fingerprint});
        QNetworkDatagram out(QByteArray(reinterpret_cast<const char*>(beacon.data()), qsizetype(beacon.size())),
            QHostAddress("239.255.42.99"), LanPeerOptions::defaultPort);
        // The interface index forces the multicast out through v0 rather than lo, which does not
        // carry these beacons.
        out.setInterfaceIndex(uint(QNetworkInterface::interfaceIndexFromName("v0")));
        quiet.writeDatagram(out);
        std::set<std::string> answeredBy;
        // Decoded answers are collected by display name, and the set drops repeats. Exactly two
        // names means both First and Second answered by unicast.
        ASSERT_TRUE(waitUntil([&] {
            while (quiet.hasPendingDatagrams()) {
                const QByteArray bytes = quiet.receiveDatagram().data();
                if (const auto answer = wire::decodeBeacon(
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()))))
                    answeredBy.insert(answer->displayName);
            }
            return answeredBy.size() == 2;
        })) << "answered by "
            << answeredBy.size();
    }
    // Lets the closed sockets finish going before the process ends.
    waitUntil([] { return false; }, 200); // closed sockets finish going before the process ends
}

} // namespace
} // namespace orbisend
