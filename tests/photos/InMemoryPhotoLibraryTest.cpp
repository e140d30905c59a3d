/*
 * Tests the in-memory photo library fake: synthetic assets over 4 GiB read the right bytes at any
 * offset, several saves in one loop turn raise one change notification, back-to-back batch saves
 * store files in request order, and callbacks queued by a destroyed library never run. Work is
 * queued on a manual run loop, so nothing happens until a test calls runUntilIdle.
 */
#include <gtest/gtest.h>

#include "PhotoLibraryTestSupport.h"
#include "foundation/Files.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {
namespace {

class InMemoryPhotoLibraryTest : public ::testing::Test {
protected:
    ManualRunLoop loop;
    NotificationCenter center;
    // Declared after loop and center, so it is built after them and destroyed before them.
    InMemoryPhotoLibrary library {loop, center};
};

TEST_F(InMemoryPhotoLibraryTest, SyntheticAssetBeyondFourGigabytesReadsAtAnyOffset)
{
    // 5 GiB plus 123 bytes lies past the 32-bit range, so offsets that wrap at 4 GiB would read
    // the wrong bytes.
    const std::uint64_t size = (5ULL << 30) + 123;
    const std::string url = library.addSyntheticAsset(AssetType::Video, size, "BIG.MOV");
    std::shared_ptr<Asset> asset;
    library.assetForURL(
        url, [&](std::shared_ptr<Asset> found) { asset = std::move(found); }, nullptr);
    // assetForURL answers through the loop, so asset stays null until the loop runs.
    loop.runUntilIdle();
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->size(), size);

    std::vector<std::uint8_t> buffer(5000);
    // Offsets are the start, a 5000-byte read that begins 10 bytes below 4 GiB and crosses it,
    // exactly 4 GiB, and 100 bytes before the end.
    const std::uint64_t offsets[] = {0, (4ULL << 30) - 10, 4ULL << 30, size - 100};
    for (const std::uint64_t offset : offsets) {
        SCOPED_TRACE(offset);
        const auto read = asset->getBytes(buffer, offset);
        ASSERT_TRUE(read.ok());
        // The count is capped by what remains: at size - 100 the read returns 100 bytes, not 5000.
        EXPECT_EQ(*read, std::min<std::uint64_t>(buffer.size(), size - offset));
        for (std::size_t index = 0; index < *read; ++index)
            ASSERT_EQ(buffer[index], InMemoryPhotoLibrary::syntheticByte(offset + index));
    }
    // A read starting exactly at the end returns zero bytes.
    EXPECT_EQ(*asset->getBytes(buffer, size), 0u);
    // Bytes above 4 GiB must not repeat those below, or a truncated offset would go unnoticed.
    std::vector<std::uint8_t> low(64), high(64);
    ASSERT_TRUE(asset->getBytes(low, 100).ok());
    ASSERT_TRUE(asset->getBytes(high, (4ULL << 30) + 100).ok());
    EXPECT_NE(low, high);
}

TEST_F(InMemoryPhotoLibraryTest, ChangesInOneTurnMakeOneNotificationOnTheLoop)
{
    int notifications = 0;
    ScopedObserver observer(
        center, std::string(ALAssetsLibraryChangedNotification), [&](const Notification&) { ++notifications; });
    const Data photo = makeCameraJPEG(8, 8);
    int saved = 0;
    for (int index = 0; index < 3; ++index)
        library.writeImageDataToSavedPhotosAlbum(photo, [&](Result<std::string> url) { saved += url.ok(); });
    // Saves are queued, so no notification is sent before the loop runs.
    EXPECT_EQ(notifications, 0);
    loop.runUntilIdle();
    EXPECT_EQ(saved, 3);
    // Three saves in the same turn coalesce into a single notification.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(library.savedPhotoURLs().size(), 3u);
    EXPECT_EQ(*library.bytesForURL(library.savedPhotoURLs()[0]), photo);
}

// A batch asked for while the one before still waits for its answers stores its files after
// that one's, not between them; each batch answers in its own order.
TEST_F(InMemoryPhotoLibraryTest, BatchesAskedBackToBackKeepTheirFilesInOrder)
{
    TemporaryFolder folder;
    std::vector<Data> photos;
    // index / 3 puts items 0 to 2 in batch 0 and items 3 to 5 in batch 1.
    std::vector<PhotoLibrary::IncomingMedia> batches[2];
    for (int index = 0; index < 6; ++index) {
        photos.push_back(makeCameraJPEG(8 + index, 8));
        const std::filesystem::path file = folder.path() / ("item-" + std::to_string(index));
        ASSERT_TRUE(writeFileAtomically(file, photos.back()).ok());
        batches[index / 3].push_back({file.string(), AssetType::Photo});
    }
    std::vector<std::vector<Result<std::string>>> answers;
    for (auto& batch : batches)
        library.writeMediaAtPathsToSavedPhotosAlbum(
            std::move(batch), [&](std::vector<Result<std::string>> urls) { answers.push_back(std::move(urls)); });
    loop.runUntilIdle();

    const std::vector<std::string> saved = library.savedPhotoURLs();
    ASSERT_EQ(saved.size(), photos.size());
    for (std::size_t index = 0; index < photos.size(); ++index)
        EXPECT_EQ(*library.bytesForURL(saved[index]), photos[index]) << index;
    ASSERT_EQ(answers.size(), 2u);
    for (std::size_t batch = 0; batch < answers.size(); ++batch) {
        ASSERT_EQ(answers[batch].size(), 3u);
        for (std::size_t index = 0; index < 3; ++index)
            EXPECT_EQ(*answers[batch][index], saved[batch * 3 + index]);
    }
}

TEST_F(InMemoryPhotoLibraryTest, CallbacksPostedBeforeTheLibraryIsGoneDoNothing)
{
    bool called = false;
    {
        // Shares the fixture's loop but is destroyed at the closing brace, before the loop runs.
        InMemoryPhotoLibrary shortLived(loop, center);
        const std::string url = shortLived.addPhoto(makeCameraJPEG(8, 8));
        shortLived.addAssetURL(url, "Orbisend", [&](const Status&) { called = true; });
    }
    loop.runUntilIdle();
    // The callback queued by addAssetURL ran after its library was gone, so it must do nothing.
    EXPECT_FALSE(called);
}

} // namespace
} // namespace orbisend::testing
