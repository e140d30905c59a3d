/*
 * Tests CustomPhotoAlbum against an in-memory photo library driven by a manual run loop. Each test
 * starts a save, runs the loop until idle so that the queued work finishes, and then checks what
 * the library holds. It also checks the completions counted by the fixture's shared handler.
 */
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/CustomPhotoAlbum.h"

namespace orbisend::testing {
namespace {

class CustomPhotoAlbumTest : public ::testing::Test {
protected:
    ManualRunLoop loop;
    ScopedMainRunLoop installed {loop};
    NotificationCenter center;
    InMemoryPhotoLibrary library {loop, center};
    std::vector<std::string> errors;
    int completions = 0;
    // Counts every completion and keeps the error text of each failed one, so a test can check
    // that exactly one call came back and with what.
    CustomPhotoAlbum::Completion record = [this](const Status& status) {
        ++completions;
        if (!status)
            errors.push_back(status.error());
    };
};

TEST_F(CustomPhotoAlbumTest, ImageGoesIntoSavedPhotosAndAnAlbumCreatedOnce)
{
    const Data photo = jpegPhoto(32, 24, 3);
    CustomPhotoAlbum::saveImage(library, photo, "Orbisend", record);
    loop.runUntilIdle();
    // The second save names the same album; the single album name afterwards shows it was made
    // once and then reused.
    CustomPhotoAlbum::saveImage(library, jpegPhoto(32, 24, 4), "Orbisend", record);
    loop.runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(library.savedPhotoURLs().size(), 2u);
    EXPECT_EQ(library.albumNames(), std::vector<std::string> {"Orbisend"});
    EXPECT_EQ(library.albumAssetURLs(0).size(), 2u);
    // The album's first asset holds exactly the bytes passed to the first save.
    EXPECT_EQ(library.bytesForURL(library.albumAssetURLs(0)[0]), photo);
}

TEST_F(CustomPhotoAlbumTest, EveryAlbumOfTheNameReceivesTheVideoAndCaseMatters)
{
    // Three albums, two named "Orbisend" at indexes 0 and 2 and one "orbisend" at index 1; the two
    // completions are one per exact match.
    library.addAlbum("Orbisend");
    library.addAlbum("orbisend");
    library.addAlbum("Orbisend");
    TemporaryFolder folder;
    const auto clip = folder.path() / "clip.mp4";
    ASSERT_TRUE(writeFileAtomically(clip, mp4Video(20000)).ok());
    CustomPhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(library, clip.string(), "Orbisend", record);
    loop.runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(library.albumAssetURLs(0).size(), 1u);
    EXPECT_TRUE(library.albumAssetURLs(1).empty());
    EXPECT_EQ(library.albumAssetURLs(2).size(), 1u);
}

TEST_F(CustomPhotoAlbumTest, FailedSaveReachesTheCompletionAndAddsNothing)
{
    // With the save failing, the single completion carries the error and no album is made.
    library.setSaveFailure("No space left on device");
    CustomPhotoAlbum::saveImage(library, jpegPhoto(8, 8, 1), "Orbisend", record);
    loop.runUntilIdle();
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(library.albumNames().empty());
}

} // namespace
} // namespace orbisend::testing
