// Throughput of the peer link against plain TCP on loopback, all driven by the same Qt loop with
// the same amount queued at a time: the link as the product runs it (TLS), the same link
// unencrypted, and a raw TCP copy, so the ratios show what framing, delivery and TLS cost.
// Usage: bench_peer [MiB] [TURNS] (defaults 1024 and 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "bench/PlainLinkSecurity.h"
#include "platform/peer/LanPeerSession.h"
#include "platform/peer/TlsLinkSecurity.h"

namespace {

using namespace orbisend;

constexpr std::size_t packetSize = 5000;
// One full batch is 210 × 5000 = 1,050,000 bytes.
constexpr std::size_t packetsPerBatch = 210;
constexpr std::size_t queuedLimit = 8u << 20; // what a sender keeps in flight before topping up

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// There is no timeout, so a transfer that never completes keeps the benchmark waiting.
void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Generates a fresh identity on each call, so the two sessions of a TLS run each get their own.
// Any failure ends the program with status 1.
std::shared_ptr<const LinkSecurity> tlsSecurity()
{
    auto identity = DeviceIdentity::generate();
    auto security = identity ? TlsLinkSecurity::make(*identity) : Error {identity.error()};
    if (!security) {
        std::fprintf(stderr, "no TLS: %s\n", security.error().c_str());
        std::exit(1);
    }
    return *security;
}

// Seconds to move total bytes through two peer sessions whose links are secured as given.
double peerSessions(std::size_t total, std::shared_ptr<const LinkSecurity> senderSecurity,
    std::shared_ptr<const LinkSecurity> receiverSecurity)
{
    LanPeerOptions options;
    options.loopbackOnly = true;
    options.port = 0;
    options.beaconInterval = 0.05;
    // One options object serves both sessions. The receiver is built first so its bound port is
    // known, then the sender gets that address and its own security; the receiver lists no peer
    // address.
    options.security = std::move(receiverSecurity);
    LanPeerSession receiver("bench", "receiver", options);
    options.peerAddresses.push_back("127.0.0.1:" + std::to_string(receiver.port()));
    options.security = std::move(senderSecurity);
    LanPeerSession sender("bench", "sender", options);

    // Both sides accept any connection request, and connected latches on the first Connected
    // state. Any failure exits with status 1.
    struct Delegate final : PeerSessionDelegate {
        void peerDidChangeState(PeerSession&, const std::string&, PeerState state) override
        {
            connected = connected || state == PeerState::Connected;
        }
        void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override
        {
            (void)session.acceptConnectionFromPeer(peerID);
        }
        void connectionWithPeerFailed(PeerSession&, const std::string&, const std::string& error) override
        {
            std::fprintf(stderr, "connection failed: %s\n", error.c_str());
            std::exit(1);
        }
        void didFailWithError(PeerSession&, const std::string& error) override
        {
            std::fprintf(stderr, "session failed: %s\n", error.c_str());
            std::exit(1);
        }
        bool connected = false;
    } senderEvents, receiverEvents;
    sender.setDelegate(&senderEvents);
    receiver.setDelegate(&receiverEvents);
    std::size_t received = 0;
    receiver.setDataReceiveHandler([&](const Packet& data, const std::string&) { received += data.size(); });
    receiver.setAvailable(true);
    sender.setAvailable(true);
    runUntil([&] { return !sender.peersWithConnectionState(PeerState::Available).empty(); });
    sender.connectToPeer(sender.peersWithConnectionState(PeerState::Available).front(), 10);
    // Timing starts only after both sides report connected, so discovery and the handshake are
    // left out.
    runUntil([&] { return senderEvents.connected && receiverEvents.connected; });

    // Packets leave in batches cut from one block, as the sending engine hands them over.
    const Data block(packetSize * packetsPerBatch, 0x5A);
    // batch is cleared and refilled for each send rather than rebuilt, so its allocation is
    // reused.
    std::vector<std::span<const std::uint8_t>> batch;
    std::size_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        // Tops up only while less than 8 MiB is queued, so the sender holds at most that plus one
        // batch.
        while (sent < total && sender.queuedBytes() < queuedLimit) {
            batch.clear();
            for (std::size_t index = 0; index < packetsPerBatch && sent < total; ++index) {
                // The final packet may be short. For example, a total of 1 MiB (1,048,576 bytes)
                // gives 209 full packets (1,045,000 bytes) plus one of 3,576, all within one
                // batch.
                const std::size_t size = std::min(packetSize, total - sent);
                // Each packet's index within the batch picks its slice of block, so building a
                // batch copies no bytes.
                batch.push_back(std::span(block).subspan(index * packetSize, size));
                sent += size;
            }
            (void)sender.sendPacketsToAllPeers(batch);
        }
    });
    pump.start(0);
    // Timing ends when the receive handler has counted all total bytes of payload.
    runUntil([&] { return received >= total; });
    return secondsSince(start);
}

