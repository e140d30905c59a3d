// Reachability on Linux: the host name resolves, and the kernel has a route to one of its
// addresses. The route is asked for by connecting a UDP socket, which sends nothing. Where the
// system's network-state service is available its offline state and its changes count too.
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/FileDescriptor.h"
#include "platform/net/Reachability.h"

namespace orbisend {

namespace {

// Asks the kernel for a route by connecting a datagram socket to the address. For UDP, connect
// only selects a route and a local address and sends no packet.
bool routeExists(const QHostAddress& address)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(9);
        ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(9);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::copy(std::begin(bytes.c), std::end(bytes.c), ipv6->sin6_addr.s6_addr);
        ipv6->sin6_scope_id = static_cast<uint32_t>(address.scopeId().toUInt());
        length = sizeof(sockaddr_in6);
    } else {
        // An address that is neither IPv4 nor IPv6 counts as having no route.
        return false;
    }
    const FileDescriptor handle(::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!handle.isOpen())
        return false;
    return ::connect(handle.get(), reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

QNetworkInformation* networkInformation()
{
    // The backend is loaded once, on the first call. If no backend offers reachability, every call
    // returns null and offline detection is skipped.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}

std::uint32_t flagsForAddresses(const QList<QHostAddress>& addresses)
{
    using namespace ReachabilityFlag;
    const QNetworkInformation* information = networkInformation();
    // Only a backend reporting Disconnected counts as offline; a missing backend or an unknown
    // state does not.
    const bool offline
        = information != nullptr && information->reachability() == QNetworkInformation::Reachability::Disconnected;
    const QList<QHostAddress> local = QNetworkInterface::allAddresses();
    // The first address with a route decides the flags. For example, a name resolving to an
    // unroutable IPv6 address and a routable IPv4 one is Reachable through the IPv4 address.
    for (const QHostAddress& address : addresses) {
        // Loopback addresses and this machine's own interface addresses stay reachable even when
        // the system is offline.
        const bool isLocal = address.isLoopback() || local.contains(address);
        if ((offline && !isLocal) || !routeExists(address))
            continue;
        std::uint32_t flags = Reachable;
        if (isLocal)
            flags |= IsLocalAddress | IsDirect;
        else if (information != nullptr
            && information->transportMedium() == QNetworkInformation::TransportMedium::Cellular)
            flags |= IsWWAN;
        return flags;
    }
    // No routable address gives 0, which maps to NotReachable.
    return 0;
}

class SystemReachabilityProbe final : public ReachabilityProbe {
public:
    SystemReachabilityProbe(std::string hostName, double interval)
        : m_hostName(QString::fromStdString(hostName))
        , m_context(new QObject())
    {
        // The interval is in seconds with a floor of one. For example, 30.0 becomes 30000 ms and
        // 0.2 becomes 1000 ms.
        m_timer.setInterval(static_cast<int>(std::lround(std::max(1.0, interval) * 1000.0)));
        // Every timer, single-shot, lookup and network-information connection uses m_context as
        // receiver, so deleting it in the destructor cuts them all at once.
        QObject::connect(&m_timer, &QTimer::timeout, m_context, [this] { evaluate(); });
        // Know the answer early, as the platform's monitor does, even before anyone starts it.
        scheduleEvaluation();
    }

    ~SystemReachabilityProbe() override
    {
        stop();
        // A lookup still in flight is aborted so that it does not outlive the probe.
        if (m_lookup >= 0)
            QHostInfo::abortHostLookup(m_lookup);
        delete m_context;
    }

    void start(FlagsHandler handler) override
    {
        // The timer re-evaluates periodically, and the backend's signals add an evaluation
        // whenever its reachability or transport medium changes.
        m_handler = std::move(handler);
        m_timer.start();
        if (QNetworkInformation* information = networkInformation()) {
            QObject::connect(
                information, &QNetworkInformation::reachabilityChanged, m_context, [this] { scheduleEvaluation(); });
            QObject::connect(
                information, &QNetworkInformation::transportMediumChanged, m_context, [this] { scheduleEvaluation(); });
        }
        scheduleEvaluation();
    }

    void stop() override
    {
        m_handler = {};
        m_timer.stop();
        // Uses instance() rather than networkInformation(), so stopping never loads a backend.
        if (QNetworkInformation* information = QNetworkInformation::instance())
            QObject::disconnect(information, nullptr, m_context, nullptr);
    }

    std::optional<std::uint32_t> flags() const override { return m_flags; }

private:
    // Results always arrive as later events of the loop, never inside the caller's call.
    void scheduleEvaluation()
    {
        QTimer::singleShot(0, m_context, [this] { evaluate(); });
    }

    void evaluate()
    {
        // While a lookup is pending, further triggers are ignored; that lookup's result answers
        // them.
        if (m_lookup >= 0)
            return;
        const QHostAddress literal(m_hostName);
        // An IP literal skips name resolution and is checked directly.
        if (!literal.isNull()) {
            evaluated(flagsForAddresses({literal}));
            return;
        }
        m_lookup = QHostInfo::lookupHost(m_hostName, m_context, [this](const QHostInfo& info) {
            m_lookup = -1;
            // A failed lookup counts as unreachable, with flags 0.
            evaluated(info.error() == QHostInfo::NoError ? flagsForAddresses(info.addresses()) : 0);
        });
    }

    void evaluated(std::uint32_t flags)
    {
        // m_flags is updated even with no handler, so flags() can answer from the constructor's
        // early evaluation before start().
        m_flags = flags;
        if (m_handler) {
            // The handler may stop this probe; keep it alive for the call.
            FlagsHandler handler = m_handler;
            handler(flags);
        }
    }

    QString m_hostName;
    QObject* m_context;
    QTimer m_timer;
    FlagsHandler m_handler;
    std::optional<std::uint32_t> m_flags;
    int m_lookup = -1;
};

} // namespace

std::unique_ptr<ReachabilityProbe> makeSystemReachabilityProbe(const std::string& hostName, double interval)
{
    // Without a Q(Core)Application there is no event loop for the timer and the lookups, so no
    // probe is made, and reachabilityWithHostName then returns nothing.
    if (QCoreApplication::instance() == nullptr)
        return nullptr;
    return std::make_unique<SystemReachabilityProbe>(hostName, interval);
}

} // namespace orbisend
