// A peer that floods a receiver: it offers one huge item, and once accepted sends 5000-byte data
// packets as fast as its link takes them, never pausing for "nxt". The receiver (orbisend-cli
// receive, started here on loopback) must stop reading that link while its queue is full, so its
// memory stays bounded; this prints its peak RSS against the 100 MB limit.
// Usage: bench_flood ORBISEND-CLI [SECONDS] (default 4).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/peer/LanPeerSession.h"
#include "platform/peer/TlsLinkSecurity.h"

namespace {

using namespace orbisend;

// Each data packet is 5000 bytes, so one batch of packetsPerBatch is 200 × 5000 = 1,000,000 bytes,
// handed over in a single send call.
constexpr std::size_t packetSize = 5000;
constexpr std::size_t packetsPerBatch = 200;
// The flooder tops up its own outgoing queue only while less than 8 MiB (8 × 2^20 = 8,388,608
// bytes) is queued. This keeps the flooder's memory bounded, so the receiver is the side under
// test.
constexpr std::size_t queuedLimit = 8u << 20;

// Spins the Qt event loop in slices of at most 5 ms until done returns true. There is no timeout,
// so a condition that never holds keeps the benchmark running.
void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A figure of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when unreadable.
long statusKiB(qint64 pid, const std::string& field)
{
    // A missing or unreadable file leaves the stream failed, so getline yields nothing and the
    // function returns 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // rfind at position 0 matches only at the start of a line, so a field name must lead its line.
    // strtol skips the whitespace after the colon and stops at the unit that follows the number.
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return 0;
}

// connected latches once any state change reports Connected. lost latches only on a Disconnected
// that comes after that, so a Disconnected before the link is up is not taken as a drop.
struct Delegate final : PeerSessionDelegate {
    void peerDidChangeState(PeerSession&, const std::string&, PeerState state) override
    {
        connected = connected || state == PeerState::Connected;
        lost = lost || (connected && state == PeerState::Disconnected);
    }
    void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override
    {
        // The flooder only dials out, so any peer asking to connect to it is turned away.
        session.denyConnectionFromPeer(peerID);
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
    bool lost = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_flood ORBISEND-CLI [SECONDS]\n");
        return 2;
    }
    // strtod gives 0 for a non-numeric argument, which makes the flood window zero seconds long.
    const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 4.0;
    QTemporaryDir work;
    // The port comes from this process's id and falls in 40000..59999, so parallel runs spread
    // out. For example, pid 123456 gives 40000 + 3456 = 43456.
    const quint16 port = static_cast<quint16>(40000 + QCoreApplication::applicationPid() % 20000);

    QProcess receiver;
    // The receiver's stderr passes through to this terminal while its stdout is discarded, so only
    // its errors show.
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.setStandardOutputFile(QProcess::nullDevice());
    receiver.start(QString::fromLocal8Bit(argv[1]),
        {"--home", work.filePath("receiver"), "--name", "Receiver", "--loopback", "--port", QString::number(port),
            "receive", "--accept-peers", "--yes"});
    if (!receiver.waitForStarted(5000))
        return 1;

    auto identity = DeviceIdentity::generate();
    // A failure to generate the identity and a failure to set up TLS both end up as one error,
    // reported just below.
    auto security = identity ? TlsLinkSecurity::make(*identity) : Error {identity.error()};
    if (!security) {
        std::fprintf(stderr, "no TLS: %s\n", security.error().c_str());
        return 1;
    }
    LanPeerOptions options;
    options.loopbackOnly = true;
    // Port 0 lets the flooder listen on any free port. The receiver is reached through the address
    // listed explicitly in peerAddresses.
    options.port = 0;
    options.beaconInterval = 0.05;
    options.security = *security;
    options.peerAddresses.push_back("127.0.0.1:" + std::to_string(port));
    LanPeerSession flooder("MTBluetoothSessionID", "Flooder", options);
    Delegate events;
    flooder.setDelegate(&events);
    bool accepted = false;
    // accepted latches when the receiver answers with the single byte 'y'; any other packet leaves
    // it unchanged.
    flooder.setDataReceiveHandler(
        [&](const Packet& data, const std::string&) { accepted = accepted || (data.size() == 1 && data[0] == 'y'); });
    flooder.setAvailable(true);
    // Waits, with no timeout, until some peer shows as Available, then dials the first one found.
    runUntil([&] { return !flooder.peersWithConnectionState(PeerState::Available).empty(); });
    flooder.connectToPeer(flooder.peersWithConnectionState(PeerState::Available).front(), 10);
    runUntil([&] { return events.connected; });
    const std::string offer = "snd/v/900000000000";
    (void)flooder.sendDataToAllPeers(std::span(reinterpret_cast<const std::uint8_t*>(offer.data()), offer.size()));
    // If the link drops instead of the offer being accepted, the timed loop below ends before
    // sending anything, and the report marks the link as dropped.
    runUntil([&] { return accepted || events.lost; });

    // Every entry of the batch views this one buffer, so a batch of 200 packets costs 5000 bytes
    // of the flooder's memory, not a million.
    const Data packet(packetSize, 0x5A);
    const std::vector<std::span<const std::uint8_t>> batch(packetsPerBatch, std::span<const std::uint8_t>(packet));
    std::uint64_t sent = 0;
    long peakSeen = 0;
    const auto start = std::chrono::steady_clock::now();
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        // Sends whole batches until the queue reaches 8 MiB or a send fails. sent counts only the
        // batches whose send reported ok.
        while (flooder.queuedBytes() < queuedLimit && flooder.sendPacketsToAllPeers(batch).ok())
            sent += packetsPerBatch * packetSize;
        // RSS is sampled once per tick, after the batch loop. A pid that cannot be read yields 0,
        // which leaves the maximum unchanged.
        peakSeen = std::max(peakSeen, statusKiB(receiver.processId(), "VmRSS"));
    });
    // An interval of 0 fires the pump whenever the event loop is idle, so sending interleaves with
    // socket work.
    pump.start(0);
    runUntil([&] {
        return events.lost || std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds);
    });
    pump.stop();
    // VmHWM is the kernel's high-water mark of resident memory, which catches peaks that fall
    // between samples. It is read before terminate, while the process still exists.
    const long peak = std::max(peakSeen, statusKiB(receiver.processId(), "VmHWM"));
    receiver.terminate();
    receiver.waitForFinished(5000);
    std::printf("flood of %.0f MiB in %.1f s%s: receiver peak RSS %.1f MiB (limit 100 MB: %s)\n",
        double(sent) / (1 << 20), seconds, events.lost ? " (link dropped)" : "", double(peak) / 1024.0,
        peak * 1024.0 < 100e6 ? "met" : "MISSED");
    // peak is in KiB, so multiplying by 1024 gives bytes, checked against 100 × 10^6. For example,
    // 97,000 KiB is 99,328,000 bytes and passes.
    return peak * 1024.0 < 100e6 ? 0 : 1;
}
