#include "platform/peer/LanPeerSession.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/QtWait.h"

#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/FileDescriptor.h"
#include "foundation/Log.h"
#include "platform/peer/PeerWireProtocol.h"
#include "platform/peer/TlsLinkSecurity.h"
#include "tests/peer/RecordingPeerDelegate.h"
#include "tests/peer/TlsTestPeers.h"

namespace orbisend {
namespace {

namespace wire = PeerWireProtocol;
using testing::CertificateFault;
using testing::RawTlsClient;
using testing::RecordingPeerDelegate;

DeviceIdentity newIdentity()
{
    auto made = DeviceIdentity::generate();
    EXPECT_TRUE(made.ok()) << made.error();
    return *made;
}

std::shared_ptr<const LinkSecurity> securityOf(const DeviceIdentity& identity)
{
    auto made = TlsLinkSecurity::make(identity);
    EXPECT_TRUE(made.ok()) << made.error();
    return *made;
}

// Each session proves an identity of its own.
LanPeerOptions loopbackOptions()
{
    LanPeerOptions options;
    options.security = securityOf(newIdentity());
    options.loopbackOnly = true;
    options.port = 0;
    options.beaconInterval = 0.1;
    options.peerTimeout = 0.8;
    options.keepAliveInterval = 0.2;
    options.keepAliveTimeout = 1.0;
    options.handshakeTimeout = 0.5;
    return options;
}

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

Data joined(std::initializer_list<Data> parts)
{
    Data all;
    for (const Data& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void sendDatagram(const Data& datagram, std::uint16_t port)
{
    QUdpSocket socket;
    socket.writeDatagram(reinterpret_cast<const char*>(datagram.data()), static_cast<qint64>(datagram.size()),
        QHostAddress::LocalHost, port);
}

// A client on a session's port that speaks TLS with whatever certificate the test gives it (or
// none), then says what the test wants inside.
class TlsClient {
public:
    TlsClient(std::uint16_t port, const DeviceIdentity* identity)
        : m_tls(identity)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { pump(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        pump();
    }

    // True once this side's handshake is done (the server may still refuse our certificate).
    bool secure()
    {
        waitUntil([&] { return m_progress != RawTlsClient::Progress::Waiting || !open(); });
        return m_progress == RawTlsClient::Progress::Done;
    }
    void send(const Data& plaintext)
    {
        m_tls.write(plaintext);
        sendOutgoing();
    }
    bool open() const { return socket.state() != QAbstractSocket::UnconnectedState; }

    QTcpSocket socket;
    Data received;

private:
    void pump()
    {
        const QByteArray incoming = socket.readAll();
        m_tls.receive(std::span(
            reinterpret_cast<const std::uint8_t*>(incoming.constData()), static_cast<std::size_t>(incoming.size())));
        if (m_progress == RawTlsClient::Progress::Waiting)
            m_progress = m_tls.handshake();
        if (m_progress == RawTlsClient::Progress::Done) {
            const Data plaintext = m_tls.read();
            received.insert(received.end(), plaintext.begin(), plaintext.end());
        }
        sendOutgoing();
    }
    void sendOutgoing()
    {
        const Data outgoing = m_tls.takeOutgoing();
        if (!outgoing.empty())
            socket.write(reinterpret_cast<const char*>(outgoing.data()), static_cast<qint64>(outgoing.size()));
    }

    RawTlsClient m_tls;
    RawTlsClient::Progress m_progress = RawTlsClient::Progress::Waiting;
};
// A device under test: a session with a recorder, answering requests as the test says.
struct Endpoint {
    Endpoint(const std::string& name, LanPeerOptions options, const std::string& sessionID = "MTBluetoothSessionID")
        : fingerprint(options.security->fingerprint())
        , session(std::make_unique<LanPeerSession>(sessionID, name, std::move(options)))
        , events(*session)
    {
        session->setAvailable(true);
    }
    std::string fingerprint;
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

    // A client on b's port with a proper identity of its own, secured and ready to speak.
    std::unique_ptr<TlsClient> securedClient()
    {
        auto client = std::make_unique<TlsClient>(b->session->port(), &mallory);
        EXPECT_TRUE(client->secure());
        return client;
    }

    // A client that links, says who it is and asks to connect, and is accepted.
    std::unique_ptr<TlsClient> acceptedClient(const std::string& peerID)
    {
        auto client = securedClient();
        client->send(joined({helloFrame("MTBluetoothSessionID", wire::protocolVersion, peerID),
            wire::encodeFrame(wire::FrameType::ConnectRequest)}));
        EXPECT_TRUE(waitUntil([&] { return b->events.saw("request " + peerID); }));
        EXPECT_TRUE(b->session->acceptConnectionFromPeer(peerID).ok());
        EXPECT_TRUE(
            waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Connected, peerID)); }));
        return client;
    }

