// What every photo library must do, run against the in-memory twin and the folder library alike,
// so the twin the engine tests rely on behaves like the real store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PhotoLibraryContract.h"
#include "PhotoLibraryTestSupport.h"

namespace orbisend::testing {
namespace {

class PhotoLibraryContract : public ::testing::TestWithParam<HarnessFactory> {
protected:
    // SetUp builds a fresh harness from the factory for every test, so no saved asset, album or
    // failure switch carries over from one test or one library to the next.
    void SetUp() override { harness = GetParam().make(); }

    PhotoLibrary& library() { return harness->library(); }
    // Completions reach the test only when this runs; each helper below checks that nothing
    // arrived before it, so a library that calls back during the call itself fails.
    void run() { harness->runUntilIdle(); }

    // Stores the bytes as data, or from a file (which must be gone after).
    std::string saveImage(const Data& bytes, bool fromFile = false)
    {
        // Stays empty until the completion runs, so has_value tells whether the library called
        // back at all, apart from whether the save worked.
        std::optional<Result<std::string>> outcome;
        const auto save = [&](Result<std::string> url) { outcome = std::move(url); };
        // The same scratch name is rewritten on every fromFile call; after a successful save the
        // library must have removed it.
        const std::filesystem::path file = harness->scratch() / "tmpFile.mov";
        if (fromFile) {
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            library().writeImageAtPathToSavedPhotosAlbum(file.string(), save);
        } else {
            library().writeImageDataToSavedPhotosAlbum(bytes, save);
        }
        // Checked before run(): the completion has to be posted, never run inside the write call.
        EXPECT_FALSE(outcome.has_value()) << "the completion must not run before the call returns";
        run();
        // The file only has to be gone on success; FailedSavesReportTheErrorAndStoreNothing checks
        // that a failed save keeps its source.
        if (fromFile && outcome && outcome->ok()) {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        EXPECT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome && outcome->ok()) << (outcome && !outcome->ok() ? outcome->error() : "");
        // Any failure yields an empty string, which callers stop on with
        // ASSERT_FALSE(url.empty()).
        return outcome && outcome->ok() ? outcome->value() : std::string();
    }

    // The failure text is recorded but not returned: a null result means the failure callback ran
    // or neither did, and the caller's ASSERT_NE catches both.
    std::shared_ptr<Asset> lookUp(const std::string& url)
    {
        std::shared_ptr<Asset> found;
        std::string failure;
        library().assetForURL(
            url, [&](std::shared_ptr<Asset> asset) { found = std::move(asset); },
            [&](const std::string& error) { failure = error; });
        EXPECT_EQ(found, nullptr);
        run();
        return found;
    }

    // Every Status is kept because the completion runs once per album of that name, so the count
    // of outcomes is part of the contract.
    std::vector<Status> addToAlbum(const std::string& url, const std::string& album)
    {
        std::vector<Status> outcomes;
        library().addAssetURL(url, album, [&](const Status& status) { outcomes.push_back(status); });
        EXPECT_TRUE(outcomes.empty());
        run();
        return outcomes;
    }

    // Only groups of kind Album count, and the name must match exactly, case included, so
    // "orbisend" is not found by "Orbisend".
    std::vector<std::shared_ptr<AssetsGroup>> albumsNamed(const std::string& name)
    {
        std::vector<std::shared_ptr<AssetsGroup>> found;
        for (auto& group : library().groups()) {
            if (group->kind() == AssetsGroup::Kind::Album && group->name() == name)
                found.push_back(group);
        }
        return found;
    }

