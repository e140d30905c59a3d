// The download manager on the real Qt loop against the local Graph-compatible server and its
// faults: whatever the server does, a finished file is the served file byte for byte.
#include <gtest/gtest.h>

#include "foundation/PropertyList.h"
#include "platform/net/Reachability.h"
#include "platform/net/URLLoader.h"
#include "social/CacheFileSystem.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPDownloadManager.h"
#include "testing/platform/net/FakeReachability.h"
#include "tests/social/DownloadTestSupport.h"
#include "tests/social/GraphServerProcess.h"
#include "tests/support/QtWait.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Every download in this suite is stored under one cache key.
const std::string album = "Matrix";
const std::string key = "Matrix_original";
// An empty file, one byte, a few kilobytes and 5 MiB, so halves and cut points fall at zero,
// inside small files and deep into a large one.
const std::vector<std::size_t> sizes = {0, 1, 5000, 5 * 1024 * 1024};

// For example, photo0.jpg, photo5000.jpg and photo5242880.jpg.
std::string fileFor(std::size_t size) { return "photo" + std::to_string(size) + ".jpg"; }

class DownloadServerTest : public testing::Test {
protected:
    // Runs once for the suite. It writes each sized file with its size as the pattern seed, adds a
    // 3 MiB slow.jpg, then starts the server process over that folder.
    static void SetUpTestSuite()
    {
        photos = std::make_unique<TemporaryFolder>();
        std::filesystem::create_directories(photos->path() / album);
        for (const std::size_t size : sizes)
            writeBytes(photos->path() / album / fileFor(size), patternBytes(size, static_cast<unsigned>(size)));
        writeBytes(photos->path() / album / "slow.jpg", patternBytes(3 * 1024 * 1024, 9));
        server = std::make_unique<GraphServerProcess>(photos->path());
    }
    static void TearDownTestSuite()
    {
        // The server stops before the folder it serves is deleted.
        server.reset();
        photos.reset();
    }

    void SetUp() override
    {
        // An empty base means the server did not start, so the test is skipped with the server's
        // error.
        if (server->base().empty())
            GTEST_SKIP() << server->error();
        server->setFault("none");
        // The manager downloads only while the loopback host reads as reachable.
        network.setFlags("127.0.0.1", ReachabilityFlag::Reachable);
    }

    std::filesystem::path cacheFolder() const { return home.path() / "CacheDownloader"; }

    std::unique_ptr<KPDownloadManager> makeManager()
    {
        // Six attempts, with delays between 0.05 and 0.4 seconds, keep retried faults within the
        // test's timeouts.
        KPDownloadObject::RetryPolicy retry;
        retry.maximumAttempts = 6;
        retry.firstDelay = 0.05;
        retry.maximumDelay = 0.4;
        auto manager = std::make_unique<KPDownloadManager>(KPDownloadManager::Services {RunLoop::main(),
            URLLoader::sharedLoader(), NotificationCenter::defaultCenter(), CacheFileSystem::posix(), cacheFolder(),
            "127.0.0.1", 0.2, 2.0, retry});
        // Waits until reachability has been seen, so a download started next does not begin
        // paused.
        EXPECT_TRUE(waitUntil([&] { return manager->internetAvailable(); }));
        return manager;
    }

    // A download broken off in an earlier run: its first bytes on disk, its unfinished entry in
    // the index and its record with the validator the server gave then.
    void seedPartial(const std::string& url, const Data& prefix, const std::string& validator)
    {
        std::filesystem::create_directories(cacheFolder());
        // The first cache file name, which the index entry below points at.
        const std::filesystem::path file = cacheFolder() / "downloadedFile0";
        writeBytes(file, prefix);
        // The record marks the file unfinished and carries the validator, which the resume later
        // sends back as If-Range.
        ASSERT_TRUE(
            CacheFileSystem::posix().writeRecord(file, KPCacheFileRecord {url, key, false, validator}.serialize()));
        KPCacheIndex index;
        index.append(key, KPCacheEntry {url, file.string(), false});
        ASSERT_TRUE(PropertyList::write(cacheFolder() / "cache.plist", index.toValue()));
    }

    static bool ended(const KPDownloadObject& object)
    {
        // A failure that is still waiting to retry has not ended.
        return object.status() == KPDownloadStatus::Finished
            || (object.status() == KPDownloadStatus::Failed && !object.isWaitingToRetry());
    }

    std::shared_ptr<KPDownloadObject> start(KPDownloadManager& manager, const std::string& url)
    {
        // The result is a variant; only the download-object alternative counts as started.
        const KPDownloadResult result = manager.startDownloadFromURL(url, key, "");
        const auto* object = std::get_if<std::shared_ptr<KPDownloadObject>>(&result);
        EXPECT_NE(object, nullptr);
        if (object == nullptr)
            return nullptr;
        (*object)->setAutoreload(true);
        return *object;
    }

    static std::unique_ptr<TemporaryFolder> photos;
    static std::unique_ptr<GraphServerProcess> server;
    TemporaryFolder home;
    FakeReachability network;
};

// Definitions of the suite's shared members, which SetUpTestSuite fills.
std::unique_ptr<TemporaryFolder> DownloadServerTest::photos;
std::unique_ptr<GraphServerProcess> DownloadServerTest::server;

