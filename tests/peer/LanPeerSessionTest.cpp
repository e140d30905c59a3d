#include "platform/peer/LanPeerSession.h"
#include "tests/support/QtWait.h"

#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "foundation/Log.h"
#include "platform/peer/PeerWireProtocol.h"
#include "tests/peer/RecordingPeerDelegate.h"

namespace orbisend {
namespace {

namespace wire = PeerWireProtocol;
using testing::RecordingPeerDelegate;

LanPeerOptions loopbackOptions()
{
    LanPeerOptions options;
    options.loopbackOnly = true;
    options.beaconInterval = 0.1;
    options.peerTimeout = 0.8;
    options.keepAliveInterval = 0.2;
    options.keepAliveTimeout = 1.0;
    options.handshakeTimeout = 0.5;
    return options;
}

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

// A device under test: a session with a recorder, answering requests as the test says.
struct Endpoint {
    Endpoint(const std::string& name, LanPeerOptions options, const std::string& sessionID = "MTBluetoothSessionID")
        : session(std::make_unique<LanPeerSession>(sessionID, name, std::move(options)))
        , events(*session)
    {
        session->setAvailable(true);
    }
    std::unique_ptr<LanPeerSession> session;
    RecordingPeerDelegate events;
};

class LanPeerSessionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        b = std::make_unique<Endpoint>("Boris", loopbackOptions());
        auto options = loopbackOptions();
        options.peerAddresses.push_back("127.0.0.1:" + std::to_string(b->session->port()));
        a = std::make_unique<Endpoint>("Anna", options);
        ASSERT_NE(b->session->port(), 0);
        ASSERT_TRUE(waitUntil([&] {
            return a->events.saw(RecordingPeerDelegate::state(PeerState::Available, b->session->peerID()))
                && b->events.saw(RecordingPeerDelegate::state(PeerState::Available, a->session->peerID()));
        })) << "the two sessions never found each other";
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        waitUntil([] { return false; }, 50); // let retired sockets go
    }

    void connectAAndB()
    {
        a->session->connectToPeer(b->session->peerID(), 5);
        ASSERT_TRUE(waitUntil([&] { return b->events.saw("request " + a->session->peerID()); }));
        ASSERT_TRUE(b->session->acceptConnectionFromPeer(a->session->peerID()).ok());
        ASSERT_TRUE(waitUntil([&] {
            return a->events.saw(RecordingPeerDelegate::state(PeerState::Connected, b->session->peerID()))
                && b->events.saw(RecordingPeerDelegate::state(PeerState::Connected, a->session->peerID()));
        }));
    }

    // A raw TCP client on b's port, for speaking out of turn.
    std::unique_ptr<QTcpSocket> rawClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, b->session->port());
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        return socket;
    }

    static void send(QTcpSocket& socket, const Data& data)
    {
        socket.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    }

    static Data helloFrame(const std::string& sessionID, std::uint16_t version = wire::protocolVersion,
        const std::string& peerID = "424242")
    {
        wire::Hello hello {version, sessionID, peerID, "Mallory"};
        return wire::encodeFrame(wire::FrameType::Hello, wire::encodeHello(hello));
    }

    std::unique_ptr<Endpoint> a;
    std::unique_ptr<Endpoint> b;
};

TEST_F(LanPeerSessionTest, DiscoveryByFixedAddressNamesThePeerAndNoticesItLeaving)
{
    EXPECT_EQ(a->session->displayNameForPeer(b->session->peerID()), "Boris");
    EXPECT_EQ(b->session->displayNameForPeer(a->session->peerID()), "Anna") << "b learnt of a from a's beacon";
    EXPECT_EQ(
        a->session->peersWithConnectionState(PeerState::Available), std::vector<std::string> {b->session->peerID()});

    const std::string aID = a->session->peerID();
    a->session->setAvailable(false);
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Unavailable, aID)); }));

    // A peer that stops announcing without a goodbye times out.
    QUdpSocket ghost;
    wire::Beacon beacon {
        wire::protocolVersion, wire::Beacon::Kind::Announce, 9, "MTBluetoothSessionID", "777", "Ghost"};
    const Data datagram = wire::encodeBeacon(beacon);
    ghost.writeDatagram(reinterpret_cast<const char*>(datagram.data()), static_cast<qint64>(datagram.size()),
        QHostAddress::LocalHost, b->session->port());
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Available, "777")); }));
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Unavailable, "777")); }));

    // Beacons of another session identifier are not peers.
    beacon.sessionID = "another app";
    beacon.peerID = "778";
    const Data stranger = wire::encodeBeacon(beacon);
    ghost.writeDatagram(reinterpret_cast<const char*>(stranger.data()), static_cast<qint64>(stranger.size()),
        QHostAddress::LocalHost, b->session->port());
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(b->events.saw(RecordingPeerDelegate::state(PeerState::Available, "778")));
}