    static Data helloFrame(const std::string& sessionID, std::uint16_t version = wire::protocolVersion,
        const std::string& peerID = "424242")
    {
        wire::Hello hello {version, sessionID, peerID, "Mallory"};
        return wire::encodeFrame(wire::FrameType::Hello, wire::encodeHello(hello));
    }

    Data beaconOf(const std::string& peerID, const std::string& fingerprint, std::uint16_t port = 9)
    {
        return wire::encodeBeacon(wire::Beacon {wire::protocolVersion, wire::Beacon::Kind::Announce, port,
            "MTBluetoothSessionID", peerID, "Ghost", fingerprint});
    }

    DeviceIdentity mallory = newIdentity();

    std::unique_ptr<Endpoint> a;
    std::unique_ptr<Endpoint> b;
};

TEST_F(LanPeerSessionTest, DiscoveryByFixedAddressNamesThePeerAndNoticesItLeaving)
{
    EXPECT_EQ(a->session->displayNameForPeer(b->session->peerID()), "Boris");
    EXPECT_EQ(b->session->displayNameForPeer(a->session->peerID()), "Anna") << "b learnt of a from a's beacon";
    EXPECT_EQ(
        a->session->peersWithConnectionState(PeerState::Available), std::vector<std::string> {b->session->peerID()});
    EXPECT_EQ(a->session->fingerprint(), a->fingerprint);
    EXPECT_EQ(a->session->fingerprintForPeer(b->session->peerID()), b->fingerprint) << "as b announced it";

    const std::string aID = a->session->peerID();
    a->session->setAvailable(false);
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Unavailable, aID)); }));

    // A peer that stops announcing without a goodbye times out.
    wire::Beacon beacon {wire::protocolVersion, wire::Beacon::Kind::Announce, 9, "MTBluetoothSessionID", "777", "Ghost",
        mallory.fingerprint};
    sendDatagram(wire::encodeBeacon(beacon), b->session->port());
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Available, "777")); }));
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Unavailable, "777")); }));

    // Beacons of another session identifier, or of the protocol before links were encrypted, are
    // not peers.
    for (const auto& [sessionID, version, peerID] : {std::tuple {"another app", wire::protocolVersion, "778"},
             std::tuple {"MTBluetoothSessionID", std::uint16_t {1}, "779"}}) {
        beacon.sessionID = sessionID;
        beacon.version = version;
        beacon.peerID = peerID;
        sendDatagram(wire::encodeBeacon(beacon), b->session->port());
    }
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(b->events.saw(RecordingPeerDelegate::state(PeerState::Available, "778")));
    EXPECT_FALSE(b->events.saw(RecordingPeerDelegate::state(PeerState::Available, "779")));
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
    EXPECT_EQ(a->session->fingerprintForPeer(b->session->peerID()), b->fingerprint) << "as its key proved";
    EXPECT_EQ(b->session->fingerprintForPeer(a->session->peerID()), a->fingerprint);

    a->session->disconnectFromAllPeers();
    EXPECT_TRUE(waitUntil([&] {
        return a->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, b->session->peerID()))
            && b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, a->session->peerID()));
    }));
    EXPECT_FALSE(a->session->sendDataToAllPeers(bytes("late")).ok());
}

