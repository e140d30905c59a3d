/*
 * Finds peers on the local network by UDP beacons and keeps a table of those heard recently.
 * Private owns all the sockets. One unicast socket per address family holds the beacon port and
 * also sends the multicast. One IPv4 listener joins the group on each chosen interface, and one
 * IPv6 listener is made per interface. checkInterfaces, run after netlink notices and on every
 * beacon tick, keeps the group memberships in step with the interfaces. Each tick announces to
 * fixed targets, to peers whose multicast went quiet, and to the groups, then drops peers silent
 * longer than peerTimeout. heard() adds, refreshes or removes peers and fires the callbacks.
 */
#include "platform/peer/LanDiscovery.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include "foundation/FileDescriptor.h"
#include "foundation/Log.h"
#include "platform/peer/PeerWireProtocol.h"

namespace orbisend {

namespace wire = PeerWireProtocol;

namespace {

// Interfaces settle in bursts (a link, then its addresses): one look after the burst does.
constexpr int interfaceSettleMilliseconds = 100;

// Steady-clock seconds. Only differences of these values are compared, so the epoch does not
// matter.
double secondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QHostAddress normalised(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

QByteArray bytesOf(const Data& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// Disconnects every signal first, so no readyRead reaches Private after the socket is dropped.
// deleteLater defers the delete to the event loop, so a socket dropped while one of its own
// signals is running is not freed beneath it.
struct UdpDeleter {
    void operator()(QUdpSocket* socket) const
    {
        if (socket) {
            socket->disconnect();
            socket->close();
            socket->deleteLater();
        }
    }
};
using UdpSocket = std::unique_ptr<QUdpSocket, UdpDeleter>;

UdpSocket newUdpSocket()
{
    UdpSocket socket(new QUdpSocket);
    // Datagrams go straight to the network, whatever proxy the application sets.
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

// A socket that takes unicast only: bound to the wildcard address of the beacon port, it would
// otherwise also get every multicast datagram any socket of this host joined on that port.
void refuseMulticast(QUdpSocket& socket, bool ipv6)
{
    // IP_MULTICAST_ALL and IPV6_MULTICAST_ALL are Linux socket options. Turned off, they limit a
    // wildcard-bound socket to groups that it joined itself, and these sockets join none.
    const int off = 0;
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    if (ipv6)
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off, sizeof off);
    else
        ::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
}

// By interface index, so that an interface without an IPv4 address yet can still join.
bool changeIPv4Membership(QUdpSocket& socket, const QHostAddress& group, int interfaceIndex, bool join)
{
    ip_mreqn request {};
    // htonl because toIPv4Address returns the address in host byte order.
    request.imr_multiaddr.s_addr = htonl(group.toIPv4Address());
    request.imr_ifindex = interfaceIndex;
    const int result = ::setsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_IP,
        join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof request);
    // A join that fails with EADDRINUSE means the socket is already a member, so repeating a join
    // counts as success. Every other failure, including a failed leave, returns false.
    return result == 0 || (join && errno == EADDRINUSE);
}

std::vector<NetworkInterfaceInfo> currentInterfaces()
{
    std::vector<NetworkInterfaceInfo> result;
    // One entry per interface, whatever its state. Choosing among them is left to
    // interfacesForMulticast.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceInfo info;
        info.index = interface.index();
        info.name = interface.name().toStdString();
        const auto flags = interface.flags();
        // up needs both IsUp and IsRunning, so an interface that is enabled but has no link counts
        // as down.
        info.up = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        info.canMulticast = flags.testFlag(QNetworkInterface::CanMulticast);
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                info.ipv4Addresses.push_back(ip.toString().toStdString());
            else if (ip.protocol() == QAbstractSocket::IPv6Protocol && ip.isLinkLocal())
                info.ipv6LinkLocalAddresses.push_back(QHostAddress(ip.toIPv6Address()).toString().toStdString());
        }
        result.push_back(std::move(info));
    }
    return result;
}

std::string describeInterface(const NetworkInterfaceInfo& interface)
{
    std::string addresses;
    for (const auto* list : {&interface.ipv4Addresses, &interface.ipv6LinkLocalAddresses})
        for (const std::string& address : *list)
            addresses += (addresses.empty() ? "" : ", ") + address;
    return interface.name + " (" + (addresses.empty() ? "no address yet" : addresses) + ")";
}

} // namespace

