#include "platform/peer/LanPeerSession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <random>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QObject>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/peer/DeviceIdentity.h"
#include "platform/peer/LanDiscovery.h"
#include "platform/peer/PeerWireProtocol.h"
#include "platform/peer/TlsLinkSecurity.h"

namespace orbisend {

namespace wire = PeerWireProtocol;

namespace {

// Whether the peer has sent anything not yet read, in Qt's buffer or still in the kernel's: links
// accepted in one burst are judged before any of them has been read.
bool hasUnreadBytes(QTcpSocket& socket)
{
    if (socket.bytesAvailable() > 0)
        return true;
    int waiting = 0;
    const qintptr descriptor = socket.socketDescriptor();
    return descriptor != -1 && ::ioctl(static_cast<int>(descriptor), FIONREAD, &waiting) == 0 && waiting > 0;
}

// Frames are cut from this much plaintext at a time (many records' worth): the decoder then moves
// a partial frame down rarely, relative to what it takes in.
constexpr std::size_t readChunk = 256 * 1024;
// What one link may read before the loop turns to other sockets, timers and new links: a peer
// that sends faster than this device works through it must not keep everyone else waiting.
constexpr std::size_t readTurn = readChunk;
// And this many frames: a flood of tiny frames costs per frame, not per byte, and 256 KiB of
// empty ones would hold the loop for tens of thousands of them.
constexpr std::size_t framesPerTurn = 512;
// Qt reads a socket into a buffer of its own before it says bytes arrived, and readFromSocket would
// then copy them out of it. Allowed one byte, Qt takes one and signals; the rest is read from the
// kernel straight into the TLS record buffer, and whatever a paused link leaves waits in the kernel.
constexpr qint64 socketReadBuffer = 1;
constexpr std::size_t promptPacketSize = 256;
constexpr qint64 gatheredWriteSize = 256 * 1024;
constexpr int retiredSocketGraceMilliseconds = 5000;
constexpr int listenBacklog = 512;
constexpr double defaultConnectTimeout = 30.0;

double secondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string randomPeerID()
{
    std::random_device device;
    std::mt19937_64 generator((std::uint64_t(device()) << 32) ^ device());
    // Like the platform's: a decimal number, never 0.
    return std::to_string(generator() % 4000000000u + 1000000);
}

std::string describe(const QHostAddress& address, quint16 port)
{
    return address.toString().toStdString() + ":" + std::to_string(port);
}

// Closes a socket gently: what is queued (a Bye or Deny) still goes out, then it deletes itself.
void retire(QTcpSocket* socket)
{
    if (!socket)
        return;
    socket->disconnect();
    // No loop runs after the application object ends, so a socket still closing then would never
    // finish: the application deletes it with its children.
    socket->setParent(QCoreApplication::instance());
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(retiredSocketGraceMilliseconds, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

// Takes bytes from the kernel straight into the caller's room while Qt holds none of this
// socket's (so their order is kept), sparing a copy through Qt's buffer; Qt still learns of the
// end of the stream and of errors from its own notifier. Returns 0 when nothing is there.
std::size_t readFromSocket(QTcpSocket& socket, std::span<std::uint8_t> into)
{
    const qintptr descriptor = socket.socketDescriptor();
    if (socket.bytesAvailable() == 0 && descriptor >= 0 && socket.state() == QAbstractSocket::ConnectedState) {
        const ssize_t got = ::recv(static_cast<int>(descriptor), into.data(), into.size(), MSG_DONTWAIT);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    const qint64 got = socket.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Hands bytes to the kernel from where they lie while Qt holds none of this socket's (so their
// order is kept); what the kernel does not take now goes to Qt's buffer, which sends it later.
void writeToSocket(QTcpSocket& socket, std::span<const std::span<const std::uint8_t>> pieces)
{
    std::size_t piece = 0;
    std::size_t offset = 0; // into pieces[piece]
    const qintptr descriptor = socket.socketDescriptor();
    if (socket.bytesToWrite() == 0 && descriptor >= 0 && socket.state() == QAbstractSocket::ConnectedState) {
        constexpr std::size_t mostVectors = 128;
        std::array<iovec, mostVectors> vectors {};
        while (piece < pieces.size()) {
            std::size_t count = 0;
            std::size_t wanted = 0;
            for (std::size_t index = piece; index < pieces.size() && count < mostVectors; ++index) {
                const std::size_t skip = index == piece ? offset : 0;
                if (pieces[index].size() == skip)
                    continue;
                vectors[count].iov_base = const_cast<std::uint8_t*>(pieces[index].data() + skip);
                vectors[count].iov_len = pieces[index].size() - skip;
                wanted += vectors[count].iov_len;
                ++count;
            }
            if (count == 0)
                return;
            msghdr message {};
            message.msg_iov = vectors.data();
            message.msg_iovlen = count;
            const ssize_t sent = ::sendmsg(static_cast<int>(descriptor), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent <= 0)
                break; // full, or broken: Qt queues the rest and learns of any error itself
            for (std::size_t left = static_cast<std::size_t>(sent); left > 0;) {
                const std::size_t step = std::min(left, pieces[piece].size() - offset);
                offset += step;
                left -= step;
                if (offset == pieces[piece].size()) {
                    ++piece;
                    offset = 0;
                }
            }
            while (piece < pieces.size() && offset == pieces[piece].size()) {
                ++piece;
                offset = 0;
            }
            if (static_cast<std::size_t>(sent) < wanted)
                break;
        }
    }
    // A socket the peer already closed takes nothing more (a last close_notify, say): handed to
    // Qt, the bytes would only make it warn about the socket that is gone.
    if (!socket.isValid() || socket.state() != QAbstractSocket::ConnectedState)
        return;
    for (; piece < pieces.size(); ++piece, offset = 0) {
        const auto rest = pieces[piece].subspan(offset);
        if (!rest.empty())
            socket.write(reinterpret_cast<const char*>(rest.data()), static_cast<qint64>(rest.size()));
    }
}

template <typename T> struct LaterDeleter {
    void operator()(T* object) const
    {
        if (object) {
            object->disconnect();
            object->close();
            object->deleteLater();
        }
    }
};

} // namespace

struct LanPeerSession::Private {
    enum class Role { Outbound, Inbound };
    enum class Phase {
        TcpConnecting, // outbound: waiting for TCP
        Securing, // the TLS handshake: both keys proven, the peer's checked against its beacon
        AwaitHello, // waiting for the other side's handshake
        AwaitRequest, // inbound: handshake done, waiting for the connection request
        Requested, // inbound: the delegate was asked
        AwaitAnswer, // outbound: request sent, waiting for accept or deny
        Connected,
    };

    struct Link {
        std::uint64_t id = 0;
        Role role = Role::Outbound;
        Phase phase = Phase::TcpConnecting;
        QTcpSocket* socket = nullptr;
        std::unique_ptr<LinkChannel> channel; // everything after TCP goes through it
        std::string peerID; // outbound: from the start; inbound: from the handshake
        std::string displayName;
        std::string address;
        std::string host; // inbound: the address without its port, for the per-address limit
        std::string announcedFingerprint; // outbound: the beacon's, which the certificate must match
        wire::FrameDecoder decoder {PeerSession::maximumPacketSize};
        double deadline = 0.0; // for every phase before Connected; set by enterPhase
        double requestDeadline = 0.0; // outbound: when the whole request gives up
        double lastReceived = 0.0;
        double lastSent = 0.0;
        bool readContinues = false; // a read that gave up its turn is queued to go on
        bool heard = false; // anything arrived on it: a socket that never spoke goes first
    };

    // What the session heard of a peer: kept for late reports after the peer has gone.
    struct Heard {
        std::string displayName;
        std::string fingerprint;
    };

    Private(LanPeerSession& owner, std::string session, std::string name, LanPeerOptions lanOptions)
        : self(owner)
        , sessionID(std::move(session))
        , displayName(std::move(name))
        , options(std::move(lanOptions))
        , peerID(randomPeerID())
    {
        if (displayName.empty())
            displayName = options.displayName.empty() ? QSysInfo::machineHostName().toStdString() : options.displayName;
        if (displayName.empty())
            displayName = "Orbisend";
    }

    ~Private()
    {
        *alive = false;
        for (auto& [id, link] : links)
            closeChannel(*link);
        for (auto& [id, link] : links)
            retire(link->socket);
        links.clear();
    }

    LanPeerSession& self;
    std::string sessionID;
    std::string displayName;
    LanPeerOptions options;
    std::string peerID;
    std::shared_ptr<const LinkSecurity> security; // none when the device has no identity: no links then
    bool available = false;
    PeerSessionDelegate* delegate = nullptr;
    DataReceiveHandler handler;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    QObject context; // receiver of every connection; its end cuts them all
    std::unique_ptr<QTcpServer, LaterDeleter<QTcpServer>> server;
    std::unique_ptr<LanDiscovery> discovery;
    QTimer linkTimer;

    std::map<std::uint64_t, std::unique_ptr<Link>> links;
    std::uint64_t nextLink = 1;
    std::map<std::string, Heard> heardOf; // every peer heard of, for displayNameForPeer
    bool sealScheduled = false;

    std::deque<std::function<void()>> reports;
    bool flushScheduled = false;
    // The owner cannot keep up: connected links are not read until it can.
    bool readingPaused = false;
    // Frame headers and pieces of a batch being sent; kept for their room.
    std::vector<std::array<std::uint8_t, wire::frameHeaderSize>> batchHeaders;
    std::vector<std::span<const std::uint8_t>> batchPieces;

    // --- reports ------------------------------------------------------------------------------

    void reportLater(std::function<void(PeerSessionDelegate&)> call)
    {
        reports.push_back([this, call = std::move(call)] {
            if (delegate)
                call(*delegate);
        });
        if (!flushScheduled) {
            flushScheduled = true;
            QMetaObject::invokeMethod(
                &context,
                [this] {
                    flushScheduled = false;
                    flushReports();
                },
                Qt::QueuedConnection);
        }
    }

    // Runs the waiting reports; false when the session went away during one of them.
    bool flushReports()
    {
        const std::shared_ptr<bool> stillAlive = alive;
        while (!reports.empty()) {
            auto report = std::move(reports.front());
            reports.pop_front();
            report();
            if (!*stillAlive)
                return false;
        }
        return true;
    }

    void reportState(const std::string& peer, PeerState state)
    {
        reportLater([this, peer, state](PeerSessionDelegate& d) { d.peerDidChangeState(self, peer, state); });
    }

    void reportFailure(const std::string& peer, const std::string& error)
    {
        reportLater([this, peer, error](PeerSessionDelegate& d) { d.connectionWithPeerFailed(self, peer, error); });
    }

    // --- listening and beacons ----------------------------------------------------------------

    void start()
    {
        security = options.security;
        if (!security) {
            auto home = TlsLinkSecurity::forFolder(Paths::library());
            if (!home) {
                // No key, no links: a session that cannot prove who it is stays silent.
                fail(home.error());
                return;
            }
            security = *home;
        }
        discovery = std::make_unique<LanDiscovery>(
            LanDiscovery::Identity {sessionID, peerID, displayName, security->fingerprint()}, options,
            LanDiscovery::Callbacks {
                [this](const std::string& peer, const LanDiscovery::Peer& found) {
                    forgetOldNames();
                    heardOf[peer] = Heard {found.displayName, found.fingerprint};
                    reportState(peer, PeerState::Available);
                },
                [this](const std::string& peer) { reportState(peer, PeerState::Unavailable); },
                [this](const std::string& error) {
                    reportLater([this, error](PeerSessionDelegate& d) { d.didFailWithError(self, error); });
                },
            });
        if (!listen())
            return;
        server->setMaxPendingConnections(static_cast<int>(options.maximumPendingLinks));
        QObject::connect(server.get(), &QTcpServer::newConnection, &context, [this] { acceptIncoming(); });
        for (const auto& address : options.peerAddresses)
            (void)discovery->addTarget(address); // checked when the options were read

        QObject::connect(&linkTimer, &QTimer::timeout, &context, [this] { linkTick(); });
        linkTimer.setInterval(static_cast<int>(std::max(0.05, std::min(options.keepAliveInterval, 1.0) / 4) * 1000));
        linkTimer.start();
    }

    // Links and unicast beacons share one port number: the fixed one, else (when it is taken and
    // was not asked for by number) a few ephemeral ones until the datagram side is free as well.
    bool listen()
    {
        const QHostAddress bindAddress
            = options.loopbackOnly ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::Any);
        std::uint16_t wanted = options.port;
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::unique_ptr<QTcpServer, LaterDeleter<QTcpServer>> candidate(new QTcpServer);
            candidate->setProxy(QNetworkProxy::NoProxy);
            // Room in the kernel for a burst of connections: past it a real device's connection
            // waits for TCP's retries (seconds) behind sockets that are about to be turned away.
            candidate->setListenBacklogSize(listenBacklog);
            if (!candidate->listen(bindAddress, wanted)) {
                if (wanted != 0 && options.portFallback) {
                    Log::write("peer session: port %u is taken (another Orbisend on this machine?), using another",
                        unsigned(wanted));
                    wanted = 0;
                    continue;
                }
                fail("cannot listen on port " + std::to_string(wanted) + ": " + candidate->errorString().toStdString());
                return false;
            }
            const Status beacons = discovery->start(candidate->serverPort());
            if (beacons) {
                server = std::move(candidate);
                if (wanted != options.port)
                    Log::write("peer session: links and beacons on port %u", unsigned(server->serverPort()));
                return true;
            }
            if (wanted != 0 && !options.portFallback) {
                fail(beacons.error());
                return false;
            }
            wanted = 0;
        }
        fail("no free port for links and beacons");
        return false;
    }

    void fail(const std::string& error)
    {
        Log::write("peer session: %s", error.c_str());
        reportLater([this, error](PeerSessionDelegate& d) { d.didFailWithError(self, error); });
    }

    // Names of departed peers are kept for late reports, but not without end.
    void forgetOldNames()
    {
        if (heardOf.size() < 4 * options.maximumKnownPeers)
            return;
        std::erase_if(
            heardOf, [this](const auto& entry) { return !discovery->peer(entry.first) && !linkToPeer(entry.first); });
    }

    // --- links --------------------------------------------------------------------------------

    Link* findLink(std::uint64_t id)
    {
        const auto found = links.find(id);
        return found == links.end() ? nullptr : found->second.get();
    }

    Link* linkToPeer(const std::string& peer)
    {
        for (auto& [id, link] : links)
            if (link->peerID == peer)
                return link.get();
        return nullptr;
    }

    static bool pending(const Link& link) { return link.role == Role::Inbound && link.phase != Phase::Connected; }

    std::size_t pendingInbound() const
    {
        return static_cast<std::size_t>(
            std::count_if(links.begin(), links.end(), [](const auto& entry) { return pending(*entry.second); }));
    }

    std::map<std::string, std::size_t> pendingByHost() const
    {
        std::map<std::string, std::size_t> counts;
        for (const auto& [id, link] : links)
            if (pending(*link))
                ++counts[link->host];
        return counts;
    }

    // The pending link of a host (of any host, given none) that has come least far, the oldest of
    // those: a socket that never said a word before one in its handshake, that before one already
    // asking. A device that gets on with its handshake is not pushed out by sockets that stay
    // silent, however fast they come.
    std::optional<std::uint64_t> oldestPendingOf(const std::optional<std::string>& host) const
    {
        const auto progress = [](const Link& link) {
            if (link.phase == Phase::Securing && !link.heard && !hasUnreadBytes(*link.socket))
                return 0;
            switch (link.phase) {
            case Phase::Securing:
                return 1;
            case Phase::Requested:
                return 3;
            default:
                return 2;
            }
        };
        std::optional<std::uint64_t> chosen;
        int chosenProgress = 4;
        for (const auto& [id, link] : links) { // ordered by id, so by age
            if (!pending(*link) || (host && link->host != *host))
                continue;
            if (const int made = progress(*link); made < chosenProgress) {
                chosen = id;
                chosenProgress = made;
            }
        }
        return chosen;
    }

    // One address never holds every pending slot: past its share its own oldest pending link
    // makes room; when the table is full, the oldest pending link of all does, whatever its
    // address (an order of addresses would let an attacker whose addresses sort after a victim's
    // always win). The newest link wins, so idle sockets or requests nobody answers cannot lock
    // every other device out.
    void makeRoomForLinkFrom(const std::string& host)
    {
        std::optional<std::string> evictFrom;
        const auto counts = pendingByHost();
        if (const auto own = counts.find(host);
            own != counts.end() && own->second >= options.maximumPendingLinksPerAddress)
            evictFrom = host;
        else if (pendingInbound() < options.maximumPendingLinks)
            return;
        if (const auto oldest = oldestPendingOf(evictFrom))
            refuse(*oldest, evictFrom ? "too many pending links from one address" : "too many pending links");
    }

    // Links past the handshake, in all and of the given key.
    std::pair<std::size_t, std::size_t> establishedLinks(const std::string& key) const
    {
        std::size_t all = 0;
        std::size_t ofKey = 0;
        for (const auto& [id, link] : links) {
            if (link->phase != Phase::Requested && link->phase != Phase::Connected)
                continue;
            ++all;
            if (link->channel && link->channel->peerFingerprint() == key)
                ++ofKey;
        }
        return {all, ofKey};
    }

    Link& addLink(QTcpSocket* socket, Role role)
    {
        auto link = std::make_unique<Link>();
        link->id = nextLink++;
        link->role = role;
        link->socket = socket;
        link->lastReceived = link->lastSent = secondsNow();
        socket->setReadBufferSize(socketReadBuffer);
        link->channel
            = security->channel(role == Role::Outbound ? LinkSecurity::Role::Client : LinkSecurity::Role::Server,
                LinkChannel::Transport {
                    [socket](std::span<std::uint8_t> into) { return readFromSocket(*socket, into); },
                    [socket](std::span<const std::uint8_t> bytes) {
                        const std::span<const std::uint8_t> one[] = {bytes};
                        writeToSocket(*socket, one);
                    },
                    [socket](std::span<const std::span<const std::uint8_t>> pieces) { writeToSocket(*socket, pieces); },
                });
        const std::uint64_t id = link->id;
        QObject::connect(socket, &QTcpSocket::readyRead, &context, [this, id] { readLink(id); });
        QObject::connect(
            socket, &QTcpSocket::disconnected, &context, [this, id] { linkLost(id, "closed by the peer"); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, &context, [this, id](QAbstractSocket::SocketError) {
            if (Link* l = findLink(id))
                linkLost(id, l->socket->errorString().toStdString());
        });
        Link& added = *link;
        links.emplace(id, std::move(link));
        return added;
    }

    void acceptIncoming()
    {
        while (server && server->hasPendingConnections()) {
            QTcpSocket* socket = server->nextPendingConnection();
            const std::string from = describe(socket->peerAddress(), socket->peerPort());
            if (!available || !security || (options.loopbackOnly && !socket->peerAddress().isLoopback())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            const std::string host = socket->peerAddress().toString().toStdString();
            makeRoomForLinkFrom(host);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Link& link = addLink(socket, Role::Inbound);
            link.address = from;
            link.host = host;
            enterPhase(link, Phase::Securing);
        }
    }

    // Every phase's time limit is set here. The handshake (TLS, then who each side is, then the
    // request) has handshakeTimeout from the moment TCP is up; an outbound request as a whole has
    // the time its caller gave it.
    void enterPhase(Link& link, Phase phase)
    {
        const double now = secondsNow();
        link.phase = phase;
        switch (phase) {
        case Phase::TcpConnecting:
        case Phase::AwaitAnswer:
            link.deadline = link.requestDeadline;
            break;
        case Phase::Securing:
            link.deadline = now + options.handshakeTimeout;
            if (link.role == Role::Outbound)
                link.deadline = std::min(link.deadline, link.requestDeadline);
            break;
        case Phase::AwaitHello:
        case Phase::AwaitRequest:
            break; // still the handshake's time
        case Phase::Requested:
            // The requester withdraws in its own time; this only reclaims links whose requester
            // vanished without a word, so they cannot hold the pending slots for ever.
            link.deadline = now + 2 * defaultConnectTimeout;
            break;
        case Phase::Connected:
            link.deadline = 0.0;
            link.lastReceived = now;
            break;
        }
    }

    // Frames go into the link's channel; control frames leave at once, data is sealed in large
    // records, when enough has gathered or at the end of this turn of the loop.
    void write(Link& link, wire::FrameType type, std::span<const std::uint8_t> payload = {})
    {
        if (link.phase == Phase::TcpConnecting || link.phase == Phase::Securing)
            return; // nothing leaves before the link is secured
        const auto header = wire::frameHeader(type, payload.size());
        Status written = link.channel->write(header);
        if (written && !payload.empty())
            written = link.channel->write(payload);
        if (written && type != wire::FrameType::Data)
            written = link.channel->flush();
        wrote(link, written);
    }

    // What every write does after it: a link whose channel failed ends (callers may be walking
    // the links, so once they are done), gathered data is sealed at the end of the turn.
    void wrote(Link& link, const Status& written)
    {
        if (!written) {
            QMetaObject::invokeMethod(
                &context, [this, id = link.id, why = written.error()] { refuse(id, why); }, Qt::QueuedConnection);
            return;
        }
        if (link.channel->gatheredBytes() > 0)
            scheduleSeal();
        link.lastSent = secondsNow();
    }

    // Frames several data packets and hands them to the link's channel as one write.
    void writeData(Link& link, std::span<const std::span<const std::uint8_t>> packets)
    {
        batchHeaders.resize(packets.size());
        batchPieces.clear();
        for (std::size_t index = 0; index < packets.size(); ++index) {
            batchHeaders[index] = wire::frameHeader(wire::FrameType::Data, packets[index].size());
            batchPieces.emplace_back(batchHeaders[index]);
            if (!packets[index].empty())
                batchPieces.push_back(packets[index]);
        }
        wrote(link, link.channel->writePieces(batchPieces));
    }

    // Whole data frames, already framed, to the link's channel.
    void writeFrames(Link& link, std::span<const std::uint8_t> frames) { wrote(link, link.channel->write(frames)); }

    void setReadingPaused(bool paused)
    {
        if (paused == readingPaused)
            return;
        readingPaused = paused;
        if (paused)
            return;
        // What waited in the sockets raises no new signal: read it now.
        QMetaObject::invokeMethod(
            &context,
            [this] {
                std::vector<std::uint64_t> ids;
                for (const auto& [id, link] : links)
                    ids.push_back(id);
                for (const auto id : ids)
                    if (!readingPaused)
                        readLink(id);
            },
            Qt::QueuedConnection);
    }

    void scheduleSeal()
    {
        if (sealScheduled)
            return;
        sealScheduled = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                sealScheduled = false;
                std::vector<std::pair<std::uint64_t, std::string>> broken;
                for (auto& [id, link] : links)
                    if (const Status sealed = link->channel->flush(); !sealed)
                        broken.emplace_back(id, sealed.error());
                for (const auto& [id, why] : broken)
                    refuse(id, why);
            },
            Qt::QueuedConnection);
    }

    // Says goodbye on the stream (after what is gathered) while the socket can still carry it.
    static void closeChannel(Link& link)
    {
        if (link.channel && link.socket->state() == QAbstractSocket::ConnectedState)
            link.channel->close();
    }

    void sendHello(Link& link)
    {
        wire::Hello hello;
        hello.sessionID = sessionID;
        hello.peerID = peerID;
        hello.displayName = displayName;
        write(link, wire::FrameType::Hello, wire::encodeHello(hello));
    }

    // Takes a link out and closes it; the caller reports what the delegate should hear.
    void closeLink(std::uint64_t id)
    {
        const auto found = links.find(id);
        if (found == links.end())
            return;
        closeChannel(*found->second);
        retire(found->second->socket);
        links.erase(found);
    }

    // The link ended without our asking: report it as the phase it was in deserves.
    void linkLost(std::uint64_t id, const std::string& why)
    {
        Link* link = findLink(id);
        if (!link)
            return;
        const Phase phase = link->phase;
        const Role role = link->role;
        const std::string peer = link->peerID;
        closeLink(id);
        if (phase == Phase::Connected)
            reportState(peer, PeerState::Disconnected);
        else if (role == Role::Outbound)
            reportFailure(peer, why);
        // An inbound link that was never connected ends quietly: the request simply is gone.
    }

    // Bad input: close, log, and tell the delegate only about a link it knew as connected.
    void refuse(std::uint64_t id, const std::string& why)
    {
        Link* link = findLink(id);
        if (!link)
            return;
        Log::write("peer session: closed link with %s: %s", link->address.c_str(), why.c_str());
        // The abort reports the socket's end at once; the reason the caller gave is the one to tell.
        QObject::disconnect(link->socket, nullptr, &context, nullptr);
        link->socket->abort();
        linkLost(id, why);
    }

    // Everything a link's socket holds, through its channel: first the TLS handshake, then
    // frames. Reading stops only when the channel has nothing whole left, so a link could pause
    // here and pick up where it stopped by calling this again.
    void readLink(std::uint64_t id)
    {
        const std::shared_ptr<bool> stillAlive = alive;
        std::size_t readThisTurn = 0;
        std::size_t framesLeftThisTurn = framesPerTurn;
        for (;;) {
            Link* link = findLink(id);
            if (!link || link->phase == Phase::TcpConnecting)
                return;
            if (link->phase == Phase::Securing) {
                link->heard = link->heard || link->socket->bytesAvailable() > 0;
                if (!advanceHandshake(*link))
                    return;
                continue;
            }
            // Left in the socket, the rest holds the peer back (TCP's window) instead of our memory.
            if (readingPaused && link->phase == Phase::Connected)
                return;
            // Frames already cut go first: a turn cut short by its frame count left some.
            switch (handleWholeFrames(id, framesLeftThisTurn, *stillAlive)) {
            case FramesHandled::LinkGone:
                return;
            case FramesHandled::TurnSpent:
                continueInLaterTurn(id);
                return;
            case FramesHandled::AllWhole:
                break;
            }
            if (readThisTurn >= readTurn) {
                continueInLaterTurn(id);
                return;
            }
            // A read gives one record at most; several fill the room before frames are cut.
            const auto room = link->decoder.prepare(readChunk);
            std::size_t filled = 0;
            Result<std::size_t> got = std::size_t {0};
            do {
                got = link->channel->read(room.subspan(filled));
                filled += got ? *got : 0;
            } while (got && *got > 0 && filled < room.size());
            link->decoder.commit(filled);
            readThisTurn += filled;
            if (!got) {
                refuse(id, got.error());
                return;
            }
            if (filled == 0) {
                if (link->channel->ended())
                    linkLost(id, "closed by the peer");
                return;
            }
            link->lastReceived = secondsNow();
        }
    }

    enum class FramesHandled { AllWhole, TurnSpent, LinkGone };

    // Hands on the frames the link's decoder holds whole, as many as the turn has left.
    FramesHandled handleWholeFrames(std::uint64_t id, std::size_t& framesLeft, const bool& stillAlive)
    {
        for (;;) {
            Link* link = findLink(id);
            if (!link)
                return FramesHandled::LinkGone;
            if (framesLeft == 0)
                return FramesHandled::TurnSpent;
            auto frame = link->decoder.next();
            if (!frame) {
                refuse(id, frame.error());
                return FramesHandled::LinkGone;
            }
            if (!*frame)
                return FramesHandled::AllWhole;
            --framesLeft;
            handleFrame(*link, std::move(**frame));
            if (!stillAlive)
                return FramesHandled::LinkGone;
        }
    }

    // What is left raises no new signal: the link goes on in a later turn of the loop.
    void continueInLaterTurn(std::uint64_t id)
    {
        Link* link = findLink(id);
        if (!link || link->readContinues)
            return;
        link->readContinues = true;
        QMetaObject::invokeMethod(
            &context,
            [this, id] {
                if (Link* waiting = findLink(id)) {
                    waiting->readContinues = false;
                    readLink(id);
                }
            },
            Qt::QueuedConnection);
    }

    void handleFrame(Link& link, wire::Frame frame)
    {
        const std::uint64_t id = link.id;
        switch (link.phase) {
        case Phase::TcpConnecting:
        case Phase::Securing:
            refuse(id, "data before the link was secured");
            return;
        case Phase::AwaitHello:
            if (frame.type != wire::FrameType::Hello) {
                refuse(id, "no handshake");
                return;
            }
            handleHello(link, frame.payload);
            return;
        case Phase::AwaitRequest:
            if (frame.type != wire::FrameType::ConnectRequest) {
                refuse(id, "expected a connection request");
                return;
            }
            if (const auto [all, ofKey] = establishedLinks(link.channel->peerFingerprint());
                all >= options.maximumLinks || ofKey >= options.maximumLinksPerKey) {
                refuse(id, all >= options.maximumLinks ? "too many links" : "too many links with one key");
                return;
            }
            enterPhase(link, Phase::Requested);
            reportLater([this, peer = link.peerID](
                            PeerSessionDelegate& d) { d.didReceiveConnectionRequestFromPeer(self, peer); });
            return;
        case Phase::Requested:
            if (frame.type == wire::FrameType::Bye)
                linkLost(id, "request withdrawn");
            else if (frame.type != wire::FrameType::KeepAlive)
                refuse(id, "unexpected frame while the request is open");
            return;
        case Phase::AwaitAnswer:
            if (frame.type == wire::FrameType::Accept) {
                enterPhase(link, Phase::Connected);
                reportState(link.peerID, PeerState::Connected);
            } else if (frame.type == wire::FrameType::Deny) {
                const std::string peer = link.peerID;
                closeLink(id);
                reportFailure(peer, std::string(connectionDeclinedError));
            } else if (frame.type != wire::FrameType::KeepAlive) {
                refuse(id, "unexpected frame while waiting for an answer");
            }
            return;
        case Phase::Connected:
            switch (frame.type) {
            case wire::FrameType::Data: {
                // Reports queued before this packet go first, so Connected precedes data.
                if (!flushReports())
                    return;
                if (!findLink(id))
                    return;
                if (handler) {
                    const std::string from = link.peerID; // the handler may close the link
                    handler(std::move(frame.payload), from);
                }
                return;
            }
            case wire::FrameType::KeepAlive:
                return;
            case wire::FrameType::Bye:
                linkLost(id, "disconnected by the peer");
                return;
            default:
                refuse(id, "unexpected control frame on a connected link");
                return;
            }
        }
    }

    // Moves the TLS handshake on; true once the link is secured and its peer holds the key its
    // beacon announced. Then each side says who it is (and the requester asks), inside TLS.
    bool advanceHandshake(Link& link)
    {
        const std::uint64_t id = link.id;
        const Result<bool> secured = link.channel->handshake();
        if (!secured) {
            refuse(id, secured.error());
            return false;
        }
        if (!*secured)
            return false;
        const std::string& proven = link.channel->peerFingerprint();
        if (link.role == Role::Outbound && proven != link.announcedFingerprint) {
            refuse(id, fingerprintMismatch(proven));
            return false;
        }
        enterPhase(link, Phase::AwaitHello);
        if (link.role == Role::Outbound) {
            sendHello(link);
            write(link, wire::FrameType::ConnectRequest);
        }
        return true;
    }

    static std::string fingerprintMismatch(const std::string& proven)
    {
        return "its certificate " + Fingerprint::shortForm(proven) + " " + std::string(keyMismatchError);
    }

    void handleHello(Link& link, std::span<const std::uint8_t> payload)
    {
        const std::uint64_t id = link.id;
        auto hello = wire::decodeHello(payload);
        if (!hello) {
            refuse(id, hello.error());
            return;
        }
        if (hello->version != wire::protocolVersion) {
            refuse(id, "unknown protocol version " + std::to_string(hello->version));
            return;
        }
        if (hello->sessionID != sessionID) {
            refuse(id, "wrong session \"" + hello->sessionID + "\"");
            return;
        }
        if (hello->peerID == peerID) {
            refuse(id, "link to itself");
            return;
        }
        if (link.role == Role::Outbound) {
            if (hello->peerID != link.peerID) {
                refuse(id, "answered by another peer than the one asked");
                return;
            }
            link.displayName = hello->displayName;
            heardOf[link.peerID] = Heard {hello->displayName, link.channel->peerFingerprint()};
            forgetOldNames();
            enterPhase(link, Phase::AwaitAnswer);
            return;
        }
        if (Link* other = linkToPeer(hello->peerID); other && other != &link) {
            refuse(id, "second link from the same peer");
            return;
        }
        // A peer that announced itself must link with the key it announced; one never heard of is
        // who its certificate says.
        const std::string& proven = link.channel->peerFingerprint();
        if (const LanDiscovery::Peer* announced = discovery->peer(hello->peerID);
            announced && announced->fingerprint != proven) {
            refuse(id, fingerprintMismatch(proven));
            return;
        }
        link.peerID = hello->peerID;
        link.displayName = hello->displayName;
        heardOf[link.peerID] = Heard {hello->displayName, proven};
        // Links that come and go under new identifiers must not grow it without end either.
        forgetOldNames();
        enterPhase(link, Phase::AwaitRequest);
        sendHello(link);
    }

    // Connected links of every peer, or of those in toPeers.
    bool addressed(const Link& link, const std::vector<std::string>* toPeers) const
    {
        return link.phase == Phase::Connected
            && (!toPeers || std::find(toPeers->begin(), toPeers->end(), link.peerID) != toPeers->end());
    }

    Status send(std::span<const std::uint8_t> data, const std::vector<std::string>* toPeers)
    {
        if (data.size() > PeerSession::maximumPacketSize)
            return Error {"packet of " + std::to_string(data.size()) + " bytes is larger than the limit"};
        bool sent = false;
        for (auto& [id, link] : links) {
            if (!addressed(*link, toPeers))
                continue;
            write(*link, wire::FrameType::Data, data);
            sent = true;
        }
        if (!sent)
            return Error {"no connected peer"};
        // Short packets are mostly messages the peer answers: they leave now, not when the event
        // loop next turns to the socket, which may be after long work. Bulk data gathers a while. A
        // flush can find its link broken and end it on the spot, so the walk steps past a link first.
        for (auto entry = links.begin(); entry != links.end();) {
            Link& link = *entry->second;
            ++entry;
            if (!addressed(link, toPeers))
                continue;
            if (data.size() <= promptPacketSize) {
                if (!link.channel->flush())
                    continue; // the write path has already arranged the link's end
                link.socket->flush();
            } else if (link.socket->bytesToWrite() >= gatheredWriteSize) {
                // Only what is sealed already: sealing here too would cut records to one packet each.
                link.socket->flush();
            }
        }
        return success();
    }

    Status sendPackets(std::span<const std::span<const std::uint8_t>> packets, const std::vector<std::string>* toPeers)
    {
        for (const auto packet : packets)
            if (packet.size() > PeerSession::maximumPacketSize)
                return Error {"packet of " + std::to_string(packet.size()) + " bytes is larger than the limit"};
        bool sent = false;
        for (auto& [id, link] : links) {
            if (!addressed(*link, toPeers))
                continue;
            writeData(*link, packets);
            sent = true;
        }
        return sent ? success() : Status(Error {"no connected peer"});
    }

    // Frames laid-out packets where they lie, their headers in the room before each, and hands the
    // batch to each link's channel in one piece: no copy to gather them.
    Status sendLaidOutPackets(const LaidOutPackets& packets, const std::vector<std::string>* toPeers)
    {
        const std::size_t extent = packets.extent();
        if (extent > packets.buffer.size())
            return Error {"the packets overrun their buffer"};
        if (packets.room != wire::frameHeaderSize) {
            const auto pieces = packets.packets();
            return sendPackets(pieces, toPeers);
        }
        std::size_t at = 0;
        for (const std::size_t size : packets.sizes) {
            if (size > PeerSession::maximumPacketSize)
                return Error {"packet of " + std::to_string(size) + " bytes is larger than the limit"};
            const auto header = wire::frameHeader(wire::FrameType::Data, size);
            std::copy(header.begin(), header.end(), packets.buffer.begin() + static_cast<std::ptrdiff_t>(at));
            at += packets.room + size;
        }
        const std::span<const std::uint8_t> frames = packets.buffer.first(extent);
        bool sent = false;
        for (auto& [id, link] : links) {
            if (!addressed(*link, toPeers))
                continue;
            writeFrames(*link, frames);
            sent = true;
        }
        return sent ? success() : Status(Error {"no connected peer"});
    }

    void linkTick()
    {
        const double now = secondsNow();
        std::vector<std::pair<std::uint64_t, std::string>> expired;
        for (auto& [id, link] : links) {
            if (link->phase == Phase::Connected) {
                // A link not read is not silent: its signs of life wait in the socket.
                if (readingPaused)
                    link->lastReceived = now;
                if (now - link->lastReceived > options.keepAliveTimeout)
                    expired.emplace_back(id, "no sign of life");
                else if (now - link->lastSent >= options.keepAliveInterval)
                    write(*link, wire::FrameType::KeepAlive);
            } else if (link->deadline > 0.0 && now > link->deadline) {
                const bool handshaking = link->phase == Phase::Securing || link->phase == Phase::AwaitHello
                    || link->phase == Phase::AwaitRequest;
                expired.emplace_back(id,
                    link->phase == Phase::Requested ? "request left without an answer"
                        : handshaking               ? "handshake never completed"
                                                    : "timed out");
            }
        }
        for (const auto& [id, why] : expired) {
            Link* link = findLink(id);
            if (!link)
                continue;
            if (link->role == Role::Outbound && link->phase != Phase::Connected) {
                // Our own request ran out of time: withdraw it politely.
                write(*link, wire::FrameType::Bye);
                linkLost(id, "connection request timed out");
            } else {
                refuse(id, why);
            }
        }
    }
};

LanPeerSession::LanPeerSession(std::string sessionID, std::string displayName, LanPeerOptions options)
    : d(std::make_unique<Private>(*this, std::move(sessionID), std::move(displayName), std::move(options)))
{
    d->start();
}

LanPeerSession::~LanPeerSession()
{
    for (auto& [id, link] : d->links)
        if (link->phase == Private::Phase::Connected)
            d->write(*link, wire::FrameType::Bye);
}

const std::string& LanPeerSession::sessionID() const { return d->sessionID; }
const std::string& LanPeerSession::displayName() const { return d->displayName; }
const std::string& LanPeerSession::peerID() const { return d->peerID; }

const std::string& LanPeerSession::fingerprint() const
{
    static const std::string none;
    return d->security ? d->security->fingerprint() : none;
}

void LanPeerSession::setDataReceiveHandler(DataReceiveHandler handler) { d->handler = std::move(handler); }
void LanPeerSession::setDelegate(PeerSessionDelegate* delegate) { d->delegate = delegate; }
bool LanPeerSession::isAvailable() const { return d->available; }

void LanPeerSession::setAvailable(bool available)
{
    if (available == d->available)
        return;
    d->available = available;
    if (d->server)
        d->discovery->setAnnouncing(available);
}

std::string LanPeerSession::displayNameForPeer(const std::string& peerID) const
{
    if (peerID == d->peerID)
        return d->displayName;
    const auto found = d->heardOf.find(peerID);
    return found == d->heardOf.end() ? std::string() : found->second.displayName;
}

std::string LanPeerSession::fingerprintForPeer(const std::string& peerID) const
{
    if (peerID == d->peerID)
        return fingerprint();
    if (const auto* link = d->linkToPeer(peerID); link && !link->channel->peerFingerprint().empty())
        return link->channel->peerFingerprint();
    const auto found = d->heardOf.find(peerID);
    return found == d->heardOf.end() ? std::string() : found->second.fingerprint;
}

std::vector<std::string> LanPeerSession::peersWithConnectionState(PeerState state) const
{
    std::vector<std::string> result;
    switch (state) {
    case PeerState::Available:
        if (!d->discovery)
            break;
        for (const auto& [id, peer] : d->discovery->peers())
            if (!d->linkToPeer(id))
                result.push_back(id);
        break;
    case PeerState::Connected:
    case PeerState::Connecting:
        for (const auto& [id, link] : d->links) {
            const bool connected = link->phase == Private::Phase::Connected;
            if (state == PeerState::Connected ? connected : (link->role == Private::Role::Outbound && !connected))
                result.push_back(link->peerID);
        }
        break;
    case PeerState::Unavailable:
    case PeerState::Disconnected:
        break;
    }
    return result;
}

void LanPeerSession::connectToPeer(const std::string& peerID, double timeoutSeconds)
{
    const LanDiscovery::Peer* known = d->server ? d->discovery->peer(peerID) : nullptr;
    if (!d->available || !d->security || !known) {
        d->reportFailure(peerID, "peer is not available");
        return;
    }
    if (d->linkToPeer(peerID)) {
        d->reportFailure(peerID, "already linked to this peer");
        return;
    }
    auto* socket = new QTcpSocket;
    // Peers are on this network: never through a system proxy, which would also start Qt's proxy
    // lookup (a thread and its libraries) for every link.
    socket->setProxy(QNetworkProxy::NoProxy);
    auto& link = d->addLink(socket, Private::Role::Outbound);
    link.peerID = peerID;
    const QHostAddress address(QString::fromStdString(known->host));
    const quint16 port = known->port;
    link.displayName = known->displayName;
    link.announcedFingerprint = known->fingerprint;
    link.address = describe(address, port);
    link.requestDeadline = secondsNow() + (timeoutSeconds > 0 ? timeoutSeconds : defaultConnectTimeout);
    d->enterPhase(link, Private::Phase::TcpConnecting);
    const std::uint64_t id = link.id;
    QObject::connect(socket, &QTcpSocket::connected, &d->context, [this, id] {
        auto* l = d->findLink(id);
        if (!l)
            return;
        l->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        d->enterPhase(*l, Private::Phase::Securing);
        d->advanceHandshake(*l); // the client speaks first
    });
    d->reportState(peerID, PeerState::Connecting);
    socket->connectToHost(address, port);
}

Status LanPeerSession::acceptConnectionFromPeer(const std::string& peerID)
{
    auto* link = d->linkToPeer(peerID);
    if (!link || link->role != Private::Role::Inbound || link->phase != Private::Phase::Requested)
        return Error {"no pending connection request from peer " + peerID};
    d->enterPhase(*link, Private::Phase::Connected);
    link->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    d->write(*link, wire::FrameType::Accept);
    d->reportState(peerID, PeerState::Connected);
    return success();
}

void LanPeerSession::denyConnectionFromPeer(const std::string& peerID)
{
    auto* link = d->linkToPeer(peerID);
    if (!link || link->role != Private::Role::Inbound || link->phase != Private::Phase::Requested)
        return;
    d->write(*link, wire::FrameType::Deny);
    d->closeLink(link->id);
}

void LanPeerSession::disconnectFromAllPeers()
{
    std::vector<std::uint64_t> ids;
    for (const auto& [id, link] : d->links)
        ids.push_back(id);
    for (const auto id : ids) {
        auto* link = d->findLink(id);
        const auto phase = link->phase;
        const auto role = link->role;
        const std::string peer = link->peerID;
        if (link->socket->state() == QAbstractSocket::ConnectedState) {
            const bool openRequest = role == Private::Role::Inbound && phase == Private::Phase::Requested;
            d->write(*link, openRequest ? wire::FrameType::Deny : wire::FrameType::Bye);
        }
        d->closeLink(id);
        if (phase == Private::Phase::Connected)
            d->reportState(peer, PeerState::Disconnected);
        else if (role == Private::Role::Outbound)
            d->reportFailure(peer, "connection cancelled");
    }
}

Status LanPeerSession::sendDataToAllPeers(std::span<const std::uint8_t> data) { return d->send(data, nullptr); }

Status LanPeerSession::sendData(std::span<const std::uint8_t> data, const std::vector<std::string>& toPeers)
{
    return d->send(data, &toPeers);
}

Status LanPeerSession::sendPacketsToAllPeers(std::span<const std::span<const std::uint8_t>> packets)
{
    return d->sendPackets(packets, nullptr);
}

std::size_t LanPeerSession::packetRoom() const { return wire::frameHeaderSize; }

Status LanPeerSession::sendLaidOutPackets(const LaidOutPackets& packets, const std::vector<std::string>& toPeers)
{
    return d->sendLaidOutPackets(packets, &toPeers);
}

Status LanPeerSession::sendLaidOutPacketsToAllPeers(const LaidOutPackets& packets)
{
    return d->sendLaidOutPackets(packets, nullptr);
}

Status LanPeerSession::sendPackets(
    std::span<const std::span<const std::uint8_t>> packets, const std::vector<std::string>& toPeers)
{
    return d->sendPackets(packets, &toPeers);
}

void LanPeerSession::setReadingPaused(bool paused) { d->setReadingPaused(paused); }

std::uint16_t LanPeerSession::port() const { return d->server ? d->server->serverPort() : 0; }

Status LanPeerSession::addPeerAddress(const std::string& address)
{
    if (!d->server)
        return Error {"the session is not listening"};
    return d->discovery->addTarget(address);
}

std::string LanPeerSession::addressForPeer(const std::string& peerID) const
{
    const LanDiscovery::Peer* peer = d->server ? d->discovery->peer(peerID) : nullptr;
    if (!peer)
        return {};
    const bool ipv6 = peer->host.find(':') != std::string::npos;
    return (ipv6 ? "[" + peer->host + "]" : peer->host) + ":" + std::to_string(peer->port);
}

std::vector<std::string> LanPeerSession::ownAddresses() const
{
    return d->server ? d->discovery->ownAddresses() : std::vector<std::string> {};
}

std::size_t LanPeerSession::queuedBytes() const
{
    std::size_t total = 0;
    for (const auto& [id, link] : d->links) {
        total += static_cast<std::size_t>(link->socket->bytesToWrite()) + link->channel->gatheredBytes();
        // And what the kernel holds, not yet sent or not yet acknowledged: a sender that waits
        // while the kernel is half full rarely overfills it. What the kernel refuses goes to Qt's
        // buffer, which takes fresh memory for every large write: a page fault per 4 KiB.
        int held = 0;
        if (const qintptr descriptor = link->socket->socketDescriptor();
            descriptor >= 0 && ::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &held) == 0 && held > 0)
            total += static_cast<std::size_t>(held);
    }
    return total;
}

PeerSessionFactory LanPeerSession::factory(LanPeerOptions options)
{
    return [options](const std::string& sessionID, const std::string& displayName) -> std::unique_ptr<PeerSession> {
        return std::make_unique<LanPeerSession>(sessionID, displayName, options);
    };
}

} // namespace orbisend