// A batch read into one buffer with room for the frame headers goes out as it lies: each packet
// arrives alone and whole, in order with small packets gathered before and after it.
TEST_F(LanPeerSessionTest, LaidOutPacketsArriveAsTheirOwnPacketsInOrder)
{
    connectAAndB();
    const std::size_t room = a->session->packetRoom();
    std::vector<Data> expected;
    std::vector<Data> buffers;
    std::vector<std::vector<std::size_t>> layouts;
    for (int batch = 0; batch < 3; ++batch) {
        // Many small ones (gathered), a few large ones (past the point where a piece is sealed
        // where it lies), an empty one.
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 40; ++i)
            sizes.push_back(static_cast<std::size_t>(batch == 0 ? 1 + i * 37 : 5000));
        sizes.push_back(0);
        sizes.push_back(static_cast<std::size_t>(batch == 2 ? 300'000 : 17));
        Data buffer;
        for (std::size_t index = 0; index < sizes.size(); ++index) {
            buffer.insert(buffer.end(), room, 0xEE);
            Data packet(sizes[index]);
            for (std::size_t j = 0; j < packet.size(); ++j)
                packet[j] = static_cast<std::uint8_t>(batch * 31 + index + j);
            buffer.insert(buffer.end(), packet.begin(), packet.end());
            expected.push_back(std::move(packet));
        }
        expected.push_back(bytes("between " + std::to_string(batch)));
        buffers.push_back(std::move(buffer));
        layouts.push_back(std::move(sizes));
    }
    for (std::size_t batch = 0; batch < buffers.size(); ++batch) {
        ASSERT_TRUE(a->session->sendLaidOutPacketsToAllPeers({buffers[batch], room, layouts[batch]}).ok());
        ASSERT_TRUE(a->session->sendDataToAllPeers(bytes("between " + std::to_string(batch))).ok());
    }
    // A layout that claims more than its buffer holds is refused, not read past its end.
    const std::vector<std::size_t> tooLong {buffers[0].size()};
    EXPECT_FALSE(a->session->sendLaidOutPacketsToAllPeers({buffers[0], room, tooLong}).ok());

    ASSERT_TRUE(waitUntil([&] { return b->events.packets.size() >= expected.size(); }));
    EXPECT_TRUE(b->events.packets == expected);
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

// Whatever arrives, in or out of TLS, the link is closed with a log line, and the delegate (so
// the user) never hears of it.
TEST_F(LanPeerSessionTest, BadInputClosesTheLinkLogsAndNeverReachesTheDelegate)
{
    struct Case {
        const char* name;
        Data raw; // bytes before any TLS
        Data secured; // or, after a proper TLS handshake, bytes inside it
        const char* reason;
    };
    const auto hugeHeader = wire::frameHeader(wire::FrameType::Data, PeerSession::maximumPacketSize + 1);
    const Data hugeData(hugeHeader.begin(), hugeHeader.end());
    // The first bytes of a real client's handshake, and then nothing more.
    RawTlsClient stalling(&mallory);
    stalling.handshake();
    const Data helloStart = stalling.takeOutgoing();
    const Case cases[] = {
        {"garbage before TLS", bytes("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), {}, "TLS handshake failed"},
        {"plain handshake of the old protocol", helloFrame("MTBluetoothSessionID", 1), {}, "TLS handshake failed"},
        {"TLS handshake that stalls", Data(helloStart.begin(), helloStart.begin() + 40), {},
            "handshake never completed"},
        {"link that never says a word", bytes("OR"), {}, "handshake never completed"},
        {"unknown frame type", {}, Data {0, 0, 0, 1, 99, 0}, "unknown type"},
        {"oversize control frame", {},
            wire::encodeFrame(wire::FrameType::Hello, Data(wire::maximumControlPayload + 1, 'x')), "over the limit"},
        {"oversize data frame header", {}, hugeData, "over the limit"},
        {"data before handshake", {}, wire::encodeFrame(wire::FrameType::Data, bytes("boo")), "no handshake"},
        {"wrong session", {}, helloFrame("someone else's session"), "wrong session"},
        {"unknown version", {}, helloFrame("MTBluetoothSessionID", 99), "unknown protocol version"},
        {"malformed handshake", {}, wire::encodeFrame(wire::FrameType::Hello, bytes("ORBLxx")), "malformed"},
        {"data after handshake, without a request", {},
            joined({helloFrame("MTBluetoothSessionID"), wire::encodeFrame(wire::FrameType::Data, bytes("sneaky"))}),
            "expected a connection request"},
        {"TLS but no word inside", {}, {}, "handshake never completed"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        b->events.events.clear();
        if (!row.raw.empty()) {
            auto client = rawClient();
            send(*client, row.raw);
            EXPECT_TRUE(waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }))
                << "the link stays open";
        } else {
            auto client = securedClient();
            if (!row.secured.empty())
                client->send(row.secured);
            EXPECT_TRUE(waitUntil([&] { return !client->open(); })) << "the link stays open";
        }
        EXPECT_TRUE(log.contains("closed link with 127.0.0.1")) << log.text();
        EXPECT_TRUE(log.contains(row.reason)) << log.text();
        EXPECT_TRUE(b->events.events.empty()) << b->events.events.front();
        EXPECT_TRUE(b->events.packets.empty());
    }
    // The session still serves everyone else.
    connectAAndB();
}

// A peer whose certificate is missing, expired, malformed or not the one its beacon announced is
// refused before anyone is asked.
TEST_F(LanPeerSessionTest, PeerWithoutTheRightCertificateIsRefusedWithoutAQuestion)
{
    const DeviceIdentity expired = testing::craftedIdentity(CertificateFault::Expired);
    const DeviceIdentity forged = testing::craftedIdentity(CertificateFault::SignedByAnotherKey);
    const DeviceIdentity announced = newIdentity(); // what peer "555" announces; mallory links as it
    sendDatagram(beaconOf("555", announced.fingerprint), b->session->port());
    ASSERT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Available, "555")); }));
    struct Case {
        const char* name;
        const DeviceIdentity* identity;
        std::string peerID;
        const char* reason;
    };
    const Case cases[] = {
        {"no certificate", nullptr, "424242", "TLS handshake failed"},
        {"expired certificate", &expired, "424242", "expired"},
        {"certificate not signed by its own key", &forged, "424242", "not signed by its own key"},
        {"another key than its beacon announced", &mallory, "555", "does not match the fingerprint its beacon"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        b->events.events.clear();
        TlsClient client(b->session->port(), row.identity);
        client.secure();
        client.send(joined({helloFrame("MTBluetoothSessionID", wire::protocolVersion, row.peerID),
            wire::encodeFrame(wire::FrameType::ConnectRequest)}));
        EXPECT_TRUE(waitUntil([&] { return !client.open(); })) << "the link stays open";
        EXPECT_TRUE(log.contains(row.reason)) << log.text();
        EXPECT_TRUE(b->events.events.empty()) << b->events.events.front();
    }

    // The other way round: a device that answers for b with another key than b announced.
    LanPeerOptions impostorOptions = loopbackOptions();
    impostorOptions.security = securityOf(mallory);
    Endpoint impostor("Boris", impostorOptions);
    sendDatagram(beaconOf("666", b->fingerprint, impostor.session->port()), a->session->port());
    ASSERT_TRUE(waitUntil([&] { return a->events.saw(RecordingPeerDelegate::state(PeerState::Available, "666")); }));
    EXPECT_EQ(a->session->fingerprintForPeer("666"), b->fingerprint);
    LogCapture log;
    a->session->connectToPeer("666", 5);
    EXPECT_TRUE(waitUntil([&] { return a->events.saw("failed 666"); }));
    EXPECT_TRUE(log.contains("does not match the fingerprint its beacon announced")) << log.text();
    EXPECT_FALSE(impostor.events.saw("request " + a->session->peerID()));

    // A beacon that takes a known peer's identifier with another key changes nothing.
    sendDatagram(beaconOf(b->session->peerID(), mallory.fingerprint), a->session->port());
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(a->session->fingerprintForPeer(b->session->peerID()), b->fingerprint);
    connectAAndB();
}

