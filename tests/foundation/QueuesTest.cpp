/*
 * Tests OperationQueue on a ManualRunLoop, covering block and completion order, cancellation from
 * inside a running block, and destruction before the loop runs. Then tests that WorkQueue runs
 * tasks one at a time off the calling thread, while their results reach the loop only when it is
 * driven.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "foundation/OperationQueue.h"
#include "foundation/WorkQueue.h"
#include "testing/foundation/ManualRunLoop.h"

namespace orbisend {
namespace {

TEST(OperationQueue, RunsBlocksInOrderAndCompletionsAfterTheirBlock)
{
    ManualRunLoop loop;
    OperationQueue queue(loop);
    std::vector<std::string> trace;
    queue.addOperation(
        [&] {
            trace.push_back("first");
            queue.addOperation([&] { trace.push_back("added by first"); });
        },
        [&] { trace.push_back("first done"); });
    queue.addOperation([&] { trace.push_back("second"); });
    loop.runUntilIdle();
    // An operation added while another runs goes after the ones already queued, and the
    // completion, a task of its own, after everything queued before the block finished.
    EXPECT_EQ(trace, (std::vector<std::string> {"first", "second", "added by first", "first done"}));
}

TEST(OperationQueue, CancelDropsPendingBlocksButLaterOnesRun)
{
    ManualRunLoop loop;
    OperationQueue queue(loop);
    std::vector<int> ran;
    queue.addOperation([&] {
        ran.push_back(1);
        // Cancelling from inside the first block drops blocks 2 and 3, which were queued but not
        // yet started.
        queue.cancelAllOperations();
    });
    queue.addOperation([&] { ran.push_back(2); });
    queue.addOperation([&] { ran.push_back(3); });
    loop.runUntilIdle();
    // This one is added after the cancel, so the queue accepts and runs it normally.
    queue.addOperation([&] { ran.push_back(4); });
    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int> {1, 4}));
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, DestroyedQueueLeavesPostedTasksHarmless)
{
    ManualRunLoop loop;
    bool ran = false;
    {
        OperationQueue queue(loop);
        // The queue is destroyed before the loop runs its posted task, so the block must not run.
        queue.addOperation([&] { ran = true; });
    }
    loop.runUntilIdle();
    EXPECT_FALSE(ran);
}

TEST(WorkQueue, RunsSeriallyOffTheMainThreadAndPostsResultsBack)
{
    ManualRunLoop loop;
    WorkQueue work("test");
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<int> results;
    std::atomic<int> concurrent {0};
    bool overlapped = false;
    for (int index = 0; index < 20; ++index) {
        work.async([&, index] {
            // A count above 1 means two tasks were inside this block at once.
            if (++concurrent > 1)
                overlapped = true;
            EXPECT_NE(std::this_thread::get_id(), mainThread);
            --concurrent;
            loop.post([&, index] { results.push_back(index); });
        });
    }
    work.waitUntilIdle();
    // waitUntilIdle only drains the work queue, and results are appended by tasks posted to the
    // loop, which has not run yet.
    EXPECT_TRUE(results.empty());
    loop.runUntilIdle();
    ASSERT_EQ(results.size(), 20u);
    // Results in index order show the tasks ran in submission order.
    for (int index = 0; index < 20; ++index)
        EXPECT_EQ(results[static_cast<std::size_t>(index)], index);
    EXPECT_FALSE(overlapped);
}

} // namespace
} // namespace orbisend