TEST_F(LanPeerSessionTest, ConnectAcceptThenPacketsArriveWholeInOrderBothWays)
{
    a->events.events.clear();
    connectAAndB();
    EXPECT_EQ(a->events.events.front(), RecordingPeerDelegate::state(PeerState::Connecting, b->session->peerID()));

    std::vector<Data> fromA;
    for (int i = 0; i < 300; ++i) {
        Data packet(static_cast<std::size_t>(1 + (i * 7919) % 9000));
        for (std::size_t j = 0; j < packet.size(); ++j)
            packet[j] = static_cast<std::uint8_t>(i + j);
        fromA.push_back(std::move(packet));
    }
    fromA.push_back(Data(PeerSession::maximumPacketSize, 0xAB));
    fromA.push_back(Data {});
    for (const auto& packet : fromA)
        ASSERT_TRUE(a->session->sendDataToAllPeers(packet).ok());
    ASSERT_TRUE(b->session->sendDataToAllPeers(bytes("y")).ok());
    EXPECT_FALSE(a->session->sendDataToAllPeers(Data(PeerSession::maximumPacketSize + 1)).ok());

    ASSERT_TRUE(waitUntil([&] { return b->events.packets.size() >= fromA.size() && !a->events.packets.empty(); }));
    EXPECT_TRUE(b->events.packets == fromA);
    EXPECT_EQ(b->events.packetSenders.front(), a->session->peerID());
    EXPECT_EQ(a->events.packets, std::vector<Data> {bytes("y")});
    EXPECT_EQ(
        a->session->peersWithConnectionState(PeerState::Connected), std::vector<std::string> {b->session->peerID()});

    a->session->disconnectFromAllPeers();
    EXPECT_TRUE(waitUntil([&] {
        return a->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, b->session->peerID()))
            && b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, a->session->peerID()));
    }));
    EXPECT_FALSE(a->session->sendDataToAllPeers(bytes("late")).ok());
}

TEST_F(LanPeerSessionTest, DeniedOrUnansweredRequestFailsOnTheRequester)
{
    a->session->connectToPeer(b->session->peerID(), 5);
    ASSERT_TRUE(waitUntil([&] { return b->events.saw("request " + a->session->peerID()); }));
    b->session->denyConnectionFromPeer(a->session->peerID());
    EXPECT_TRUE(waitUntil([&] { return a->events.saw("failed " + b->session->peerID()); }));
    EXPECT_TRUE(a->session->peersWithConnectionState(PeerState::Connected).empty());

    a->events.events.clear();
    a->session->connectToPeer(b->session->peerID(), 0.5);
    EXPECT_TRUE(waitUntil([&] { return a->events.saw("failed " + b->session->peerID()); })) << "time-out";
    EXPECT_FALSE(b->session->acceptConnectionFromPeer(a->session->peerID()).ok()) << "the request was withdrawn";
    EXPECT_FALSE(b->events.saw(RecordingPeerDelegate::state(PeerState::Connected, a->session->peerID())));
}

TEST_F(LanPeerSessionTest, BadInputClosesTheLinkLogsAndNeverReachesTheDelegate)
{
    struct Case {
        const char* name;
        Data input;
    };
    const auto hugeHeader = wire::frameHeader(wire::FrameType::Data, PeerSession::maximumPacketSize + 1);
    const Data hugeData(hugeHeader.begin(), hugeHeader.end());
    const Case cases[] = {
        {"garbage", bytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"unknown frame type", Data {0, 0, 0, 1, 99, 0}},
        {"oversize control frame",
            wire::encodeFrame(wire::FrameType::Hello, Data(wire::maximumControlPayload + 1, 'x'))},
        {"oversize data frame header", hugeData},
        {"data before handshake", wire::encodeFrame(wire::FrameType::Data, bytes("boo"))},
        {"wrong session", helloFrame("someone else's session")},
        {"unknown version", helloFrame("MTBluetoothSessionID", 99)},
        {"malformed handshake", wire::encodeFrame(wire::FrameType::Hello, bytes("ORBLxx"))},
        {"data after handshake, without a request",
            [] {
                Data d = helloFrame("MTBluetoothSessionID");
                const Data data = wire::encodeFrame(wire::FrameType::Data, bytes("sneaky"));
                d.insert(d.end(), data.begin(), data.end());
                return d;
            }()},
        {"handshake that never completes", bytes("OR")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        b->events.events.clear();
        auto client = rawClient();
        send(*client, row.input);
        EXPECT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }))
            << "the link stays open";
        EXPECT_TRUE(log.contains("closed link with 127.0.0.1")) << log.text();
        EXPECT_TRUE(b->events.events.empty()) << b->events.events.front();
        EXPECT_TRUE(b->events.packets.empty());
    }
    // The session still serves everyone else.
    connectAAndB();
}

TEST_F(LanPeerSessionTest, ConnectionFloodIsRefusedAndTheSessionStaysUsable)
{
    LogCapture log;
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, b->session->port());
    }
    EXPECT_TRUE(waitUntil([&] { return log.contains("too many links without a handshake"); }));
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(
            flood.begin(), flood.end(), [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
    })) << "silent links are closed after the handshake time";
    EXPECT_TRUE(b->events.packets.empty());
    connectAAndB();
}