// One address filling every pending slot, with sockets that never say a word or with requests
// nobody answers: a device that completes its handshake still gets through at once, not after
// the flood's links time out.
TEST_F(LanPeerSessionTest, PendingLinksOfOneAddressNeverLockOthersOut)
{
    {
        LogCapture log;
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 40; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, b->session->port());
        }
        ASSERT_TRUE(waitUntil([&] { return log.contains("too many pending links from one address"); }));
        connectAAndB();
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(silent.begin(), silent.end(),
                [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
        })) << "silent links are closed after the handshake time";
        EXPECT_TRUE(b->events.packets.empty());
    }
    a->session->disconnectFromAllPeers();
    ASSERT_TRUE(waitUntil(
        [&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, a->session->peerID())); }));

    // Requests nobody answers, all with one key: a few are asked about, the rest are refused as
    // they come, and another device still gets through.
    LogCapture log;
    std::vector<std::unique_ptr<TlsClient>> asking;
    const std::size_t perKey = loopbackOptions().maximumLinksPerKey;
    for (std::size_t i = 0; i < 20; ++i) {
        const std::string peerID = std::to_string(5000 + i);
        asking.push_back(securedClient());
        asking.back()->send(joined({helloFrame("MTBluetoothSessionID", wire::protocolVersion, peerID),
            wire::encodeFrame(wire::FrameType::ConnectRequest)}));
        if (i < perKey)
            ASSERT_TRUE(waitUntil([&] { return b->events.saw("request " + peerID); }));
        else
            ASSERT_TRUE(waitUntil([&] { return asking.back()->socket.state() == QAbstractSocket::UnconnectedState; }));
    }
    EXPECT_TRUE(log.contains("too many links with one key"));
    EXPECT_FALSE(b->events.saw("request " + std::to_string(5000 + perKey)));
    a->events.events.clear();
    b->events.events.clear();
    connectAAndB();
}

