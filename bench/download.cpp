// The download manager against the local Graph-compatible server, side by side with curl
// writing the same file in the same run, and its index at 10,000 entries.
//
//   bench_download [--size-mib N] [--turns N] [--entries N] [--downloads N] [--folder DIR]
//
// Files go to DIR (the system's temporary folder by default; a tmpfs such as /dev/shm takes the
// disk's noise out of the comparison).
// 1. Throughput: one N MiB file (1024 by default) fetched by the manager and by curl, turns
//    alternating, medians compared. Target: the manager at least 0.7 of curl.
// 2. Resume at half: the same file with its first half already in the cache. Target: at most
//    0.55 of the manager's full time.
// 3. Index: a cache index of --entries entries, then --downloads finished downloads on the
//    in-memory link and the virtual clock. Reported: the loop thread's time per finished
//    download (all of it, the index's share included), the coalesced writes (count and time on
//    the writer thread) and the memory the index holds. Targets: under 1 ms per download,
//    under 50 MB.
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "platform/net/URLLoader.h"
#include "platform/qt/QtRunLoop.h"
#include "social/CacheFileSystem.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPCacheIndex.h"
#include "social/KPDownloadManager.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/net/FakeURLLoader.h"

namespace {

using namespace orbisend;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Resident memory now, in MiB (from /proc, so a drop after freeing shows too).
double residentMiB()
{
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Writes back what earlier turns left in the page cache, so no turn pays for another's writes.
void settleDisk() { ::sync(); }

void runUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

void writePattern(const std::filesystem::path& file, std::uint64_t size)
{
    std::vector<char> block(1 << 20);
    std::uint32_t state = 12345;
    for (char& byte : block) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(piece));
        left -= piece;
    }
}

bool sameFiles(const std::filesystem::path& first, const std::filesystem::path& second)
{
    if (std::filesystem::file_size(first) != std::filesystem::file_size(second))
        return false;
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    std::vector<char> left(1 << 20), right(1 << 20);
    while (a && b) {
        a.read(left.data(), static_cast<std::streamsize>(left.size()));
        b.read(right.data(), static_cast<std::streamsize>(right.size()));
        if (a.gcount() != b.gcount() || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(a.gcount())))
            return false;
    }
    return true;
}

struct Server {
    QProcess process;
    std::string base;

    explicit Server(const std::filesystem::path& photos)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORBISEND_PYTHON),
            {QStringLiteral(ORBISEND_GRAPH_SERVER), "--exit-with-stdin", "--photos",
                QString::fromStdString(photos.string())});
        QByteArray output;
        while (!output.contains('\n') && process.waitForReadyRead(20000))
            output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf("http://");
        if (at < 0) {
            std::fprintf(stderr, "the graph server did not start\n");
            std::exit(1);
        }
        base = output.mid(at, output.indexOf(' ', at) - at).toStdString();
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

KPDownloadManager::Services servicesFor(RunLoop& loop, URLLoader& loader, const std::filesystem::path& cache,
    const std::string& host, double indexWriteDelay = 1.0)
{
    return KPDownloadManager::Services {
        loop, loader, NotificationCenter::defaultCenter(), CacheFileSystem::posix(), cache, host, indexWriteDelay};
}

// The most memory the process held above its level before a manager's download.
double peakGrowth = 0.0;
double peakHeap = 0.0;
double heapMiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Seconds for the manager to download url into an empty cache (or one seeded by the caller).
double managerDownload(const std::string& url, const std::filesystem::path& cache, const std::filesystem::path& source)
{
    KPDownloadManager manager(servicesFor(RunLoop::main(), URLLoader::sharedLoader(), cache, "127.0.0.1"));
    runUntil([&] { return manager.internetAvailable(); });
    settleDisk();
    const double baseline = residentMiB();
    const double heapBaseline = heapMiB();
    const Clock::time_point start = Clock::now();
    const KPDownloadResult result = manager.startDownloadFromURL(url, "Bench_original", "");
    const auto object = std::get<std::shared_ptr<KPDownloadObject>>(result);
    int blocks = 0;
    ScopedObserver counter(NotificationCenter::defaultCenter(), std::string(kDidChangeProgressDownloadFile),
        [&](const Notification&) { ++blocks; });
    rusage before {};
    ::getrusage(RUSAGE_THREAD, &before);
    runUntil([&] {
        peakGrowth = std::max(peakGrowth, residentMiB() - baseline);
        peakHeap = std::max(peakHeap, heapMiB() - heapBaseline);
        return object->status() == KPDownloadStatus::Finished || object->status() == KPDownloadStatus::Failed;
    });
    const double seconds = secondsSince(start);
    rusage after {};
    ::getrusage(RUSAGE_THREAD, &after);
    const auto cpu = [](const rusage& usage) {
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    std::printf("  (%d blocks, main thread %.2f s of cpu)\n", blocks, cpu(after) - cpu(before));
    if (object->status() != KPDownloadStatus::Finished || !sameFiles(object->file_path(), source)) {
        std::fprintf(stderr, "the manager's file is not the served file\n");
        std::exit(1);
    }
    return seconds;
}

double curlDownload(const std::string& url, const std::filesystem::path& target)
{
    const std::string command = "curl -s -f -o '" + target.string() + "' '" + url + "'";
    settleDisk();
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "curl failed (is it installed? scripts/setup installs it)\n");
        std::exit(1);
    }
    return secondsSince(start);
}