std::vector<NetworkInterfaceInfo> interfacesForMulticast(
    const std::vector<NetworkInterfaceInfo>& all, const LanPeerOptions& options)
{
    std::vector<NetworkInterfaceInfo> chosen;
    // Loopback-only mode uses no multicast at all, so no interface is chosen.
    if (options.loopbackOnly)
        return chosen;
    for (const NetworkInterfaceInfo& interface : all) {
        if (!interface.up)
            continue;
        // A named interface is the user's choice, loopback included (a namespace's only one).
        const bool wanted = options.interfaceName.empty() ? !interface.loopback && interface.canMulticast
                                                          : interface.name == options.interfaceName;
        if (wanted)
            chosen.push_back(interface);
    }
    return chosen;
}

struct LanDiscovery::Private {
    Private(Identity who, const LanPeerOptions& lanOptions, Callbacks calls)
        : identity(std::move(who))
        , options(lanOptions)
        , callbacks(std::move(calls))
        , group4(QString::fromStdString(options.multicastGroup))
        , group6(QString::fromStdString(options.multicastGroupIPv6))
    {
        QObject::connect(&beaconTimer, &QTimer::timeout, &context, [this] { beaconTick(); });
        // The interval is given in seconds and QTimer takes milliseconds; the fraction is
        // truncated, so 2.5 s becomes 2500 ms.
        beaconTimer.setInterval(static_cast<int>(options.beaconInterval * 1000));
    }

    Identity identity;
    LanPeerOptions options;
    Callbacks callbacks;
    QHostAddress group4;
    QHostAddress group6;
    std::uint16_t port = 0;
    bool isAnnouncing = false;
    bool warnedPeerLimit = false;
    bool warnedNoInterface = false;
    bool checkScheduled = false;

    QObject context; // receiver of every connection; its end cuts them all
    UdpSocket unicast4; // unicast beacons in and out, and multicast out
    UdpSocket unicast6;
    UdpSocket listener4; // the IPv4 group, joined on every chosen interface
    // Keyed by interface index, as are the IPv4 group memberships.
    std::map<int, UdpSocket> listeners6; // the IPv6 group, one per interface (link-local scope)
    std::vector<NetworkInterfaceInfo> interfaces; // the chosen ones, as last looked at
    FileDescriptor netlink;
    std::unique_ptr<QSocketNotifier> netlinkNotifier;
    QTimer beaconTimer;
    // Addresses given to addTarget. Each beacon goes to every one of them by unicast.
    std::vector<std::pair<QHostAddress, quint16>> fixedTargets;
    // Keyed by peer identifier; heard() keeps this table and beaconTick ages it.
    std::map<std::string, Peer> peers;

    // --- sockets ------------------------------------------------------------------------------