// Many addresses, each holding one silent pending link, and a new one every 10 ms (here 250
// addresses of 127.0.1.0/24, all sorting after the victim's 127.0.0.1): the eviction takes the link
// that came least far, oldest first, never by address, so a device that gets on with its
// handshake gets through every time.
TEST_F(LanPeerSessionTest, ManyAddressesWithPendingLinksNeverLockOneOut)
{
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    int next = 0;
    const auto openOne = [&] {
        // Those the session closed go, so the churn holds few descriptors.
        std::erase_if(silent, [](const auto& socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QString("127.0.1.%1").arg(1 + next++ % 250)), 0);
        socket->connectToHost(QHostAddress::LocalHost, b->session->port());
        silent.push_back(std::move(socket));
    };
    for (int i = 0; i < 250; ++i)
        openOne();
    QTimer churn;
    QObject::connect(&churn, &QTimer::timeout, [&] { openOne(); });
    churn.start(10);
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        connectAAndB();
        a->session->disconnectFromAllPeers();
        ASSERT_TRUE(waitUntil([&] {
            return b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, a->session->peerID()));
        }));
        a->events.events.clear();
        b->events.events.clear();
    }
}

// A burst of connections that arrives while the session is busy is taken in one go: a link
// whose peer has already spoken (its bytes still unread) outlasts the silent ones around it,
// even as the oldest of them all.
TEST_F(LanPeerSessionTest, ALinkThatSpokeOutlastsSilentOnesTakenInTheSameBurst)
{
    const auto connected = [&](const char* from) {
        FileDescriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server = local;
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        server.sin_port = htons(b->session->port());
        EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
        // Blocking: the kernel completes each connection without the session's loop turning.
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
        return socket;
    };
    LogCapture log;
    FileDescriptor speaker = connected("127.0.0.1");
    const std::uint8_t recordStart[] = {0x16, 0x03, 0x01}; // the start of a TLS hello
    ASSERT_EQ(::send(speaker.get(), recordStart, sizeof recordStart, 0), ssize_t(sizeof recordStart));
    sockaddr_in own {};
    socklen_t ownSize = sizeof own;
    ::getsockname(speaker.get(), reinterpret_cast<sockaddr*>(&own), &ownSize);
    const std::string speakerAddress = "127.0.0.1:" + std::to_string(ntohs(own.sin_port));

    std::vector<FileDescriptor> silent;
    const std::size_t burst = loopbackOptions().maximumPendingLinks + 8;
    for (std::size_t i = 1; i <= burst; ++i)
        silent.push_back(connected(("127.0.1." + std::to_string(i)).c_str()));
    ASSERT_TRUE(waitUntil([&] {
        std::size_t refused = 0;
        for (auto at = log.text().find("too many pending links"); at != std::string::npos;
             at = log.text().find("too many pending links", at + 1))
            ++refused;
        return refused >= burst + 1 - loopbackOptions().maximumPendingLinks;
    })) << log.text();
    EXPECT_FALSE(log.contains(speakerAddress + ": too many pending links")) << log.text();
}