// Seconds to copy total bytes over one plain TCP connection.
double rawTcp(std::size_t total)
{
    QTcpServer server;
    // Listens on a free loopback port. The accepted socket is taken only once the server has it
    // pending and the client reports connected.
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    runUntil([&] { return server.hasPendingConnections() && client.state() == QAbstractSocket::ConnectedState; });
    QTcpSocket* accepted = server.nextPendingConnection();
    // Limits the accepted socket's read buffer to 1 MiB, which readyRead drains in reads of up to
    // 256 KiB.
    accepted->setReadBufferSize(1 << 20);
    std::size_t received = 0;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // Reads until no buffered data is left, counting the bytes and discarding them.
    QObject::connect(accepted, &QTcpSocket::readyRead, [&] {
        qint64 got;
        while ((got = accepted->read(buffer.data(), buffer.size())) > 0)
            received += static_cast<std::size_t>(got);
    });

    const QByteArray chunk(64 * 1024, 0x5A);
    std::size_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        // Uses the same 8 MiB cap on unwritten bytes as the peer sender, in 64 KiB chunks with the
        // last one shortened. This way both paths keep equal amounts queued.
        while (sent < total && static_cast<std::size_t>(client.bytesToWrite()) < queuedLimit) {
            const auto size = static_cast<qint64>(std::min<std::size_t>(chunk.size(), total - sent));
            client.write(chunk.constData(), size);
            sent += static_cast<std::size_t>(size);
        }
    });
    pump.start(0);
    runUntil([&] { return received >= total; });
    return secondsSince(start);
}

// Takes the values by copy so it can sort them. For an even count it picks the upper middle value;
// for example, 4 values give the third smallest. It needs at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // strtoull gives 0 for a non-numeric argument; otherwise the size is in MiB, with a default of
    // 1024.
    const std::size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // Turns are clamped to at least 1, so median always has a value to pick.
    const int turns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::size_t total = mebibytes << 20;
    // Gives the rate in decimal MB per second. For example, 1024 MiB (1,073,741,824 bytes) in 2 s
    // is about 537 MB/s.
    const auto rate = [total](double seconds) { return double(total) / seconds / 1e6; };

    // The machine is shared: the three run side by side in each turn, and the ratios of the
    // turns are compared by their medians.
    std::vector<double> plainRatios, tlsRatios;
    for (int turn = 1; turn <= turns; ++turn) {
        const double raw = rawTcp(total);
        const double plain = peerSessions(total, makePlainLinkSecurity(), makePlainLinkSecurity());
        const double tls = peerSessions(total, tlsSecurity(), tlsSecurity());
        // raw/plain is raw TCP time over plain-link time, which is the plain link's throughput as
        // a fraction of raw TCP. For example, 1.0 s against 1.6 s gives 0.63.
        plainRatios.push_back(raw / plain);
        // In the same way, this is TLS throughput as a fraction of the plain link's.
        tlsRatios.push_back(plain / tls);
        std::printf("turn %d: raw TCP %.0f MB/s, plain link %.0f MB/s, TLS 1.3 %.0f MB/s (%zu MiB in %zu-byte "
                    "packets); plain/raw %.2f, TLS/plain %.2f\n",
            turn, rate(raw), rate(plain), rate(tls), mebibytes, packetSize, raw / plain, plain / tls);
        std::fflush(stdout);
    }
    const double plainRatio = median(plainRatios);
    const double tlsRatio = median(tlsRatios);
    std::printf("median of %d turns: plain/raw %.2f (target >= 0.50), TLS/plain %.2f (target >= 0.80)\n", turns,
        plainRatio, tlsRatio);
    // Only the plain/raw median decides the exit status; the TLS target is printed but does not
    // affect it.
    return plainRatio >= 0.5 ? 0 : 1;
}