// The first half of source as a download broken off in an earlier run.
void seedHalf(const std::filesystem::path& cache, const std::string& url, const std::filesystem::path& source,
    const std::string& validator)
{
    std::filesystem::create_directories(cache);
    const std::filesystem::path file = cache / "downloadedFile0";
    std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(file, std::filesystem::file_size(source) / 2);
    (void)CacheFileSystem::posix().writeRecord(
        file, KPCacheFileRecord {url, "Bench_original", false, validator}.serialize());
    KPCacheIndex index;
    index.append("Bench_original", KPCacheEntry {url, file.string(), false});
    (void)PropertyList::write(cache / "cache.plist", index.toValue());
}

void throughput(const std::filesystem::path& work, std::uint64_t size, int turns)
{
    const std::filesystem::path photos = work / "photos";
    std::filesystem::create_directories(photos / "Bench");
    const std::filesystem::path source = photos / "Bench" / "big.jpg";
    writePattern(source, size);
    Server server(photos);
    const std::string url = server.base + "media/Bench/big.jpg?size=original";
    std::string validator;
    {
        bool done = false;
        URLRequest head = URLRequest::requestWithURL(url);
        head.setValue("bytes=0-0", "Range");
        URLLoader::sharedLoader().sendAsynchronousRequest(
            head, [&](const URLResponse& response, const Data&, const URLError*) {
                validator = response.valueForHTTPHeaderField("ETag").value_or("");
                done = true;
            });
        runUntil([&] { return done; });
    }

    std::vector<double> curlTimes, managerTimes, resumeTimes;
    for (int turn = 0; turn < turns; ++turn) {
        std::filesystem::remove_all(work / "cache");
        std::filesystem::remove(work / "curl.out");
        // Alternate who goes first, so the page cache favours neither.
        if (turn % 2 == 0) {
            curlTimes.push_back(curlDownload(url, work / "curl.out"));
            managerTimes.push_back(managerDownload(url, work / "cache", source));
        } else {
            managerTimes.push_back(managerDownload(url, work / "cache", source));
            curlTimes.push_back(curlDownload(url, work / "curl.out"));
        }
        std::filesystem::remove_all(work / "cache");
        seedHalf(work / "cache", url, source, validator);
        resumeTimes.push_back(managerDownload(url, work / "cache", source));
        std::printf("turn %d: curl %.2f s, manager %.2f s, resumed at half %.2f s, manager's memory growth %.1f MiB "
                    "(heap %.1f)\n",
            turn + 1, curlTimes.back(), managerTimes.back(), resumeTimes.back(), peakGrowth, peakHeap);
        peakHeap = 0.0;
        peakGrowth = 0.0;
        std::fflush(stdout);
    }
    std::filesystem::remove_all(work / "cache");
    std::filesystem::remove(work / "curl.out");
    const double mebibytes = static_cast<double>(size) / (1024.0 * 1024.0);
    const double curlTime = median(curlTimes), managerTime = median(managerTimes), resumeTime = median(resumeTimes);
    std::printf(
        "throughput (%.0f MiB, median of %d): curl %.0f MiB/s, manager %.0f MiB/s, ratio %.2f (target >= 0.70)\n",
        mebibytes, turns, mebibytes / curlTime, mebibytes / managerTime, curlTime / managerTime);
    std::printf("resume at half: %.2f s of %.2f s, ratio %.2f (target <= 0.55)\n", resumeTime, managerTime,
        resumeTime / managerTime);
}

