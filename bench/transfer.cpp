// Receiving throughput: how fast one device takes 5000-byte packets of an accepted item through
// the packet queue, classification, the temporary file and the progress report. The baseline
// writes the same packets to a file directly. Both use the same disk in the same run.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tests/transfer/TransferFixture.h"

using namespace orbisend;
using namespace orbisend::testing;

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t total = megabytes << 20;
    const std::size_t packets = static_cast<std::size_t>(total / 5000);
    const Data chunk = patternBytes(5000, 7);

    ManualRunLoop loop;
    ScopedMainRunLoop installed(loop);
    NotificationCenter center;
    Device bob(loop, center, "Bob");
    bob.link.deliver = nullptr;

    // Accept an offer for the whole size, then the thumbnail; what follows are chunks.
    bob.engine.recieveData(
        TransferMessages::toData(TransferMessages::offer("v", static_cast<std::int64_t>(total))), "a");
    bob.engine.recieveData(encodePNG(Image {1, 1, {0, 0, 0, 255}}), "a");
    loop.runUntilIdle();

    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    // The item starts as a video does, so the library takes it at the end.
    bob.engine.recieveData(mp4Video(5000), "a");
    ++sent;
    while (sent < packets) {
        // Bursts as the sender makes them keep the queue at its real size.
        for (std::size_t index = 0; index < TransferMessages::chunksPerBurst && sent < packets; ++index, ++sent)
            bob.engine.recieveData(chunk, "a");
        loop.runUntilIdle();
        // A window keeps only the latest progress; the recording presenter would keep them all.
        bob.presenter.progress.clear();
    }
    // The rest of the announced size, then the end of the item: it is stored and acknowledged.
    const std::uint64_t rest = total - static_cast<std::uint64_t>(packets) * 5000;
    bob.engine.recieveData(Data(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(rest)), "a");
    bob.engine.recieveData(TransferMessages::toData(TransferMessages::itemFinished), "a");
    loop.runUntilIdle();
    const double engineSeconds = seconds(start);
    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    const std::optional<Data> item = stored.size() == 1 ? bob.library.bytesForURL(stored.front()) : std::nullopt;
    const std::uint64_t received = item ? item->size() : 0;

    const auto baselineFile = bob.folder.path() / "baseline.bin";
    const int descriptor = ::open(baselineFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto baselineStart = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < packets; ++index)
        if (::write(descriptor, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
            return 1;
    ::close(descriptor);
    const double baselineSeconds = seconds(baselineStart);

    const double mb = static_cast<double>(received) / 1e6;
    std::printf("receiving path: %zu packets, %.0f MB in %.2f s = %.0f MB/s (%.0f packets/s)\n", packets, mb,
        engineSeconds, mb / engineSeconds, static_cast<double>(packets) / engineSeconds);
    std::printf("plain writes of the same packets: %.2f s = %.0f MB/s; ratio %.2f\n", baselineSeconds,
        mb / baselineSeconds, baselineSeconds / engineSeconds);
    if (received != total || !bob.engine.isIdle()) {
        std::fprintf(stderr, "the item was not received whole (%llu of %llu bytes) or not stored\n",
            static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
        return 1;
    }
    return 0;
}