    Status start(std::uint16_t unicastPort)
    {
        // A second start drops the unicast sockets of the first.
        unicast4.reset();
        unicast6.reset();
        if (options.loopbackOnly) {
            UdpSocket socket = newUdpSocket();
            if (!socket->bind(QHostAddress(QHostAddress::LocalHost), unicastPort))
                return Error {"cannot receive beacons on port " + std::to_string(unicastPort) + ": "
                    + socket->errorString().toStdString()};
            // localPort is the port actually bound, so a unicastPort of 0 takes a free port, and
            // beacons then advertise that one.
            port = socket->localPort();
            unicast4 = std::move(socket);
            connectReader(*unicast4, true);
            return success();
        }
        // Shared, because the multicast listeners hold the beacon port too (bound to the group's
        // address, so unicast still comes here alone). The link port, taken first and never
        // shared, keeps two sessions of one host off one unicast port.
        const auto share = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
        UdpSocket socket = newUdpSocket();
        if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), unicastPort, share))
            return Error {"cannot receive beacons on port " + std::to_string(unicastPort) + ": "
                + socket->errorString().toStdString()};
        refuseMulticast(*socket, false);
        // A TTL of 1 keeps the multicast on the local link. Loopback lets other sessions on the
        // same host hear it.
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        port = socket->localPort();
        unicast4 = std::move(socket);
        connectReader(*unicast4, true);
        UdpSocket six = newUdpSocket();
        // IPv6 binds the port IPv4 got, so the one port in the beacon serves both families.
        // Failing here costs only IPv6 and is logged.
        if (six->bind(QHostAddress(QHostAddress::AnyIPv6), port, share)) {
            refuseMulticast(*six, true);
            six->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
            six->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
            unicast6 = std::move(six);
            connectReader(*unicast6, true);
        } else {
            Log::write("peer discovery: no IPv6 (%s)", six->errorString().toUtf8().constData());
        }
        startListening();
        return success();
    }

    void connectReader(QUdpSocket& socket, bool unicast)
    {
        QObject::connect(
            &socket, &QUdpSocket::readyRead, &context, [this, &socket, unicast] { readBeacons(socket, unicast); });
    }

    void startListening()
    {
        listener4 = newUdpSocket();
        // Bound to the group's address, so only group datagrams land here. A failure is reported
        // through fail(), but start() still succeeds with unicast alone.
        if (!listener4->bind(group4, options.multicastPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            fail("cannot listen for beacons on port " + std::to_string(options.multicastPort) + ": "
                + listener4->errorString().toStdString());
            listener4.reset();
        } else {
            connectReader(*listener4, false);
        }
        watchInterfaces();
        // The first look joins the group on the interfaces that exist now instead of waiting for a
        // notice or a tick.
        checkInterfaces();
    }

    // Netlink tells of links and addresses as they change; without it the beacon timer looks.
    void watchInterfaces()
    {
        // Non-blocking, so the drain loop below ends once the socket is empty.
        netlink = FileDescriptor(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!netlink.isOpen())
            return;
        sockaddr_nl address {};
        address.nl_family = AF_NETLINK;
        // Subscribes to link changes and to IPv4 and IPv6 address changes.
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (::bind(netlink.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            (void)netlink.close(); // no news by netlink: the timer still looks
            return;
        }
        netlinkNotifier = std::make_unique<QSocketNotifier>(netlink.get(), QSocketNotifier::Read);
        QObject::connect(netlinkNotifier.get(), &QSocketNotifier::activated, &context, [this] {
            // What changed matters less than that something did: drain, then look.
            char buffer[8192];
            // Reads until recv returns 0 or -1, which is EAGAIN once the socket is empty. Messages
            // still queued would make the notifier fire again.
            while (::recv(netlink.get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) { }
            scheduleCheck();
        });
    }

    void scheduleCheck()
    {
        // Coalesces a burst of notices: while a check is pending, further notices add nothing.
        // Five messages within 100 ms give one check.
        if (checkScheduled)
            return;
        checkScheduled = true;
        QTimer::singleShot(interfaceSettleMilliseconds, &context, [this] {
            checkScheduled = false;
            checkInterfaces();
        });
    }

    void fail(const std::string& error)
    {
        Log::write("peer discovery: %s", error.c_str());
        if (callbacks.failed)
            callbacks.failed(error);
    }

    // --- interfaces ---------------------------------------------------------------------------

    static const NetworkInterfaceInfo* byIndex(const std::vector<NetworkInterfaceInfo>& list, int index)
    {
        // Returns a pointer into list, valid until that vector changes; null when no entry has
        // that index.
        const auto found = std::find_if(
            list.begin(), list.end(), [index](const auto& interface) { return interface.index == index; });
        return found == list.end() ? nullptr : &*found;
    }

    void checkInterfaces()
    {
        if (options.loopbackOnly)
            return;
        // Compares the freshly chosen interfaces, by index, with those chosen at the previous
        // check.
        std::vector<NetworkInterfaceInfo> chosen = interfacesForMulticast(currentInterfaces(), options);
        bool changed = false;
        // Interfaces no longer chosen: leave the IPv4 group there, which may fail since the
        // interface can be gone already, and destroy its IPv6 listener.
        for (const NetworkInterfaceInfo& old : interfaces) {
            if (byIndex(chosen, old.index))
                continue;
            Log::write("peer discovery: no longer on %s", old.name.c_str());
            if (listener4)
                (void)changeIPv4Membership(*listener4, group4, old.index, false); // gone already, maybe
            listeners6.erase(old.index);
            changed = true;
        }
        for (const NetworkInterfaceInfo& now : chosen) {
            const NetworkInterfaceInfo* old = byIndex(interfaces, now.index);
            // An interface equal in every field is skipped. A changed one, such as one with a new
            // address, still counts as changed and may gain or lose its IPv6 listener.
            if (old && *old == now)
                continue;
            changed = true;
            Log::write("peer discovery: on %s", describeInterface(now).c_str());
            // Joins the IPv4 group only for an index not seen before. It goes by index, so an
            // interface without an IPv4 address yet can join too.
            if (listener4 && !old && !changeIPv4Membership(*listener4, group4, now.index, true))
                Log::write("peer discovery: cannot join the IPv4 group on %s", now.name.c_str());
            // An IPv6 listener needs a link-local address on the interface. It is dropped when
            // that address goes away and made when one appears.
            if (now.ipv6LinkLocalAddresses.empty())
                listeners6.erase(now.index);
            else if (!listeners6.contains(now.index))
                listenIPv6(now);
        }
        // Warns once per stretch without interfaces, and the flag resets as soon as one is chosen.
        // Only a missing named interface is also reported through the failed callback.
        if (chosen.empty() && !warnedNoInterface && options.interfaceName.empty()) {
            Log::write("peer discovery: no network interface to look for peers on yet");
            warnedNoInterface = true;
        } else if (!options.interfaceName.empty() && chosen.empty() && !warnedNoInterface) {
            fail("no interface \"" + options.interfaceName + "\" for announcing");
            warnedNoInterface = true;
        }
        if (!chosen.empty())
            warnedNoInterface = false;
        // Stored only after the comparison, which needs the previous list.
        interfaces = std::move(chosen);
        // New ground: say so there at once rather than at the next beacon.
        if (changed && isAnnouncing)
            sendBeacon(wire::Beacon::Kind::Announce);
    }

    void listenIPv6(const NetworkInterfaceInfo& interface)
    {
        // The scope ID ties the link-local group address to this one interface.
        QHostAddress scoped = group6;
        scoped.setScopeId(QString::fromStdString(interface.name));
        UdpSocket socket = newUdpSocket();
        if (!socket->bind(scoped, options.multicastPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            || !socket->joinMulticastGroup(group6, QNetworkInterface::interfaceFromIndex(interface.index))) {
            Log::write("peer discovery: no IPv6 beacons on %s: %s", interface.name.c_str(),
                socket->errorString().toUtf8().constData());
            return;
        }
        connectReader(*socket, false);
        listeners6[interface.index] = std::move(socket);
    }

    // --- beacons ------------------------------------------------------------------------------

    wire::Beacon beacon(wire::Beacon::Kind kind) const
    {
        wire::Beacon b;
        b.kind = kind;
        // The beacon carries the port that was actually bound, which may differ from the one asked
        // for in start().
        b.port = port;
        b.sessionID = identity.sessionID;
        b.peerID = identity.peerID;
        b.displayName = identity.displayName;
        b.fingerprint = identity.fingerprint;
        return b;
    }

    void sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 targetPort)
    {
        // Picks the socket by the target's family. Without an IPv6 socket an IPv6 target gets
        // nothing.
        QUdpSocket* socket = address.protocol() == QAbstractSocket::IPv6Protocol ? unicast6.get() : unicast4.get();
        if (socket)
            socket->writeDatagram(datagram, address, targetPort);
    }

    bool isFixedTarget(const QHostAddress& address, quint16 targetPort) const
    {
        return std::any_of(fixedTargets.begin(), fixedTargets.end(),
            [&](const auto& target) { return target.first == address && target.second == targetPort; });
    }

    void sendBeacon(wire::Beacon::Kind kind)
    {
        if (!unicast4)
            return;
        // Encoded once and reused for every destination.
        const QByteArray datagram = bytesOf(wire::encodeBeacon(beacon(kind)));
        for (const auto& [address, targetPort] : fixedTargets)
            sendTo(datagram, address, targetPort);
        // A peer whose multicast does not reach us may not hear ours either (a fixed address
        // across a router, say): it hears us by unicast, and its answers keep it listed here.
        const double now = secondsNow();
        for (const auto& [id, peer] : peers) {
            const QHostAddress address(QString::fromStdString(peer.host));
            // A peer never heard by multicast has lastMulticast 0, so it gets unicast on every
            // tick. Fixed targets are skipped here because they already got one above.
            if (now - peer.lastMulticast > options.peerTimeout && !isFixedTarget(address, peer.port))
                sendTo(datagram, address, peer.port);
        }
        // Multicast goes out once per chosen interface. IPv4 is sent only where the interface has
        // an IPv4 address, picked by interface index. IPv6 is sent only where it has a link-local
        // address, through the scoped group.
        for (const NetworkInterfaceInfo& interface : interfaces) {
            if (!interface.ipv4Addresses.empty()) {
                QNetworkDatagram out(datagram, group4, options.multicastPort);
                out.setInterfaceIndex(static_cast<uint>(interface.index));
                unicast4->writeDatagram(out);
            }
            if (unicast6 && !interface.ipv6LinkLocalAddresses.empty()) {
                QHostAddress scoped = group6;
                scoped.setScopeId(QString::fromStdString(interface.name));
                unicast6->writeDatagram(datagram, scoped, options.multicastPort);
            }
        }
    }

    void beaconTick()
    {
        // Also the slow path of the interface watch, for hosts where netlink says nothing.
        checkInterfaces();
        sendBeacon(wire::Beacon::Kind::Announce);
        const double now = secondsNow();
        // Expired identifiers are collected first and erased afterwards, so the loop over the map
        // never runs over erased entries.
        std::vector<std::string> gone;
        for (const auto& [id, peer] : peers)
            if (now - peer.lastSeen > options.peerTimeout)
                gone.push_back(id);
        for (const auto& id : gone) {
            peers.erase(id);
            if (callbacks.lost)
                callbacks.lost(id);
        }
    }

    void readBeacons(QUdpSocket& socket, bool unicast)
    {
        while (socket.hasPendingDatagrams()) {
            // Reads one byte past maximumBeaconSize. An oversized datagram then stays longer than
            // the limit instead of being cut to a length that fits.
            const QNetworkDatagram datagram = socket.receiveDatagram(wire::maximumBeaconSize + 1);
            const QByteArray bytes = datagram.data();
            const QHostAddress sender = normalised(datagram.senderAddress());
            // Loopback-only mode ignores every sender that is not loopback.
            if (options.loopbackOnly && !sender.isLoopback())
                continue;
            const auto decoded = wire::decodeBeacon(std::span(
                reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
            // Strangers on the port are not worth a log line each: they may be many.
            if (!decoded || decoded->version != wire::protocolVersion || decoded->sessionID != identity.sessionID
                || decoded->peerID == identity.peerID)
                continue;
            // While not announcing, datagrams are still read, so the queue empties, but nothing is
            // recorded.
            if (isAnnouncing)
                heard(*decoded, sender, unicast);
        }
    }

    // Tells a peer about this device directly, whatever became of our multicast on its way.
    void answer(Peer& peer, const QHostAddress& sender, quint16 peerPort, double now)
    {
        // lastAnswered throttles the answers that heard() sends back to multicast.
        peer.lastAnswered = now;
        sendTo(bytesOf(wire::encodeBeacon(beacon(wire::Beacon::Kind::Announce))), sender, peerPort);
    }

    void heard(const wire::Beacon& b, const QHostAddress& sender, bool unicast)
    {
        const double now = secondsNow();
        // The sender is already normalised, so an IPv4-mapped sender counts as IPv4 here.
        const bool ipv4 = sender.protocol() == QAbstractSocket::IPv4Protocol;
        const auto known = peers.find(b.peerID);
        if (b.kind == wire::Beacon::Kind::Goodbye) {
            // A goodbye removes a peer only when the fingerprints match. One from another device
            // under the same identifier removes nothing.
            if (known != peers.end() && known->second.fingerprint == b.fingerprint) {
                peers.erase(known);
                if (callbacks.lost)
                    callbacks.lost(b.peerID);
            }
            return;
        }
        if (known != peers.end()) {
            Peer& peer = known->second;
            // Someone else announcing under a peer identifier already taken: not that peer.
            if (peer.fingerprint != b.fingerprint)
                return;
            peer.lastSeen = now;
            // Both families heard: links go by IPv4, which needs no scope and survives routers.
            if (ipv4 || now - peer.lastSeenIPv4 > options.peerTimeout)
                peer.host = sender.toString().toStdString();
            if (ipv4)
                peer.lastSeenIPv4 = now;
            // The port follows the latest beacon, so a peer that restarted on another port is
            // reached there.
            peer.port = b.port;
            if (!unicast)
                peer.lastMulticast = now;
            // Answering every multicast beacon (at most twice an interval) keeps a peer that
            // cannot hear our multicast hearing of us; a unicast one needs no answer, or two
            // peers would answer each other without end. Measured between two namespaces with
            // one direction of multicast dropped: listed each other in 0.14 s (median of 10
            // fresh starts), as fast as with both directions open.
            if (!unicast && now - peer.lastAnswered >= options.beaconInterval / 2)
                answer(peer, sender, b.port, now);
            return;
        }
        // Once maximumKnownPeers are listed, new peers are ignored. The warning is logged once,
        // and the flag is never reset.
        if (peers.size() >= options.maximumKnownPeers) {
            if (!warnedPeerLimit)
                Log::write("peer session: more than %zu peers, ignoring the rest", options.maximumKnownPeers);
            warnedPeerLimit = true;
            return;
        }
        Peer& peer = peers[b.peerID];
        // The fields follow Peer's declaration order. lastSeenIPv4 is 0 for an IPv6 sender, and
        // lastMulticast is 0 for a unicast one, which makes sendBeacon unicast to it. lastAnswered
        // starts at 0 and is set by answer() just below.
        peer = Peer {b.displayName, b.fingerprint, sender.toString().toStdString(), b.port, now, ipv4 ? now : 0.0,
            unicast ? 0.0 : now, 0.0};
        // Answered at once, so the new peer learns of us without waiting for our next tick.
        answer(peer, sender, b.port, now);
        if (callbacks.found)
            callbacks.found(b.peerID, peer);
    }

    Status addTarget(const std::string& text)
    {
        // splitPeerAddress separates host and port, and its error is returned as it is.
        const auto split = splitPeerAddress(text);
        if (!split)
            return Error {split.error()};
        const auto [host, targetPort] = *split;
        QHostAddress address;
        // A literal address is added at once, without duplicates, and beaconed now if announcing.
        if (address.setAddress(QString::fromStdString(host))) {
            address = normalised(address);
            if (!isFixedTarget(address, targetPort))
                fixedTargets.emplace_back(address, targetPort);
            if (isAnnouncing)
                sendTo(bytesOf(wire::encodeBeacon(beacon(wire::Beacon::Kind::Announce))), address, targetPort);
            return success();
        }
        // A name: look it up without blocking; beacons start going there once it resolves.
        QHostInfo::lookupHost(
            QString::fromStdString(host), &context, [this, targetPort = targetPort](const QHostInfo& info) {
                for (const auto& found : info.addresses()) {
                    if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                        if (!isFixedTarget(found, targetPort))
                            fixedTargets.emplace_back(found, targetPort);
                        return;
                    }
                }
                Log::write("peer address %s not found", info.hostName().toUtf8().constData());
            });
        // Success here means only that the text parsed. A name that does not resolve is merely
        // logged later.
        return success();
    }
};

LanDiscovery::LanDiscovery(Identity identity, const LanPeerOptions& options, Callbacks callbacks)
    : d(std::make_unique<Private>(std::move(identity), options, std::move(callbacks)))
{ }

LanDiscovery::~LanDiscovery()
{
    // Says goodbye before the sockets close, so peers drop us now instead of after their timeout.
    if (d->isAnnouncing)
        d->sendBeacon(wire::Beacon::Kind::Goodbye);
}

Status LanDiscovery::start(std::uint16_t port) { return d->start(port); }

void LanDiscovery::setAnnouncing(bool announcing)
{
    // Setting the current state again does nothing.
    if (announcing == d->isAnnouncing)
        return;
    d->isAnnouncing = announcing;
    if (announcing) {
        // Turning on announces at once, then the timer takes over; turning off stops the timer
        // first, then says goodbye.
        d->sendBeacon(wire::Beacon::Kind::Announce);
        d->beaconTimer.start();
    } else {
        d->beaconTimer.stop();
        d->sendBeacon(wire::Beacon::Kind::Goodbye);
    }
}

bool LanDiscovery::announcing() const { return d->isAnnouncing; }

Status LanDiscovery::addTarget(const std::string& address) { return d->addTarget(address); }

const std::map<std::string, LanDiscovery::Peer>& LanDiscovery::peers() const { return d->peers; }

const LanDiscovery::Peer* LanDiscovery::peer(const std::string& peerID) const
{
    const auto found = d->peers.find(peerID);
    return found == d->peers.end() ? nullptr : &found->second;
}

std::vector<std::string> LanDiscovery::ownAddresses() const
{
    const std::string port = std::to_string(d->port);
    if (d->options.loopbackOnly)
        return {"127.0.0.1:" + port};
    std::vector<std::string> result;
    for (const NetworkInterfaceInfo& interface : d->interfaces)
        for (const std::string& address : interface.ipv4Addresses)
            result.push_back(address + ":" + port);
    // A link-local address needs the other side's own interface name after it: worth showing
    // only where there is nothing simpler to type.
    if (result.empty())
        for (const NetworkInterfaceInfo& interface : d->interfaces)
            for (const std::string& address : interface.ipv6LinkLocalAddresses)
                result.push_back("[" + address + "%" + interface.name + "]:" + port);
    return result;
}

std::vector<std::string> LanDiscovery::interfaceNames() const
{
    std::vector<std::string> names;
    // The interfaces chosen at the last check, not the ones present right now.
    for (const NetworkInterfaceInfo& interface : d->interfaces)
        names.push_back(interface.name);
    return names;
}

// Runs the interface check at once instead of waiting for a netlink notice or the next beacon
// tick.
void LanDiscovery::checkInterfaces() { d->checkInterfaces(); }

} // namespace orbisend