    std::unique_ptr<Harness> harness;
};

// Each of the two cases is saved as data and then from a file, giving four photos, which is why
// saved photos must count 4 photos and no videos at the end; readAll comparing the exact bytes
// shows the camera EXIF block survived without a re-encode.
TEST_P(PhotoLibraryContract, ReceivedImagesKeepTheirOriginalBytesAndGetTheRightExtension)
{
    struct Case {
        const char* name;
        Data bytes;
        const char* extension;
    };
    const Case cases[] = {
        {"camera JPEG with EXIF", makeCameraJPEG(64, 48), ".JPG"},
        {"PNG", encodePNG(makeTestImage(20, 30)), ".PNG"},
    };
    // Data saves run first; each iteration is a separate save, so nothing is deduplicated across
    // the loop.
    for (const bool fromFile : {false, true})
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (fromFile ? " from a file" : " as data"));
            const std::string url = saveImage(row.bytes, fromFile);
            ASSERT_FALSE(url.empty());
            const auto asset = lookUp(url);
            ASSERT_NE(asset, nullptr);
            EXPECT_EQ(asset->type(), AssetType::Photo);
            EXPECT_EQ(asset->size(), row.bytes.size());
            EXPECT_EQ(readAll(*asset), row.bytes);
            EXPECT_TRUE(asset->fileName().ends_with(row.extension)) << asset->fileName();
            EXPECT_EQ(asset->thumbnail().width, 150);
            EXPECT_EQ(asset->thumbnail().height, 150);
        }
    // The first group is expected to be saved photos, which later tests also rely on through
    // groups().front().
    const auto groups = library().groups();
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front()->kind(), AssetsGroup::Kind::SavedPhotos);
    EXPECT_EQ(groups.front()->numberOfAssets(AssetsFilter::Photos), 4u);
    EXPECT_EQ(groups.front()->numberOfAssets(AssetsFilter::Videos), 0u);
}

// Text fails both as data and as a file named .jpg, so the extension alone never makes content an
// image; the saved photos count of 0 shows neither attempt stored anything.
TEST_P(PhotoLibraryContract, DataThatIsNoImageIsRefused)
{
    const std::string text = "just some text, no picture";
    std::optional<Result<std::string>> outcome;
    library().writeImageDataToSavedPhotosAlbum(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        [&](Result<std::string> url) { outcome = std::move(url); });
    run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
    const std::filesystem::path file = harness->scratch() / "text.jpg";
    std::ofstream(file) << text;
    outcome.reset();
    library().writeImageAtPathToSavedPhotosAlbum(
        file.string(), [&](Result<std::string> url) { outcome = std::move(url); });
    run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok());
    EXPECT_EQ(library().groups().front()->numberOfAssets(), 0u);
}

// A successful video save consumes its source file, and the stored asset reads back byte for byte
// as a video.
TEST_P(PhotoLibraryContract, VideoIsStoredFromItsPathAndTheTemporaryFileIsGone)
{
    const Data video = harness->videoBytes();
    const std::filesystem::path source = harness->scratch() / "tmpFile.mov";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(video.data()), std::streamsize(video.size()));
    // The compatibility check is made on the same file right before the save, as a caller would
    // do.
    ASSERT_TRUE(library().videoAtPathIsCompatibleWithSavedPhotosAlbum(source.string()));

    std::optional<Result<std::string>> outcome;
    library().writeVideoAtPathToSavedPhotosAlbum(
        source.string(), [&](Result<std::string> url) { outcome = std::move(url); });
    run();
    ASSERT_TRUE(outcome && outcome->ok()) << (outcome ? outcome->error() : "no completion");
    EXPECT_FALSE(std::filesystem::exists(source));
    const auto asset = lookUp(outcome->value());
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->type(), AssetType::Video);
    EXPECT_EQ(readAll(*asset), video);
    EXPECT_EQ(library().groups().front()->numberOfAssets(AssetsFilter::Videos), 1u);
}

// Every file carries the wrong extension for its content (the compatible one ends in .jpg, the
// others in .mov), so only the bytes can decide; an empty file and a path that does not exist are
// both incompatible.
TEST_P(PhotoLibraryContract, VideoCompatibilityIsDecidedByContent)
{
    struct Case {
        const char* name;
        Data bytes;
        bool compatible;
    };
    const std::string text = "not a movie at all";
    const Case cases[] = {
        {"mp4 named .jpg", harness->videoBytes(), true},
        {"jpeg named .mov", makeCameraJPEG(8, 8), false},
        {"text", Data(text.begin(), text.end()), false},
        {"empty", {}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // For example the first case becomes "mp4 named .jpg.jpg" in scratch, and the second "jpeg
        // named .mov.mov".
        const auto path = harness->scratch() / (std::string(row.name) + (row.compatible ? ".jpg" : ".mov"));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(row.bytes.data()), std::streamsize(row.bytes.size()));
        EXPECT_EQ(library().videoAtPathIsCompatibleWithSavedPhotosAlbum(path.string()), row.compatible);
    }
    EXPECT_FALSE(library().videoAtPathIsCompatibleWithSavedPhotosAlbum((harness->scratch() / "missing.mp4").string()));
}