// Links that come and go under ever new identifiers: their names are kept for late reports, but
// not without end.
TEST_F(LanPeerSessionTest, NamesOfLinksThatCameAndWentAreNotKeptWithoutEnd)
{
    auto options = loopbackOptions();
    options.maximumKnownPeers = 2;
    options.maximumLinksPerKey = 100; // every link is Mallory's
    b = std::make_unique<Endpoint>("Boris", std::move(options));
    for (int i = 0; i < 12; ++i) {
        const std::string peerID = std::to_string(7000 + i);
        auto client = securedClient();
        client->send(joined({helloFrame("MTBluetoothSessionID", wire::protocolVersion, peerID),
            wire::encodeFrame(wire::FrameType::ConnectRequest)}));
        ASSERT_TRUE(waitUntil([&] { return b->events.saw("request " + peerID); }));
    }
    EXPECT_EQ(b->session->displayNameForPeer("7000"), "");
    EXPECT_EQ(b->session->displayNameForPeer("7011"), "Mallory");
}

TEST_F(LanPeerSessionTest, SilentPeerIsDroppedByKeepAliveAndReportedDisconnected)
{
    // A peer that connects properly, is accepted, then never says another word.
    auto client = acceptedClient("555");
    EXPECT_EQ(b->session->displayNameForPeer("555"), "Mallory");
    EXPECT_EQ(b->session->fingerprintForPeer("555"), mallory.fingerprint) << "never announced: its certificate says";
    const std::size_t before = client->received.size();

    // Our side keeps the link alive with its own frames meanwhile.
    LogCapture log;
    EXPECT_TRUE(waitUntil([&] { return b->events.saw(RecordingPeerDelegate::state(PeerState::Disconnected, "555")); }));
    EXPECT_TRUE(log.contains("no sign of life"));
    EXPECT_GT(client->received.size(), before) << "keep-alives were sent";
}

// A peer that dies (its link reset, no goodbye) while packets go to it: sending finds the link
// broken part-way and must end it cleanly, without touching what it has just dropped.
TEST_F(LanPeerSessionTest, SendingIntoALinkResetByThePeerEndsItCleanly)
{
    auto client = acceptedClient("424242");

    // Closing with a zero linger time resets the link instead of ending it in order.
    const linger reset {1, 0};
    ASSERT_EQ(
        ::setsockopt(static_cast<int>(client->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset),
        0);
    client->socket.abort();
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
    if (!testing::insideOwnNetworkNamespace()) {
        const testing::NamespaceRun run = testing::rerunInsideNetworkNamespace(
            "ip link set lo up && ip link set lo multicast on", "LanPeerSessionMulticastTest.*");
        if (!run.made)
            GTEST_SKIP() << "cannot create a network namespace here: " << run.output;
        EXPECT_TRUE(run.passed()) << run.output;
        return;
    }
    // Never multicast on a real interface: insist that this is the namespace.
    const auto interfaces = QNetworkInterface::allInterfaces();
    ASSERT_EQ(interfaces.size(), 1);
    ASSERT_EQ(interfaces.front().name(), "lo");

    {
        LanPeerOptions options = loopbackOptions();
        options.loopbackOnly = false;
        options.interfaceName = "lo";
        options.beaconInterval = 0.1;
        Endpoint first("First", options);
        options.security = securityOf(newIdentity());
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
