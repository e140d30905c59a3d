/*
 * Tests DirectoryWatcher, which reports changes to the entries of one folder to a delegate through
 * a run loop it is given. A counting delegate records the calls. The manual loop lets the test
 * decide when queued events are delivered, while the Qt loop test waits in real time. The tests
 * expect refusal for a missing path, a plain file or a null delegate, one call for events that
 * arrive together, no call for writes inside a file, and silence after invalidate.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/fswatch/DirectoryWatcher.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/foundation/ManualRunLoop.h"
#include "tests/support/QtWait.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Counts directoryDidChange calls and ignores which watcher made them, since each test has only
// one.
struct CountingDelegate final : DirectoryWatcherDelegate {
    void directoryDidChange(DirectoryWatcher&) override { ++changes; }
    int changes = 0;
};

void touch(const std::filesystem::path& file, const std::string& text = "x") { std::ofstream(file) << text; }

TEST(DirectoryWatcherTest, RefusesWhatCannotBeWatched)
{
    TemporaryFolder folder;
    CountingDelegate delegate;
    ManualRunLoop loop;
    touch(folder.path() / "file");
    // Each refused request returns nullptr instead of a watcher; none of them touches the
    // delegate.
    EXPECT_EQ(DirectoryWatcher::watchFolderWithPath(folder.path() / "missing", &delegate, loop), nullptr);
    EXPECT_EQ(DirectoryWatcher::watchFolderWithPath(folder.path() / "file", &delegate, loop), nullptr);
    EXPECT_EQ(DirectoryWatcher::watchFolderWithPath(folder.path(), nullptr, loop), nullptr);
    auto watcher = DirectoryWatcher::watchFolderWithPath(folder.path(), &delegate, loop);
    ASSERT_NE(watcher, nullptr);
    // A watcher that is already watching refuses a second startMonitoringDirectory, even for the
    // same folder.
    EXPECT_FALSE(watcher->startMonitoringDirectory(folder.path())) << "already watching";
}

// Entries added, renamed and removed are reported; writes into a file are not; after
// invalidate nothing is.
TEST(DirectoryWatcherTest, ReportsEntryChangesOnTheManualLoop)
{
    TemporaryFolder folder;
    CountingDelegate delegate;
    ManualRunLoop loop;
    auto watcher = DirectoryWatcher::watchFolderWithPath(folder.path(), &delegate, loop);
    ASSERT_NE(watcher, nullptr);
    touch(folder.path() / "a");
    touch(folder.path() / "b");
    // Both entries exist before the loop runs, so their events are delivered in one pass and
    // counted once.
    loop.runUntilIdle();
    EXPECT_EQ(delegate.changes, 1) << "events that arrived together make one call";

    std::ofstream(folder.path() / "a", std::ios::app) << "more";
    loop.runUntilIdle();
    EXPECT_EQ(delegate.changes, 1) << "growing a file is no folder change";

    std::filesystem::rename(folder.path() / "a", folder.path() / "c");
    loop.runUntilIdle();
    EXPECT_EQ(delegate.changes, 2);
    std::filesystem::remove(folder.path() / "c");
    loop.runUntilIdle();
    EXPECT_EQ(delegate.changes, 3);

    // After invalidate, a new entry gives no call even though the loop is run.
    watcher->invalidate();
    touch(folder.path() / "d");
    loop.runUntilIdle();
    EXPECT_EQ(delegate.changes, 3);
}

TEST(DirectoryWatcherTest, ReportsOnTheQtLoop)
{
    TemporaryFolder folder;
    CountingDelegate delegate;
    QtRunLoop loop;
    auto watcher = DirectoryWatcher::watchFolderWithPath(folder.path(), &delegate, loop);
    ASSERT_NE(watcher, nullptr);
    touch(folder.path() / "photo.jpg");
    // The Qt loop runs on real time, so the test polls for any call at all instead of an exact
    // count.
    EXPECT_TRUE(waitUntil([&] { return delegate.changes > 0; }));
}

} // namespace
} // namespace orbisend