TEST_F(LanPeerSessionTest, SilentPeerIsDroppedByKeepAliveAndReportedDisconnected)
{
    // A peer that connects properly, is accepted, then never says another word.
    auto client = rawClient();
    Data opening = helloFrame("MTBluetoothSessionID", wire::protocolVersion, "555");
    const Data request = wire::encodeFrame(wire::FrameType::ConnectRequest);
    opening.insert(opening.end(), request.begin(), request.end());
    send(*client, opening);
    ASSERT_TRUE(waitUntil([&] { return b->events.saw("request 555"); }));
    ASSERT_TRUE(b->session->acceptConnectionFromPeer("555").ok());
    ASSERT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Connected, "555")); }));
    EXPECT_EQ(b->session->displayNameForPeer("555"), "Mallory");

    // Our side keeps the link alive with its own frames meanwhile.
    LogCapture log;
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, "555")); }));
    EXPECT_TRUE(log.contains("no sign of life"));
    EXPECT_GT(client->bytesAvailable(), 0) << "keep-alives were sent";
}

// A peer that dies (its link reset, no goodbye) while packets go to it: sending finds the link
// broken part-way and must end it cleanly, without touching what it has just dropped.
TEST_F(LanPeerSessionTest, SendingIntoALinkResetByThePeerEndsItCleanly)
{
    auto client = rawClient();
    Data opening = helloFrame("MTBluetoothSessionID");
    const Data request = wire::encodeFrame(wire::FrameType::ConnectRequest);
    opening.insert(opening.end(), request.begin(), request.end());
    send(*client, opening);
    ASSERT_TRUE(waitUntil([&] { return b->events.saw("request 424242"); }));
    ASSERT_TRUE(b->session->acceptConnectionFromPeer("424242").ok());
    ASSERT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Connected, "424242")); }));

    // Closing with a zero linger time resets the link instead of ending it in order.
    const linger reset {1, 0};
    ASSERT_EQ(
        ::setsockopt(static_cast<int>(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    client->abort();
    for (int round = 0; round < 50 && b->session->sendDataToAllPeers(bytes("svd")).ok(); ++round)
        waitUntil([] { return false; }, 10);
    EXPECT_TRUE(
        waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, "424242")); }));
    EXPECT_FALSE(b->session->sendDataToAllPeers(bytes("svd")).ok());
}

TEST_F(LanPeerSessionTest, DestroyedPeerIsReportedDisconnected)
{
    connectAAndB();
    const std::string aID = a->session->peerID();
    a.reset();
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, aID)); }));
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Unavailable, aID)); }));
}

// Multicast discovery runs only inside a network namespace of our own, where "lo" is the only
// interface; the test re-runs itself there.
TEST(LanPeerSessionMulticastTest, PeersFindEachOtherByMulticastInsideANamespace)
{
    if (!qEnvironmentVariableIsSet("ORBISEND_INSIDE_NETNS")) {
        QProcess inner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORBISEND_INSIDE_NETNS", "1");
        inner.setProcessEnvironment(environment);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        const QString self = QCoreApplication::applicationFilePath();
        inner.start("unshare",
            {"-rn", "sh", "-c",
                "ip link set lo up && ip link set lo multicast on && exec \"$0\" "
                "--gtest_filter=LanPeerSessionMulticastTest.*",
                self});
        if (!inner.waitForStarted(5000) || !inner.waitForFinished(60000))
            GTEST_SKIP() << "cannot create a network namespace (unshare -rn) here";
        const QByteArray output = inner.readAll();
        if (inner.exitCode() != 0 && !output.contains("[ RUN      ]"))
            GTEST_SKIP() << "cannot create a network namespace here: " << output.toStdString();
        EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    // Never multicast on a real interface: insist that this is the namespace.
    const auto interfaces = QNetworkInterface::allInterfaces();
    ASSERT_EQ(interfaces.size(), 1);
    ASSERT_EQ(interfaces.front().name(), "lo");

    {
        LanPeerOptions options;
        options.interfaceName = "lo";
        options.beaconInterval = 0.1;
        Endpoint first("First", options);
        Endpoint second("Second", options);
        ASSERT_TRUE(waitUntil([&] {
            return first.events.saw(RecordingPeerDelegate::state(PeerState::Available, second.session->peerID()))
                && second.events.saw(RecordingPeerDelegate::state(PeerState::Available, first.session->peerID()));
        }));
        first.session->connectToPeer(second.session->peerID(), 5);
        ASSERT_TRUE(waitUntil([&] { return second.events.saw("request " + first.session->peerID()); }));
        ASSERT_TRUE(second.session->acceptConnectionFromPeer(first.session->peerID()).ok());
        ASSERT_TRUE(waitUntil([&] {
            return first.events.saw(RecordingPeerDelegate::state(PeerState::Connected, second.session->peerID()));
        }));
        ASSERT_TRUE(first.session->sendDataToAllPeers(bytes("over a link found by multicast")).ok());
        EXPECT_TRUE(waitUntil([&] { return !second.events.packets.empty(); }));
    }
    waitUntil([] { return false; }, 200); // closed links finish going before the process ends
}

} // namespace
} // namespace orbisend
