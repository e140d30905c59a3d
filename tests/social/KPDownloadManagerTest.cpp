/*
 * Tests the download manager against a manual run loop, a fake reachability source, a fake URL
 * loader and a cache file system whose faults can be switched on, all inside a temporary folder.
 * The fixture builds a manager, drains the loop and marks the test host reachable; restart drops
 * the manager and builds a new one over the same folder, so a test can check what survives on
 * disk. Tests take the connections waiting in the fake loader, serve them with serveRange and run
 * the loop until idle so that callbacks and index updates settle. Time moves only when a test
 * advances the loop, which lets retry delays and batched index writes be checked exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Log.h"
#include "platform/net/Reachability.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPDownloadManager.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/net/FakeReachability.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "tests/social/DownloadTestSupport.h"
#include "tests/social/FaultyCacheFileSystem.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// The manager is given this host name in start, and goOnline and goOffline set the flags for the
// same name, which is also the host of every photoURL.
const std::string host = "photos.test";

std::string photoURL(int number) { return "http://photos.test/photo" + std::to_string(number) + ".jpg"; }

class KPDownloadManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The manager is built before the host turns reachable, so it sees the change; a start
        // made before goOnline would be parked, as AStartWhileUnreachableWaitsForTheHost shows.
        start();
        goOnline();
    }

    void start()
    {
        // Three retries, with the first after 1 s and the delay capped at 8 s; the autoreload test
        // expects requests at 0, 1, 3 and 7 s, that is delays of 1, 2 and 4 s, all under the cap.
        KPDownloadObject::RetryPolicy retry;
        retry.maximumAttempts = 3;
        retry.firstDelay = 1.0;
        retry.maximumDelay = 8.0;
        manager = std::make_unique<KPDownloadManager>(KPDownloadManager::Services {
            loop, loader, NotificationCenter::defaultCenter(), files, cacheFolder(), host, 1.0, 5.0, retry});
        // Work the manager schedules while it is being built runs here, before any test step.
        loop.runUntilIdle();
    }

    // Quits as the app does (the index is written on the way out) and starts a new manager.
    void restart()
    {
        manager.reset();
        start();
        goOnline();
    }

    void goOnline()
    {
        // Running the loop lets the manager react to the new flags, so paused downloads resume
        // before the next test step.
        network.setFlags(host, ReachabilityFlag::Reachable);
        loop.runUntilIdle();
    }
    void goOffline()
    {
        // No flags at all means the host is unreachable.
        network.setFlags(host, 0);
        loop.runUntilIdle();
    }

    // Generated files such as downloadedFile0 and the index cache.plist sit directly in this
    // folder.
    std::filesystem::path cacheFolder() const { return folder.path() / "Library" / "CacheDownloader"; }

    // A result holds either a live download object or a finished cache entry; this gives null for
    // the entry, so a test can use truthiness to tell a started download from a file that is
    // already cached.
    std::shared_ptr<KPDownloadObject> object(const KPDownloadResult& result)
    {
        const auto* made = std::get_if<std::shared_ptr<KPDownloadObject>>(&result);
        return made != nullptr ? *made : nullptr;
    }

    // Expects exactly one waiting connection and gives null when there is none; it uses EXPECT, so
    // the test goes on after a mismatch.
    std::shared_ptr<FakeURLLoader::PendingConnection> takeOnlyPending()
    {
        auto pending = loader.takePendingConnections();
        EXPECT_EQ(pending.size(), 1u);
        return pending.empty() ? nullptr : pending.front();
    }

    // Downloads url completely (as a correct server sends it) and gives the finished entry.
    KPCacheEntry download(const std::string& url, const Data& content, const std::string& key = "Album")
    {
        // The empty path makes the manager generate the file name in the cache folder.
        auto made = object(manager->startDownloadFromURL(url, key, ""));
        EXPECT_TRUE(made);
        // No length limit is passed, so the whole content is sent with the ETag "v1".
        serveRange(*takeOnlyPending(), content, "\"v1\"");
        loop.runUntilIdle();
        // A missing entry becomes a default entry, so a failure shows up as an unequal value in
        // the caller's checks.
        return manager->existFileFromURL(url, key).value_or(KPCacheEntry {});
    }

    // Members are destroyed in reverse order, so the manager, declared last, goes before the file
    // system, loader and loop it uses; the loader and the installed run loop need the loop
    // declared before them.
    ManualRunLoop loop;
    ScopedMainRunLoop installed {loop};
    TemporaryFolder folder;
    FakeReachability network;
    FakeURLLoader loader {loop};
    FaultyCacheFileSystem files;
    std::unique_ptr<KPDownloadManager> manager;
};

// Which objects run for a number of slots and priorities, and that the running ones asked for
// their files from the start.
TEST_F(KPDownloadManagerTest, TheSchedulerRunsTheHighestPrioritiesInTheSlots)
{
    // priorities holds one value per object in creation order; running lists the indexes expected
    // to be downloading afterwards.
    struct Case {
        const char* name;
        int slots;
        std::vector<float> priorities;
        std::vector<int> running;
    };
    const Case cases[] = {
        {"one slot takes the highest", 1, {0.05f, 0.2f, 0.05f}, {1}},
        {"equal priorities keep the order they were made in", 1, {0.05f, 0.05f, 0.05f}, {0}},
        {"two slots", 2, {0.1f, 0.3f, 0.2f}, {1, 2}},
        {"more slots than objects", 5, {0.1f, 0.2f}, {0, 1}},
        {"no slot", 0, {0.1f}, {}},
    };
    // The counter keeps growing across rows, so each row asks for addresses no earlier row used.
    int next = 0;
    for (const Case& row : cases) {
        // Each row gets a fresh manager with no live objects left from the previous row.
        restart();
        std::vector<std::shared_ptr<KPDownloadObject>> objects;
        for (const float priority : row.priorities) {
            objects.push_back(object(manager->createDownloadObjectFromURL(photoURL(next++), "Album", "")));
            objects.back()->setPriority(priority);
        }
        // The slot count is set first; prepareForSimultantDownloads then starts the highest
        // priorities, so in the row "two slots" priorities 0.1, 0.3 and 0.2 run objects 1 and 2.
        manager->setSimultantDownloads(row.slots);
        manager->prepareForSimultantDownloads();
        const auto pending = loader.takePendingConnections();
        ASSERT_EQ(pending.size(), row.running.size()) << row.name;
        for (std::size_t index = 0; index < objects.size(); ++index) {
            const bool runs = std::ranges::find(row.running, static_cast<int>(index)) != row.running.end();
            EXPECT_EQ(objects[index]->status(), runs ? KPDownloadStatus::Downloading : KPDownloadStatus::Created)
                << row.name << " #" << index;
        }
        // Every started request asks from byte 0, since none of these files exists yet.
        for (const auto& request : pending)
            EXPECT_EQ(request->request().valueForHTTPHeaderField("Range"), "bytes=0-") << row.name;
    }
}

TEST_F(KPDownloadManagerTest, WithOneSlotTheNextStartsWhenTheRunningOneFinishes)
{
    // Only one slot, so the three objects below must take turns.
    manager->setSimultantDownloads(1);
    const float priorities[] = {0.05f, 0.2f, 0.05f};
    std::vector<std::shared_ptr<KPDownloadObject>> objects;
    for (int index = 0; index < 3; ++index) {
        objects.push_back(object(manager->createDownloadObjectFromURL(photoURL(index), "Album", "")));
        objects.back()->setPriority(priorities[index]);
    }
    manager->prepareForSimultantDownloads();
    // Object 1 has the highest priority, 0.2, so it takes the single slot.
    auto first = takeOnlyPending();
    EXPECT_EQ(first->request().url, photoURL(1));

    // Finishing object 1 frees the slot; objects 0 and 2 are tied at 0.05, and object 0, made
    // first, starts.
    serveRange(*first, patternBytes(3000), "\"a\"");
    loop.runUntilIdle();
    EXPECT_EQ(objects[1]->status(), KPDownloadStatus::Finished);
    auto second = takeOnlyPending();
    EXPECT_EQ(second->request().url, photoURL(0));
    EXPECT_EQ(objects[2]->status(), KPDownloadStatus::Created);

    // A screen raises the waiting one above the running one: they change places.
    objects[2]->setPriority(0.5f);
    // Re-ranking after the raise pauses object 0 and cancels its connection, and object 2 at 0.5
    // takes the slot.
    manager->prepareForSimultantDownloads();
    EXPECT_EQ(objects[0]->status(), KPDownloadStatus::Paused);
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(takeOnlyPending()->request().url, photoURL(2));
}

TEST_F(KPDownloadManagerTest, WithoutALimitCreatedObjectsNeverStartOnTheirOwn)
{
    // -1 is the default and means no limit; with it, neither prepareForSimultantDownloads nor a
    // change in reachability starts a created object, and only an explicit start asks for a file.
    ASSERT_EQ(manager->simultantDownloads(), -1);
    auto created = object(manager->createDownloadObjectFromURL(photoURL(1), "Album", ""));
    manager->prepareForSimultantDownloads();
    goOffline();
    goOnline();
    EXPECT_EQ(created->status(), KPDownloadStatus::Created);
    EXPECT_TRUE(loader.requests().empty());
}

TEST_F(KPDownloadManagerTest, UnreachablePausesAndReachableResumesFromTheFilesEnd)
{
    const Data content = patternBytes(5000);
    auto made = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    // The trailing 2000 sends only the first 2000 of the 5000 bytes, so progress is 2000 / 5000 =
    // 0.4.
    serveRange(*takeOnlyPending(), content, "\"v1\"", 2000);
    EXPECT_EQ(made->receivedLenght(), 2000);
    EXPECT_EQ(made->responseLenght(), 5000);
    EXPECT_FLOAT_EQ(made->progress(), 0.4f);

    // Losing the host pauses the object, and no new connection is made for it.
    goOffline();
    EXPECT_FALSE(manager->internetAvailable());
    EXPECT_EQ(made->status(), KPDownloadStatus::Paused);
    EXPECT_TRUE(loader.takePendingConnections().empty());

    goOnline();
    auto resumed = takeOnlyPending();
    // The resume asks from the end of the partial file, and If-Range carries the first response's
    // ETag.
    EXPECT_EQ(resumed->request().valueForHTTPHeaderField("Range"), "bytes=2000-");
    EXPECT_EQ(resumed->request().valueForHTTPHeaderField("If-Range"), "\"v1\"");
    serveRange(*resumed, content, "\"v1\"");
    loop.runUntilIdle();
    EXPECT_EQ(made->status(), KPDownloadStatus::Finished);
    // The file holds all 5000 bytes, so the 2000 kept from before were not fetched again.
    EXPECT_EQ(fileBytes(made->file_path()), content);
}

// A start call before the host is known to be reachable parks the object; it starts as soon as
// the host turns out to be reachable, also without a limit on simultaneous downloads.
TEST_F(KPDownloadManagerTest, AStartWhileUnreachableWaitsForTheHost)
{
    // The host is made unreachable before the start call, so the object is parked as Paused.
    goOffline();
    auto waiting = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    EXPECT_EQ(waiting->status(), KPDownloadStatus::Paused);
    EXPECT_TRUE(loader.requests().empty());
    goOnline();
    EXPECT_EQ(waiting->status(), KPDownloadStatus::Downloading);
    EXPECT_EQ(takeOnlyPending()->request().url, photoURL(1));
}

TEST_F(KPDownloadManagerTest, AFinishedFileIsReadyAtOnceAlsoAfterARestart)
{
    // Each finish notification's url is collected, so the test can check that exactly one was
    // posted for the download.
    std::vector<std::string> finished;
    ScopedObserver observer(NotificationCenter::defaultCenter(), std::string(kDidFinishDownloadFileNotification),
        [&](const Notification& notification) { finished.push_back(notification.object["url"].toString()); });
    const Data content = patternBytes(4000);
    const KPCacheEntry entry = download(photoURL(1), content);
    EXPECT_TRUE(entry.Finished);
    // The first generated name in an empty cache folder is downloadedFile0.
    EXPECT_EQ(std::filesystem::path(entry.FilePath), cacheFolder() / "downloadedFile0");
    EXPECT_EQ(fileBytes(entry.FilePath), content);
    EXPECT_EQ(finished, std::vector<std::string> {photoURL(1)});
    // A finished object leaves the live list; from then on only the index knows the file.
    EXPECT_TRUE(manager->downloadObjects().empty());

    restart();
    // After the restart the call gives the index entry, not a new object, and makes no connection.
    const KPDownloadResult again = manager->startDownloadFromURL(photoURL(1), "Album", "");
    ASSERT_TRUE(std::holds_alternative<KPCacheEntry>(again));
    EXPECT_EQ(std::get<KPCacheEntry>(again), entry);
    EXPECT_TRUE(loader.takePendingConnections().empty());
    // Another key has its own entries.
    EXPECT_TRUE(object(manager->startDownloadFromURL(photoURL(1), "Other", "")));
}

TEST_F(KPDownloadManagerTest, AFinishedEntryWhoseFileIsGoneIsReadyAndReloadReusesItsPath)
{
    const KPCacheEntry entry = download(photoURL(1), patternBytes(100));
    // The entry still says Finished after its file is deleted, so a start call still gives the
    // entry.
    std::filesystem::remove(entry.FilePath);
    EXPECT_TRUE(std::holds_alternative<KPCacheEntry>(manager->startDownloadFromURL(photoURL(1), "Album", "")));

    // Reloading reuses the entry's path and takes the entry out of the index until the new
    // download finishes.
    auto reloaded = manager->reloadDownloadObjectFromURL(photoURL(1), "Album");
    EXPECT_EQ(reloaded->file_path(), entry.FilePath);
    EXPECT_FALSE(manager->existFileFromURL(photoURL(1), "Album"));
    reloaded->setAutoreload(true);
    reloaded->startDownload();
    // Different bytes with a new ETag, so the check below shows that the reload replaced the
    // file's contents.
    serveRange(*takeOnlyPending(), patternBytes(100, 1), "\"v2\"");
    loop.runUntilIdle();
    EXPECT_EQ(fileBytes(entry.FilePath), patternBytes(100, 1));
    EXPECT_TRUE(manager->existFileFromURL(photoURL(1), "Album")->Finished);
}

TEST_F(KPDownloadManagerTest, GeneratedNamesSkipFilesThatExistAndPathsStayInTheCacheFolder)
{
    // A file takes name 0 and a directory takes name 1, so the generator must skip both and use
    // downloadedFile2.
    writeBytes(cacheFolder() / "downloadedFile0", {});
    std::filesystem::create_directories(cacheFolder() / "downloadedFile1");
    auto generated = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    EXPECT_EQ(std::filesystem::path(generated->file_path()), cacheFolder() / "downloadedFile2");

    const std::filesystem::path outside = folder.path() / "outside.jpg";
    // A requested path outside the cache folder is ignored and the next generated name,
    // downloadedFile3, is used instead.
    auto refused = object(manager->startDownloadFromURL(photoURL(2), "Album", outside.string()));
    EXPECT_EQ(std::filesystem::path(refused->file_path()), cacheFolder() / "downloadedFile3");
    // A path that climbs out with .. still ends up with the cache folder as its parent.
    auto climbing = object(manager->startDownloadFromURL(photoURL(3), "Album", (cacheFolder() / "../x").string()));
    EXPECT_EQ(std::filesystem::path(climbing->file_path()).parent_path(), cacheFolder());
    // A path inside the cache folder is kept as given.
    auto cover
        = object(manager->startDownloadFromURL(photoURL(4), "Album/Summer", (cacheFolder() / "Summer").string()));
    EXPECT_EQ(std::filesystem::path(cover->file_path()), cacheFolder() / "Summer");
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(KPDownloadManagerTest, AskingAgainForALiveAddressGivesTheLiveObject)
{
    // Creating and then starting the same address under the same key gives back the one live
    // object, and the start makes it download.
    auto first = object(manager->createDownloadObjectFromURL(photoURL(1), "Album", ""));
    auto second = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    EXPECT_EQ(first, second);
    EXPECT_EQ(manager->downloadObjects().size(), 1u);
    EXPECT_EQ(first->status(), KPDownloadStatus::Downloading);
    EXPECT_EQ(loader.takePendingConnections().size(), 1u);
    EXPECT_EQ(manager->downloadObjectWithURL(photoURL(1)), first);
    EXPECT_EQ(manager->downloadObjectForKey("Album"), first);
    EXPECT_EQ(manager->downloadObjectForPath(first->file_path()), first);
}

TEST_F(KPDownloadManagerTest, KeysAreTheFirstFreeOfIndexAndLiveObjects)
{
    // Keys are "Key" plus the first number not in use: Key0 is taken by an index entry after the
    // download, Key1 by a live object, so Key2 comes next.
    EXPECT_EQ(manager->createKey(), "Key0");
    download(photoURL(1), patternBytes(10), "Key0");
    EXPECT_EQ(manager->createKey(), "Key1");
    manager->createDownloadObjectFromURL(photoURL(2), "Key1", "");
    EXPECT_EQ(manager->createKey(), "Key2");
    // An empty key is stored as "NullKey".
    EXPECT_TRUE(object(manager->createDownloadObjectFromURL(photoURL(3), "", ""))->key() == "NullKey");
}

// Retries after a failure that may pass come after 1, 2, 4 seconds; after the last the object
// fails, leaves the index and the live list, and nothing more is asked.
TEST_F(KPDownloadManagerTest, AutoreloadRetriesWithGrowingDelaysAndThenGivesUp)
{
    // Four requests are expected in all: the first try and the three retries that maximumAttempts
    // allows.
    auto made = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    made->setAutoreload(true);
    std::vector<double> requestTimes;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<std::shared_ptr<FakeURLLoader::PendingConnection>> pending;
        // The clock moves in quarter seconds until a connection appears, with a 100 s cap, so each
        // request time is measured within 0.25 s.
        while ((pending = loader.takePendingConnections()).empty() && loop.now() < 100.0)
            loop.advance(0.25);
        ASSERT_EQ(pending.size(), 1u);
        requestTimes.push_back(loop.now());
        // 503 is answered with a zero length and the connection ends at once.
        pending.front()->respond(503, 0);
        pending.front()->finish();
        loop.runUntilIdle();
        // Between tries the object reads Failed but is waiting to retry, and it stays in the live
        // list.
        if (attempt < 3) {
            EXPECT_EQ(made->status(), KPDownloadStatus::Failed);
            EXPECT_TRUE(made->isWaitingToRetry());
            EXPECT_EQ(manager->downloadObjects().size(), 1u);
        }
    }
    // A minute with no new request shows that the retries have stopped.
    loop.advance(60.0);
    EXPECT_EQ(requestTimes, (std::vector<double> {0.0, 1.0, 3.0, 7.0}));
    EXPECT_FALSE(made->isWaitingToRetry());
    EXPECT_TRUE(manager->downloadObjects().empty());
    EXPECT_FALSE(manager->existFileFromURL(photoURL(1)));
    EXPECT_TRUE(loader.takePendingConnections().empty());

    // A missing file is not worth another try.
    auto missing = object(manager->startDownloadFromURL(photoURL(2), "Album", ""));
    missing->setAutoreload(true);
    auto pending = takeOnlyPending();
    // A 404 leaves the object Failed, and no further request appears even after a minute.
    pending->respond(404, 0);
    pending->finish();
    loop.advance(60.0);
    EXPECT_EQ(missing->status(), KPDownloadStatus::Failed);
    EXPECT_TRUE(loader.takePendingConnections().empty());
}

TEST_F(KPDownloadManagerTest, AStreamWriteErrorFailsTheObject)
{
    LogCapture log;
    // The faulty file system gets an append limit below the 5000 bytes served, so the write breaks
    // off partway.
    files.appendLimit = 1500;
    auto made = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    made->setAutoreload(true);
    serveRange(*takeOnlyPending(), patternBytes(5000), "\"v1\"");
    loop.runUntilIdle();
    EXPECT_EQ(made->status(), KPDownloadStatus::Failed);
    // The write failure is logged with this prefix.
    EXPECT_TRUE(log.contains("stream error: "));
    EXPECT_FALSE(manager->existFileFromURL(photoURL(1)));
    EXPECT_TRUE(loader.takePendingConnections().empty()) << "a full disk is not retried";
}

TEST_F(KPDownloadManagerTest, FailureAndForceStopLeaveTheIndexAndOnlyForceStopTellsTheScreens)
{
    int finishNotices = 0;
    ScopedObserver observer(NotificationCenter::defaultCenter(), std::string(kDidFinishDownloadFileNotification),
        [&](const Notification&) { ++finishNotices; });

    // The first download gets 1000 of 3000 bytes and then its connection fails.
    auto failing = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    auto pending = takeOnlyPending();
    serveRange(*pending, patternBytes(3000), "\"v1\"", 1000);
    // A partial download already has an index entry.
    EXPECT_TRUE(manager->existFileFromURL(photoURL(1), "Album"));
    pending->fail("gone");
    loop.runUntilIdle();
    // The failure removes the entry and posts no finish notification.
    EXPECT_FALSE(manager->existFileFromURL(photoURL(1), "Album"));
    EXPECT_EQ(finishNotices, 0);
    EXPECT_TRUE(std::filesystem::exists(failing->file_path())) << "kept until the next start";

    auto stopped = object(manager->startDownloadFromURL(photoURL(2), "Album", ""));
    serveRange(*takeOnlyPending(), patternBytes(3000), "\"v1\"", 1000);
    // A forced stop deletes the partial file, drops the entry and the live object, and posts one
    // finish notification.
    stopped->forceStopDownload();
    EXPECT_FALSE(std::filesystem::exists(stopped->file_path()));
    EXPECT_FALSE(manager->existFileFromURL(photoURL(2)));
    EXPECT_EQ(finishNotices, 1);
    EXPECT_TRUE(manager->downloadObjects().empty());

    restart();
    // The file the failed download left is gone once a new manager has started.
    EXPECT_FALSE(std::filesystem::exists(failing->file_path()));
}

// Ten finished downloads within the delay make one write of the index, which holds all ten.
TEST_F(KPDownloadManagerTest, IndexChangesAreWrittenTogether)
{
    // The counter is reset so that writes made during setup do not count.
    files.indexWrites = 0;
    for (int index = 0; index < 10; ++index)
        download(photoURL(index), patternBytes(50, static_cast<unsigned>(index)));
    // Ten finished downloads have not yet written the index.
    EXPECT_EQ(files.indexWrites, 0);
    // After one second and a synchronizeCache the count is one, so the ten changes went out in a
    // single write.
    loop.advance(1.0);
    manager->synchronizeCache();
    EXPECT_EQ(files.indexWrites, 1);
    // getCache gives what was written to disk, which holds all ten entries.
    const KPCacheIndex onDisk = manager->getCache();
    EXPECT_EQ(onDisk.size(), 10u);
    EXPECT_TRUE(onDisk.entry(photoURL(9), "Album")->Finished);
}

TEST_F(KPDownloadManagerTest, ADownloadBrokenOffContinuesAfterARestartFromTheFilesEnd)
{
    const Data content = patternBytes(5000);
    auto made = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    // Only 3000 of the 5000 bytes arrive before the restart.
    serveRange(*takeOnlyPending(), content, "\"v1\"", 3000);
    const std::string path = made->file_path();
    made.reset();

    restart();
    const KPDownloadResult again = manager->startDownloadFromURL(photoURL(1), "Album", "");
    auto resumed = object(again);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->file_path(), path);
    auto pending = takeOnlyPending();
    // The new manager resumes from the 3000 bytes on disk, using the same path as before.
    EXPECT_EQ(pending->request().valueForHTTPHeaderField("Range"), "bytes=3000-");
    serveRange(*pending, content, "\"v1\"");
    loop.runUntilIdle();
    EXPECT_EQ(fileBytes(path), content);
}

// With the index damaged, the files' own records bring back every entry; a file without a
// record (or from a file system that keeps none) cannot be told apart from litter and goes.
TEST_F(KPDownloadManagerTest, ADamagedIndexIsRebuiltFromTheFilesRecords)
{
    // Three entries are made: finished under "Album", finished under a key with a slash, and one
    // left at 2000 of 8000 bytes under "Album_original".
    const KPCacheEntry whole = download(photoURL(1), patternBytes(4000), "Album");
    const KPCacheEntry cover = download(photoURL(2), patternBytes(300, 2), "Album/Summer");
    auto partial = object(manager->startDownloadFromURL(photoURL(3), "Album_original", ""));
    serveRange(*takeOnlyPending(), patternBytes(8000, 3), "\"v3\"", 2000);
    const std::string partialPath = partial->file_path();
    partial.reset();
    // Destroying the manager writes the index; the next line then overwrites it with a few bytes
    // of a truncated plist.
    manager.reset();
    writeBytes(cacheFolder() / "cache.plist", Data {'<', 'p', 'l', 'i'});
    // A file the manager never made, with no record of its own.
    writeBytes(cacheFolder() / "litter", Data(10, 1));

    start();
    // All three entries come back from the records kept with their files.
    EXPECT_EQ(manager->cache().size(), 3u);
    EXPECT_EQ(manager->existFileFromURL(photoURL(1), "Album"), whole);
    EXPECT_EQ(manager->existFileFromURL(photoURL(2), "Album/Summer"), cover);
    EXPECT_EQ(
        manager->existFileFromURL(photoURL(3), "Album_original"), (KPCacheEntry {photoURL(3), partialPath, false}));
    EXPECT_EQ(fileBytes(whole.FilePath), patternBytes(4000));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "litter"));
    manager->synchronizeCache();
    EXPECT_EQ(manager->getCache().size(), 3u) << "the rebuilt index is written";
}

// An index names files by their last component only: an entry cannot make the manager delete
// or write anything outside the cache folder.
TEST_F(KPDownloadManagerTest, AnIndexCannotNameAFileOutsideTheCacheFolder)
{
    // The manager is stopped so that the index written by hand below is what the next start reads.
    manager.reset();
    const std::filesystem::path victim = folder.path() / "victim.txt";
    writeBytes(victim, Data(5, 'v'));
    // A file with the same last component inside the cache folder, which an index entry can reach.
    writeBytes(cacheFolder() / "victim.txt", Data(3, 'c'));
    // Two entries: one whose FilePath is an absolute path outside the folder, and one whose
    // FilePath is "../".
    const std::string index
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Album</key>"
          "<array><dict><key>URL</key><string>"
        + photoURL(1) + "</string><key>FilePath</key><string>" + victim.string()
        + "</string><key>Finished</key><true/></dict><dict><key>URL</key><string>" + photoURL(2)
        + "</string><key>FilePath</key><string>../</string><key>Finished</key><true/></dict></array></dict></plist>";
    writeBytes(cacheFolder() / "cache.plist", Data(index.begin(), index.end()));
    start();
    goOnline();
    ASSERT_TRUE(manager->existFileFromURL(photoURL(1)));
    // The outside path is cut down to its last component, so it resolves to the file inside the
    // cache folder.
    EXPECT_EQ(std::filesystem::path(manager->existFileFromURL(photoURL(1))->FilePath), cacheFolder() / "victim.txt");
    // The "../" entry has no usable last component and is dropped.
    EXPECT_FALSE(manager->existFileFromURL(photoURL(2)));
    manager->reloadDownloadObjectFromURL(photoURL(1), "Album");
    // Reloading the entry touches only the cached copy; the file outside keeps its five bytes.
    EXPECT_EQ(fileBytes(victim), Data(5, 'v'));
}

TEST_F(KPDownloadManagerTest, AFileThatHeldAnotherAddressIsStartedAgain)
{
    const std::string cover = (cacheFolder() / "Summer").string();
    auto first = object(manager->startDownloadFromURL(photoURL(1), "Album/Summer", cover));
    serveRange(*takeOnlyPending(), patternBytes(2000), "\"v1\"");
    loop.runUntilIdle();
    // The cover's address changes (a new token in it); the same file is asked for.
    auto second = object(manager->startDownloadFromURL(photoURL(2), "Album/Summer", cover));
    auto pending = takeOnlyPending();
    EXPECT_EQ(pending->request().valueForHTTPHeaderField("Range"), "bytes=0-");
    serveRange(*pending, patternBytes(1500, 5), "\"w1\"");
    loop.runUntilIdle();
    // The file now holds only the new 1500 bytes.
    EXPECT_EQ(fileBytes(cover), patternBytes(1500, 5));
}

TEST_F(KPDownloadManagerTest, ClearCacheStartsRunningDownloadsAgainIntoNewFiles)
{
    download(photoURL(1), patternBytes(100));
    auto running = object(manager->startDownloadFromURL(photoURL(2), "Album", ""));
    serveRange(*takeOnlyPending(), patternBytes(3000, 2), "\"v1\"", 1000);
    // Clearing removes the cached files and their index entries but keeps the folder, and it
    // restarts the running download.
    manager->clearCache();
    EXPECT_TRUE(std::filesystem::exists(cacheFolder()));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() / "downloadedFile0"));
    EXPECT_FALSE(manager->existFileFromURL(photoURL(1))) << "the index forgets the removed files";
    auto restarted = takeOnlyPending();
    // The restarted download asks from byte 0 even though 1000 bytes had arrived.
    EXPECT_EQ(restarted->request().valueForHTTPHeaderField("Range"), "bytes=0-");
    serveRange(*restarted, patternBytes(3000, 2), "\"v1\"");
    loop.runUntilIdle();
    // The object's path holds the whole content after the restart.
    EXPECT_EQ(fileBytes(running->file_path()), patternBytes(3000, 2));
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

// The small picture's entry names its full-size photo from the moment it exists, through the
// finish that replaces it, and after a restart; a link made once the entry exists reaches it too.
TEST_F(KPDownloadManagerTest, ASmallPictureKeepsTheLinkToItsFullSizePhoto)
{
    // The link is made before any entry for photoURL(1) exists.
    manager->linkOriginalURL(photoURL(2), photoURL(1), "Album");
    auto made = object(manager->startDownloadFromURL(photoURL(1), "Album", ""));
    ASSERT_TRUE(made);
    auto pending = takeOnlyPending();
    // The response alone, with its length and no headers, creates the entry, and the entry already
    // names the linked address.
    pending->respond(200, 4000, {});
    loop.runUntilIdle();
    EXPECT_EQ(manager->existFileFromURL(photoURL(1), "Album")->OriginalURL, photoURL(2));
    pending->send(patternBytes(4000));
    pending->finish();
    loop.runUntilIdle();
    const std::optional<KPCacheEntry> finished = manager->existFileFromURL(photoURL(1), "Album");
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->Finished);
    EXPECT_EQ(finished->OriginalURL, photoURL(2));

    // This link is made after the entry exists.
    download(photoURL(3), patternBytes(100));
    manager->linkOriginalURL(photoURL(4), photoURL(3), "Album");
    // Both links are read back from the index written by the old manager.
    restart();
    EXPECT_EQ(manager->existFileFromURL(photoURL(1), "Album")->OriginalURL, photoURL(2));
    EXPECT_EQ(manager->existFileFromURL(photoURL(3), "Album")->OriginalURL, photoURL(4));
}

} // namespace
} // namespace orbisend