void index(const std::filesystem::path& work, int entries, int downloads)
{
    ManualRunLoop loop;
    ScopedMainRunLoop installed(loop);
    FakeURLLoader loader(loop);
    const std::filesystem::path cache = work / "index-cache";
    std::filesystem::create_directories(cache);
    {
        KPCacheIndex seeded;
        for (int entry = 0; entry < entries; ++entry)
            seeded.append("Album" + std::to_string(entry % 50) + "_original",
                KPCacheEntry {"https://cdn.example.org/photos/p" + std::to_string(entry) + ".jpg?size=original",
                    (cache / ("seeded" + std::to_string(entry))).string(), true});
        (void)CacheFileSystem::posix().writeFileAtomically(
            cache / "cache.plist", KPCacheIndex::serialize(seeded.snapshot()));
        for (int entry = 0; entry < entries; ++entry)
            std::ofstream(cache / ("seeded" + std::to_string(entry)));
    }
    const double before = residentMiB();
    Clock::time_point start = Clock::now();
    auto manager = std::make_unique<KPDownloadManager>(servicesFor(loop, loader, cache, ""));
    const double loadSeconds = secondsSince(start);
    const double loaded = residentMiB();

    // Finishes arrive 50 ms apart on the virtual clock; the writer takes each second's changes
    // together. The loop thread's time includes the snapshots it hands to the writer.
    const Data body(20000, 7);
    double loopSeconds = 0.0;
    for (int download = 0; download < downloads; ++download) {
        const std::string url = "https://cdn.example.org/new/p" + std::to_string(download) + ".jpg";
        start = Clock::now();
        const KPDownloadResult result = manager->startDownloadFromURL(url, "New_original", "");
        auto pending = loader.takePendingConnections();
        pending.front()->respond(206, static_cast<std::int64_t>(body.size()),
            {{"Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size())}});
        pending.front()->send(body);
        pending.front()->finish();
        loop.runUntilIdle();
        loop.advance(0.05);
        loopSeconds += secondsSince(start);
        if (std::get<std::shared_ptr<KPDownloadObject>>(result)->status() != KPDownloadStatus::Finished) {
            std::fprintf(stderr, "a download did not finish\n");
            std::exit(1);
        }
    }
    manager->synchronizeCache();
    const double after = residentMiB();
    // One whole write of the index as the writer thread makes it: built, written, flushed, renamed.
    start = Clock::now();
    const KPCacheIndex onDisk = manager->getCache();
    const double readSeconds = secondsSince(start);
    start = Clock::now();
    (void)CacheFileSystem::posix().writeFileAtomically(
        cache / "cache.plist", KPCacheIndex::serialize(onDisk.snapshot()));
    const double writeSeconds = secondsSince(start);
    manager.reset();
    std::printf("index of %d entries: manager made in %.1f ms, index memory %.1f MiB; %.1f MiB after %d more "
                "downloads (target < 50 MB)\n",
        entries, loadSeconds * 1000.0, loaded - before, after - before, downloads);
    std::printf("per finished download on the loop thread, all of the object's work and the index's: %.3f ms "
                "(target < 1 ms)\n",
        loopSeconds * 1000.0 / downloads);
    std::printf("writer thread: one whole write of %zu entries every second of finishes, %.1f ms each "
                "(%.3f ms per download at 20 finishes a second); reading it back %.1f ms\n",
        onDisk.size(), writeSeconds * 1000.0, writeSeconds * 1000.0 / 20.0, readSeconds * 1000.0);
    std::filesystem::remove_all(cache);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::uint64_t sizeMiB = 1024;
    int turns = 5, entries = 10000, downloads = 1000;
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string option = argv[index];
        const long value = std::strtol(argv[index + 1], nullptr, 10);
        if (option == "--size-mib")
            sizeMiB = static_cast<std::uint64_t>(value);
        else if (option == "--turns")
            turns = static_cast<int>(value);
        else if (option == "--entries")
            entries = static_cast<int>(value);
        else if (option == "--downloads")
            downloads = static_cast<int>(value);
        else if (option == "--folder")
            folder = argv[index + 1];
    }
    const std::filesystem::path work
        = std::filesystem::temp_directory_path() / ("orbisend-bench-download-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    index(work, entries, downloads);
    {
        QtRunLoop loop;
        ScopedMainRunLoop installed(loop);
        if (sizeMiB > 0)
            throughput(work, sizeMiB << 20, std::max(turns, 1));
        URLLoader::setSharedLoader(nullptr);
    }
    std::filesystem::remove_all(work);
    return 0;
}
