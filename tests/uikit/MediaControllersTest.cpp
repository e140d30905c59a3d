/*
 * Drives the full-screen movie player and the camera picker sheet by presenting each from a root
 * controller on the fixture's window. A fake player and a fixed camera stand in for real media, so
 * every playback state, shutter tap and dismissal can be checked synchronously. Each round
 * presents a controller and settles so queued run-loop work has run. It then acts through taps,
 * the Escape key equivalent or the fakes themselves, and checks what the controller shows and
 * whether the root still presents it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "UIKitFixture.h"
#include "testing/platform/media/FakeMoviePlayer.h"
#include "testing/platform/media/FixedCamera.h"
#include "tests/support/TemporaryFolder.h"
#include "uikit/ImagePickerController.h"
#include "uikit/MoviePlayerViewController.h"

namespace orbisend::ui {
namespace {

// Builds a test image whose RGBA buffer holds four bytes per pixel, all set to the same value; for
// 64 by 36 that is 9216 bytes. The product is computed in int before the cast to size_t.
orbisend::Image picture(int width, int height)
{
    orbisend::Image image {width, height, {}};
    image.rgba.assign(static_cast<std::size_t>(width * height * 4), 200);
    return image;
}

// The full-screen player and the camera sheet over their twins, presented from a root screen.
class MediaControllersTest : public UIKitTest {
protected:
    MediaControllersTest()
    {
        // Installs m_root before any test presents from it, and settles so any work the window
        // queued for the new root has run before the test body starts.
        m_window.setRootViewController(m_root);
        settle();
    }

    std::shared_ptr<ViewController> m_root = std::make_shared<ViewController>();
};

TEST_F(MediaControllersTest, MoviePlaysAtOnceAndDoneOrItsEndDismissesIt)
{
    // Runs the same flow twice from an identical presented state. One round ends with Escape, the
    // Done route, and the other lets the fake player reach its end.
    for (const bool byDone : {true, false}) {
        auto owned = std::make_unique<FakeMoviePlayer>(picture(64, 36), 12.5);
        // The reference is taken before std::move empties the unique_ptr, so the test can still
        // drive and inspect the fake after the controller receives it.
        FakeMoviePlayer& player = *owned;
        auto movie = std::make_shared<MoviePlayerViewController>(std::move(owned), "/videos/clip.mp4");
        m_root->presentViewController(movie, false);
        settle();
        // Presenting alone must open the given path and start playback, with no tap needed, and
        // the play button then offers Pause.
        EXPECT_EQ(player.opened(), "/videos/clip.mp4");
        EXPECT_EQ(player.state(), MoviePlayer::State::Playing);
        EXPECT_FALSE(movie->pictureView()->image().isNull());
        EXPECT_EQ(movie->timeLabel()->text(), "0:00 / 0:12");
        EXPECT_EQ(movie->playButton()->title(), "Pause");

        Window::tapView(*movie->playButton());
        EXPECT_EQ(player.state(), MoviePlayer::State::Paused);
        // Seeking the fake directly while it is paused must move the slider to the same position,
        // so the controller follows the player's time and not only its own controls.
        player.seek(6);
        EXPECT_EQ(movie->slider()->value(), 6);

        if (byDone)
            EXPECT_TRUE(m_window.performKeyEquivalent(KeyEquivalent::Escape));
        else
            player.finish();
        // One second of run-loop time lets whatever dismissal either route scheduled run before
        // the root is checked.
        advance(1);
        EXPECT_EQ(m_root->presentedViewController(), nullptr) << (byDone ? "Done" : "end");
    }
}

// A fresh sheet is presented for each of three rounds because the delegate dismisses the picker
// after every pick or cancel. The first round takes a photo, the second switches mode and records,
// and the third is cancelled with Escape.
TEST_F(MediaControllersTest, CameraSheetTakesAPhotoOrRecordsAMovie)
{
    TemporaryFolder folder;
    const auto clip = folder.path() / "clip.mp4";
    // Writes a file so that something exists at the path handed to the fixed camera; the recorded
    // movie is expected at a different path, recorded.mp4.
    std::ofstream(clip) << "movie bytes";
    // Keeps every picked media info and counts cancels. It dismisses the picker in both cases so
    // the root has no presented controller after each round.
    struct Taken : ImagePickerControllerDelegate {
        void didFinishPickingMediaWithInfo(ImagePickerController& picker, const ImagePickerMedia& info) override
        {
            media.push_back(info);
            picker.dismissViewController(false);
        }
        void imagePickerControllerDidCancel(ImagePickerController& picker) override
        {
            ++cancelled;
            picker.dismissViewController(false);
        }
        std::vector<ImagePickerMedia> media;
        int cancelled = 0;
    } taken;
    // Builds a sheet that allows both images and movies, wires the local delegate and presents it.
    // The delegate is captured by reference, so it must outlive every sheet made here.
    auto present = [&] {
        auto sheet = std::make_shared<ImagePickerController>(
            std::make_unique<FixedCamera>(picture(40, 30), clip), folder.path() / "recorded.mp4");
        sheet->setMediaTypes({ImagePickerMediaTypeImage, ImagePickerMediaTypeMovie});
        sheet->setDelegate(&taken);
        m_root->presentViewController(sheet, false);
        settle();
        return sheet;
    };

    auto sheet = present();
    EXPECT_FALSE(sheet->previewView()->image().isNull());
    // A single shutter tap in the default mode delivers an image whose original width matches the
    // camera's 40-pixel picture.
    Window::tapView(*sheet->shutterButton());
    settle();
    ASSERT_EQ(taken.media.size(), 1u);
    EXPECT_EQ(taken.media[0].mediaType, "public.image");
    EXPECT_EQ(taken.media[0].originalImage.width, 40);

    sheet = present();
    // After the mode button is tapped, the first shutter tap starts recording and the second stops
    // it and delivers the movie.
    Window::tapView(*sheet->modeButton());
    Window::tapView(*sheet->shutterButton());
    EXPECT_TRUE(sheet->camera().isRecording());
    Window::tapView(*sheet->shutterButton());
    settle();
    ASSERT_EQ(taken.media.size(), 2u);
    EXPECT_EQ(taken.media[1].mediaType, "public.movie");
    EXPECT_EQ(taken.media[1].mediaURL, folder.path() / "recorded.mp4");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "recorded.mp4"));

    sheet = present();
    // Escape on the presented sheet must reach the delegate's cancel method, whose dismissal then
    // clears the root's presented controller.
    EXPECT_TRUE(m_window.performKeyEquivalent(KeyEquivalent::Escape));
    EXPECT_EQ(taken.cancelled, 1);
    EXPECT_EQ(m_root->presentedViewController(), nullptr);
}

} // namespace
} // namespace orbisend::ui