// Two distinct images (16×16 and 16×17): the first add must create the album, the second must find
// it rather than make another, leaving one album holding both while saved photos still counts
// exactly two.
TEST_P(PhotoLibraryContract, MissingAlbumIsCreatedOnceAndReceivesTheAsset)
{
    const std::string first = saveImage(makeCameraJPEG(16, 16));
    const std::string second = saveImage(makeCameraJPEG(16, 17));
    const auto firstOutcomes = addToAlbum(first, "Orbisend");
    ASSERT_EQ(firstOutcomes.size(), 1u);
    EXPECT_TRUE(firstOutcomes[0].ok()) << firstOutcomes[0].error();
    const auto secondOutcomes = addToAlbum(second, "Orbisend");
    ASSERT_EQ(secondOutcomes.size(), 1u);
    EXPECT_TRUE(secondOutcomes[0].ok());

    const auto albums = albumsNamed("Orbisend");
    ASSERT_EQ(albums.size(), 1u);
    std::vector<std::string> urls;
    for (const auto& asset : albums[0]->assets())
        urls.push_back(asset->url());
    EXPECT_EQ(urls.size(), 2u);
    // Album membership is no second copy in saved photos.
    EXPECT_EQ(library().groups().front()->numberOfAssets(), 2u);
}

// Two albums of the same name in different places and one differing only in case: adding yields
// one successful Status per exact match, that is two, and the lowercase album stays empty.
TEST_P(PhotoLibraryContract, EveryAlbumOfTheNameReceivesTheAssetAndOtherCasesAreLeftAlone)
{
    harness->makeAlbum("Orbisend", "");
    harness->makeAlbum("Orbisend", "Trips");
    harness->makeAlbum("orbisend", "");
    const std::string url = saveImage(makeCameraJPEG(16, 16));

    const auto outcomes = addToAlbum(url, "Orbisend");
    ASSERT_EQ(outcomes.size(), 2u);
    for (const Status& outcome : outcomes)
        EXPECT_TRUE(outcome.ok()) << outcome.error();
    const auto albums = albumsNamed("Orbisend");
    ASSERT_EQ(albums.size(), 2u);
    for (const auto& album : albums)
        EXPECT_EQ(album->numberOfAssets(), 1u);
    const auto other = albumsNamed("orbisend");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0]->numberOfAssets(), 0u);
}

// An unknown URL only reaches the failure callback, with a non-empty message, and adding it to an
// album gives exactly one failed Status.
TEST_P(PhotoLibraryContract, UnknownURLsFail)
{
    std::string failure;
    bool resultCalled = false;
    library().assetForURL(
        "assets-library://asset/asset.JPG?id=nothing-here&ext=JPG",
        [&](std::shared_ptr<Asset>) { resultCalled = true; }, [&](const std::string& error) { failure = error; });
    run();
    EXPECT_FALSE(resultCalled);
    EXPECT_FALSE(failure.empty());

    const auto outcomes = addToAlbum("assets-library://asset/asset.JPG?id=nothing-here&ext=JPG", "Orbisend");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok());
}

// With saves failing, the image and the video both report an error, the received video is kept,
// saved photos stays empty and no hidden temporary file remains in the store.
TEST_P(PhotoLibraryContract, FailedSavesReportTheErrorAndStoreNothing)
{
    harness->failSaves("No space left on device");
    std::optional<Result<std::string>> image;
    const Data bytes = makeCameraJPEG(32, 32);
    library().writeImageDataToSavedPhotosAlbum(bytes, [&](Result<std::string> url) { image = std::move(url); });
    run();
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->ok());

    const auto source = harness->scratch() / "tmpFile.mov";
    const Data video = harness->videoBytes();
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(video.data()), std::streamsize(video.size()));
    std::optional<Result<std::string>> movie;
    library().writeVideoAtPathToSavedPhotosAlbum(
        source.string(), [&](Result<std::string> url) { movie = std::move(url); });
    run();
    ASSERT_TRUE(movie.has_value());
    EXPECT_FALSE(movie->ok());
    EXPECT_TRUE(std::filesystem::exists(source)) << "a failed save must not lose the received video";

    EXPECT_EQ(library().groups().front()->numberOfAssets(), 0u);
    EXPECT_TRUE(harness->leftoverFiles().empty());
}

// Each library's name becomes the suffix of every test name, so a failure shows whether InMemory
// or Folder broke the contract.
INSTANTIATE_TEST_SUITE_P(Libraries, PhotoLibraryContract, ::testing::ValuesIn(harnessFactories()),
    [](const auto& parameter) { return parameter.param.name; });

} // namespace
} // namespace orbisend::testing