// Each fault × each size, resuming a file whose first half arrived in an earlier run.
TEST_F(DownloadServerTest, FaultMatrixGivesTheServedFileOrAFailure)
{
    // The value and count go to setFault with the name: status 500 is set with a count of 2 and
    // change with a count of 1.
    struct Fault {
        const char* name;
        std::string value;
        int count;
    };
    for (const std::size_t size : sizes) {
        const std::string url = server->mediaURL(album, fileFor(size));
        // The cut value is a third of the size plus one: 1667 for 5000 bytes, 1 for an empty file.
        const std::vector<Fault> faults = {{"none", "", 0}, {"ignore-range", "", 0}, {"wrong-content-range", "", 0},
            {"cut", std::to_string(size / 3 + 1), 0}, {"status", "500", 2}, {"slow", "4000000", 0}, {"change", "", 1}};
        for (const Fault& fault : faults) {
            const std::string row = std::string(fault.name) + " at " + std::to_string(size) + " bytes";
            server->setFault("none");
            // A fault-free fetch gives the reference body and the ETag to seed with.
            const GraphServerProcess::Answer before = server->get(url);
            ASSERT_EQ(before.body.size(), size) << row;
            // Each case starts from an empty cache, so nothing carries over from the last one.
            std::filesystem::remove_all(cacheFolder());
            // The first half of the body: 2500 bytes for 5000, and none for sizes 0 and 1.
            seedPartial(url, Data(before.body.begin(), before.body.begin() + static_cast<std::ptrdiff_t>(size / 2)),
                before.header("ETag"));
            server->setFault(fault.name, fault.value, fault.count);
            server->log(true);

            auto manager = makeManager();
            auto object = start(*manager, url);
            ASSERT_TRUE(object) << row;
            // Waits up to 60 seconds, since the slow fault and the retries take time.
            EXPECT_TRUE(waitUntil([&] { return ended(*object); }, 60000)) << row;
            // Faults are turned off again before the reference copy is read.
            server->setFault("none");
            const Data served = server->content(album, fileFor(size));
            // Every fault must end in a finished file, whose bytes must match the served file
            // exactly.
            ASSERT_EQ(object->status(), KPDownloadStatus::Finished) << row;
            EXPECT_TRUE(fileBytes(object->file_path()) == served) << row << ": the cached file differs";
            EXPECT_TRUE(manager->existFileFromURL(url, key)->Finished) << row;

            const Value::Array log = server->log();
            ASSERT_FALSE(log.empty()) << row;
            // The first request resumes at the end of the seeded prefix instead of starting over.
            EXPECT_EQ(log.front()["range"].toString(), "bytes=" + std::to_string(size / 2) + "-") << row;
            // With an empty prefix there is nothing to validate, so If-Range is checked only when
            // bytes were seeded.
            if (size / 2 > 0) {
                EXPECT_EQ(log.front()["if_range"].toString(), before.header("ETag")) << row;
            }
        }
    }
}

// Quitting mid-download and starting again continues at the byte where the file ends.
TEST_F(DownloadServerTest, ADownloadContinuesAfterARestartFromWhereTheFileEnds)
{
    const std::string url = server->mediaURL(album, "slow.jpg");
    // Slowed down so the download is still running when the manager is dropped.
    server->setFault("slow", "1500000");
    std::uint64_t sizeAtQuit = 0;
    {
        auto manager = makeManager();
        auto object = start(*manager, url);
        // Once more than 300000 bytes have arrived, the manager is destroyed, as a quit would do.
        ASSERT_TRUE(waitUntil([&] { return object->receivedLenght() > 300000; }, 30000));
        manager.reset();
        // Measured after the quit, so it is the size actually on disk.
        sizeAtQuit = std::filesystem::file_size(object->file_path());
    }
    ASSERT_GT(sizeAtQuit, 0u);
    server->setFault("none");
    server->log(true);
    auto manager = makeManager();
    auto object = start(*manager, url);
    ASSERT_TRUE(waitUntil([&] { return ended(*object); }, 60000));
    EXPECT_EQ(object->status(), KPDownloadStatus::Finished);
    EXPECT_TRUE(fileBytes(object->file_path()) == server->content(album, "slow.jpg"));
    const Value::Array log = server->log();
    // Exactly one request after the restart: a 206 for the rest, asked for from the byte where the
    // file ended.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front()["range"].toString(), "bytes=" + std::to_string(sizeAtQuit) + "-");
    EXPECT_EQ(log.front()["status"].toInteger(), 206);
}

// The host goes away mid-download and comes back: the download pauses, then asks for the rest.
TEST_F(DownloadServerTest, UnreachablePausesAndReachableResumesFromTheFilesEnd)
{
    const std::string url = server->mediaURL(album, "slow.jpg");
    server->setFault("slow", "1500000");
    auto manager = makeManager();
    auto object = start(*manager, url);
    ASSERT_TRUE(waitUntil([&] { return object->receivedLenght() > 300000; }, 30000));
    // Flags of 0 make the host unreachable.
    network.setFlags("127.0.0.1", 0);
    ASSERT_TRUE(waitUntil([&] { return !manager->internetAvailable(); }));
    // The download is paused, not failed, while the host is away.
    EXPECT_EQ(object->status(), KPDownloadStatus::Paused);
    // Where the file stands at the pause; the resume must ask from here.
    const std::uint64_t sizeAtPause = std::filesystem::file_size(object->file_path());

    server->setFault("none");
    server->log(true);
    // Reachable again, and the paused download resumes on its own.
    network.setFlags("127.0.0.1", ReachabilityFlag::Reachable);
    ASSERT_TRUE(waitUntil([&] { return ended(*object); }, 60000));
    EXPECT_EQ(object->status(), KPDownloadStatus::Finished);
    EXPECT_TRUE(fileBytes(object->file_path()) == server->content(album, "slow.jpg"));
    const Value::Array log = server->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front()["range"].toString(), "bytes=" + std::to_string(sizeAtPause) + "-");
}

} // namespace
} // namespace orbisend
