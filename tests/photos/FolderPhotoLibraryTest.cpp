// What only the folder library does: the tree as groups, content over names, stable URLs,
// the thumbnail cache, large files, real videos and the outside-change notification.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "PhotoLibraryTestSupport.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "testing/foundation/ManualRunLoop.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {
namespace {

// Creates missing parent folders first, so tests can write straight into new album folders; the
// temporary stream closes at the end of the statement.
void writeBytes(const std::filesystem::path& file, const Data& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void setFileTime(const std::filesystem::path& file, int secondsAfterEpochBase)
{
    // base is fixed once per process, a year back, so calls share it: arguments 100 and 500 give
    // times 400 seconds apart, and equal arguments give equal times.
    static const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(file, base + std::chrono::seconds(secondsAfterEpochBase));
}

// A PNG whose header claims width x height pixels, with almost no pixel data behind it.
Data pngClaiming(std::uint32_t width, std::uint32_t height)
{
    // CRC-32 as PNG computes it, bit by bit: 0u - (crc & 1u) is all ones when the low bit is set
    // and zero otherwise, so the polynomial is applied only then.
    const auto crc32 = [](const Data& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const std::uint8_t byte : bytes) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto bigEndian = [](Data& into, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            into.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    // The eight-byte PNG signature that every PNG starts with.
    Data png {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Each chunk is the body length in big-endian, the four-letter type, the body, then a CRC over
    // type and body only.
    const auto chunk = [&](const char* type, const Data& body) {
        bigEndian(png, static_cast<std::uint32_t>(body.size()));
        Data typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        png.insert(png.end(), typed.begin(), typed.end());
        bigEndian(png, crc32(typed));
    };
    Data header;
    bigEndian(header, width);
    bigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    chunk("IHDR", header);
    // Only a few bytes of compressed data, far less than any claimed size needs, so a reader
    // trusting the header sees a huge image with nothing behind it.
    chunk("IDAT", Data {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

class FolderPhotoLibraryTest : public ::testing::Test {
protected:
    std::filesystem::path pictures() const { return folder.path() / "Pictures"; }
    std::filesystem::path thumbnails() const { return folder.path() / "Library" / "Thumbnails"; }

    // prepareThumbnails stays off, so no background thumbnail work starts; disk routes the
    // library's file-system calls through the fault injector.
    std::unique_ptr<FolderPhotoLibrary> makeLibrary(RunLoop& runLoop, bool watch = false)
    {
        FolderPhotoLibrary::Options options;
        options.root = pictures();
        options.thumbnailFolder = thumbnails();
        options.watchForChanges = watch;
        options.prepareThumbnails = false;
        return std::make_unique<FolderPhotoLibrary>(runLoop, std::move(options), center, disk);
    }

    // File names in the group's own order, for comparison with expected lists.
    static std::vector<std::string> names(const AssetsGroup& group, AssetsFilter filter = AssetsFilter::All)
    {
        std::vector<std::string> result;
        for (const auto& asset : group.assets(filter))
            result.push_back(asset->fileName());
        return result;
    }

    // Counts only .jpg regular files; a cache folder not yet made counts as 0.
    std::size_t cachedThumbnailCount() const
    {
        std::size_t count = 0;
        if (!std::filesystem::exists(thumbnails()))
            return 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(thumbnails()))
            count += entry.is_regular_file() && entry.path().extension() == ".jpg";
        return count;
    }

    TemporaryFolder folder;
    ManualRunLoop loop;
    NotificationCenter center;
    // The operation the default hook fails; empty fails nothing. Tests that need more replace the
    // hook with setHook.
    std::optional<FaultInjectingFileSystem::Operation> failingOperation;
    // Fails each call of failingOperation with "no space on device" and lets every other call
    // through.
    FaultInjectingFileSystem disk {[this](const FaultInjectingFileSystem::Call& call) {
        return call.operation == failingOperation ? std::make_error_code(std::errc::no_space_on_device)
                                                  : std::error_code {};
    }};
};

TEST_F(FolderPhotoLibraryTest, TreeBecomesSavedPhotosThenAlbumsInStableOrder)
{
    const Data jpeg = makeCameraJPEG(40, 30);
    writeBytes(pictures() / "late.jpg", jpeg);
    writeBytes(pictures() / "b-early.png", encodePNG(makeTestImage(10, 10)));
    writeBytes(pictures() / "a-early.jpg", jpeg);
    // Content decides the type, not the name.
    writeBytes(pictures() / "really-a-photo.mov", jpeg);
    writeBytes(pictures() / "really-a-video.jpg", makeFakeMP4());
    // Times of 100, 100, 200, 300 and 500 give the Saved Photos order checked below; the two files
    // at 100 come out by name, a-early before b-early.
    setFileTime(pictures() / "late.jpg", 500);
    setFileTime(pictures() / "b-early.png", 100);
    setFileTime(pictures() / "a-early.jpg", 100);
    setFileTime(pictures() / "really-a-photo.mov", 200);
    setFileTime(pictures() / "really-a-video.jpg", 300);
    writeBytes(pictures() / "Zoo" / "lion.jpg", jpeg);
    writeBytes(pictures() / "Trips" / "Alps" / "peak.jpg", jpeg);
    writeBytes(pictures() / "Alps" / "lake.jpg", jpeg);
    // A hidden folder and a dotted partial file must not show up in any group.
    writeBytes(pictures() / ".hidden" / "secret.jpg", jpeg);
    writeBytes(pictures() / ".IMG_0009.JPG.partial", jpeg);

    const auto library = makeLibrary(loop);
    const auto groups = library->groups();
    std::vector<std::string> groupNames;
    for (const auto& group : groups)
        groupNames.push_back(group->name());
    // Albums are sorted by name, and the two folders named Alps stay separate groups:
    // Pictures/Alps (lake) first, then Trips/Alps (peak). Trips has no photos of its own, so
    // nested folders become flat groups.
    EXPECT_EQ(groupNames, (std::vector<std::string> {"Saved Photos", "Alps", "Alps", "Trips", "Zoo"}));
    EXPECT_EQ(groups[0]->kind(), AssetsGroup::Kind::SavedPhotos);
    EXPECT_EQ(groups[1]->kind(), AssetsGroup::Kind::Album);
    EXPECT_EQ(names(*groups[1]), std::vector<std::string> {"lake.jpg"});
    EXPECT_EQ(names(*groups[2]), std::vector<std::string> {"peak.jpg"});
    EXPECT_EQ(groups[3]->numberOfAssets(), 0u);

    EXPECT_EQ(names(*groups[0]),
        (std::vector<std::string> {
            "a-early.jpg", "b-early.png", "really-a-photo.mov", "really-a-video.jpg", "late.jpg"}));
    EXPECT_EQ(names(*groups[0], AssetsFilter::Videos), std::vector<std::string> {"really-a-video.jpg"});
    EXPECT_EQ(groups[0]->numberOfAssets(AssetsFilter::Photos), 4u);
    // Index 2 is really-a-photo.mov; its URL says JPG because the type follows the content.
    EXPECT_TRUE(groups[0]->assets()[2]->url().starts_with("assets-library://asset/asset.JPG?id="));
    EXPECT_TRUE(groups[0]->assets()[2]->url().ends_with("&ext=JPG"));
    // Index 3 is really-a-video.jpg, so its URL says MP4.
    EXPECT_TRUE(groups[0]->assets()[3]->url().ends_with("&ext=MP4"));
    // The poster is a thumbnail, 150 wide like every thumbnail in these tests.
    EXPECT_EQ(groups[0]->posterImage().width, 150);
}

// The tree is walked once from its listings: a link to a photo is the photo, a link to a folder
// is no album (it could lead back up the tree), and a hidden folder keeps its albums hidden.
TEST_F(FolderPhotoLibraryTest, LinksToPhotosCountAndLinksToFoldersDoNot)
{
    const Data jpeg = makeCameraJPEG(40, 30);
    writeBytes(folder.path() / "elsewhere" / "outside.jpg", jpeg);
    writeBytes(pictures() / "Trips" / "peak.jpg", jpeg);
    writeBytes(pictures() / ".cache" / "Deep" / "hidden.jpg", jpeg);
    // A file link to a photo outside the tree is listed as a photo under the link's name.
    std::filesystem::create_symlink(folder.path() / "elsewhere" / "outside.jpg", pictures() / "linked.jpg");
    // Loop points back at Pictures itself; following it would walk the tree again and again.
    std::filesystem::create_directory_symlink(pictures(), pictures() / "Trips" / "Loop");
    // Elsewhere leads to a real folder holding a photo, yet it gives no album.
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere", pictures() / "Elsewhere");

    const auto groups = makeLibrary(loop)->groups();
    std::vector<std::string> groupNames;
    for (const auto& group : groups)
        groupNames.push_back(group->name());
    // Neither .cache nor its Deep subfolder appears: hiding carries down to subfolders.
    EXPECT_EQ(groupNames, (std::vector<std::string> {"Saved Photos", "Trips"}));
    EXPECT_EQ(names(*groups[0]), std::vector<std::string> {"linked.jpg"});
    EXPECT_EQ(names(*groups[1]), std::vector<std::string> {"peak.jpg"});
}

TEST_F(FolderPhotoLibraryTest, UnreadableFilesAreSkippedAndLogged)
{
    const Data jpeg = makeCameraJPEG(40, 30);
    const std::string text = "hello, not a picture";
    struct Case {
        const char* name;
        Data bytes;
    };
    // A text file, an empty file, a JPEG cut after 12 bytes and a bare PNG signature: four ways
    // not to be a picture.
    const Case broken[] = {
        {"text.jpg", Data(text.begin(), text.end())},
        {"empty.jpg", {}},
        {"header-only.jpg", Data(jpeg.begin(), jpeg.begin() + 12)},
        {"png-magic-only.png", Data {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}},
    };
    for (const Case& row : broken)
        writeBytes(pictures() / row.name, row.bytes);
    writeBytes(pictures() / "good.jpg", jpeg);
    // Locked is an ordinary album here; its photo belongs to that album, so Saved Photos lists
    // only good.jpg.
    std::filesystem::create_directories(pictures() / "Locked");
    writeBytes(pictures() / "Locked" / "fine.jpg", jpeg);

    LogCapture log;
    const auto library = makeLibrary(loop);
    const auto groups = library->groups();
    EXPECT_EQ(names(*groups[0]), std::vector<std::string> {"good.jpg"});
    for (const Case& row : broken)
        EXPECT_TRUE(log.contains(row.name)) << row.name;
    // A second enumeration reads nothing again and logs nothing new.
    const std::string before = log.text();
    EXPECT_EQ(library->groups()[0]->numberOfAssets(), 1u);
    EXPECT_EQ(log.text(), before);
}

// A photo too large to decode in bounded memory is still one of the library's photos: listed,
// shown with a placeholder, and listed again the next time.
TEST_F(FolderPhotoLibraryTest, HugePhotosAreListedWithAPlaceholderAndNeverDecodedWhole)
{
    // Even the smallest, 5600 x 5600, is 31,360,000 pixels, about 125 MB at four bytes each, while
    // each file holds only a few dozen bytes.
    for (const std::uint32_t side : {5600u, 20000u, 60000u})
        writeBytes(pictures() / ("huge-" + std::to_string(side) + ".png"), pngClaiming(side, side));
    writeBytes(pictures() / "good.jpg", makeCameraJPEG(40, 30));
    // Each run is a fresh library over the same folder and cache, so the second run checks that
    // the huge files are still listed on a later start.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto library = makeLibrary(loop);
        const auto assets = library->groups()[0]->assets();
        ASSERT_EQ(assets.size(), 4u);
        // Only the huge files get the empty placeholder; good.jpg still gets a real thumbnail.
        for (const auto& asset : assets)
            EXPECT_EQ(asset->thumbnail().isEmpty(), asset->fileName().starts_with("huge-")) << asset->fileName();
        EXPECT_EQ(library->groups()[0]->numberOfAssets(), 4u);
    }
}

TEST_F(FolderPhotoLibraryTest, URLsStayTheSameAcrossInstancesAndFindTheAsset)
{
    std::string saved;
    {
        const auto first = makeLibrary(loop);
        // The first library is destroyed when the block ends, so later instances know the photo
        // only from the folder and the cache.
        first->writeImageDataToSavedPhotosAlbum(makeCameraJPEG(30, 20), [&](Result<std::string> url) {
            ASSERT_TRUE(url.ok());
            saved = *url;
        });
        loop.runUntilIdle();
    }
    ASSERT_FALSE(saved.empty());
    const auto second = makeLibrary(loop);
    // The folder held nothing else, so index 0 is the saved photo.
    EXPECT_EQ(second->groups()[0]->assets()[0]->url(), saved);

    // A fresh instance finds the asset by URL without an enumeration first.
    const auto third = makeLibrary(loop);
    std::shared_ptr<Asset> found;
    // No groups() call comes first, so the lookup must work from the URL alone; the answer arrives
    // through the loop, hence runUntilIdle.
    third->assetForURL(
        saved, [&](std::shared_ptr<Asset> asset) { found = std::move(asset); }, nullptr);
    loop.runUntilIdle();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->url(), saved);
    // Saves go straight into the root folder.
    EXPECT_EQ(std::filesystem::path(found->filePath()).parent_path(), pictures());
}

TEST_F(FolderPhotoLibraryTest, SavesAreNumberedFromOneInAnEmptyFolder)
{
    const auto library = makeLibrary(loop);
    std::vector<std::string> names;
    // The callbacks are ignored; only the file names left in the folder are checked.
    for (int index = 0; index < 2; ++index)
        library->writeImageDataToSavedPhotosAlbum(makeCameraJPEG(20 + index, 20), [&](Result<std::string>) {});
    loop.runUntilIdle();
    for (const auto& entry : std::filesystem::directory_iterator(pictures()))
        names.push_back(entry.path().filename().string());
    // directory_iterator order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"IMG_0001.JPG", "IMG_0002.JPG"}));
}

TEST_F(FolderPhotoLibraryTest, SavesNeverReplaceAnExistingFile)
{
    const Data existing = makeCameraJPEG(12, 12);
    // IMG_0001 and IMG_0002 exist already, so the three saves must take other names.
    writeBytes(pictures() / "IMG_0001.JPG", existing);
    writeBytes(pictures() / "IMG_0002.JPG", existing);
    const auto library = makeLibrary(loop);
    std::vector<std::string> urls;
    for (int index = 0; index < 3; ++index) {
        library->writeImageDataToSavedPhotosAlbum(
            makeCameraJPEG(20 + index, 20), [&](Result<std::string> url) { urls.push_back(url.ok() ? *url : ""); });
    }
    loop.runUntilIdle();
    ASSERT_EQ(urls.size(), 3u);
    // Two existing files plus three saved ones make five.
    EXPECT_EQ(library->groups()[0]->numberOfAssets(), 5u);
    // The existing files still hold their own bytes.
    EXPECT_EQ(*readFile(pictures() / "IMG_0001.JPG"), existing);
    EXPECT_EQ(*readFile(pictures() / "IMG_0002.JPG"), existing);
}

// A file that comes with its sender's name keeps it, numbered on a clash and never replacing a
// file; a name that cannot be used, or none, gets one of the library's own.
TEST_F(FolderPhotoLibraryTest, SavesTakeTheSendersNameSafelyAndNumberAClash)
{
    const Data existing = makeCameraJPEG(12, 12);
    writeBytes(pictures() / "IMG_2100_beach.jpg", existing);
    const auto library = makeLibrary(loop);
    TemporaryFolder scratch;
    // Two clashes with an existing file, a name that climbs out, a name made only of dots, and no
    // name at all.
    const std::vector<std::string> sent {"IMG_2100_beach.jpg", "IMG_2100_beach.jpg", "../escape.jpg", "..", ""};
    std::vector<PhotoLibrary::IncomingMedia> batch;
    std::vector<Data> bytes;
    for (std::size_t index = 0; index < sent.size(); ++index) {
        const std::filesystem::path file = scratch.path() / std::to_string(index);
        bytes.push_back(makeCameraJPEG(20 + static_cast<int>(index), 20));
        writeBytes(file, bytes.back());
        batch.push_back({file.string(), AssetType::Photo, sent[index]});
    }
    std::vector<Result<std::string>> answers;
    library->writeMediaAtPathsToSavedPhotosAlbum(
        batch, [&](std::vector<Result<std::string>> urls) { answers = std::move(urls); });
    library->waitForBackgroundWork();
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), sent.size());
    // Clashes are numbered from (2). The separator in ../escape.jpg is replaced, keeping it inside
    // as _escape.jpg. ".." and the empty name get the library's own IMG_ names.
    const std::filesystem::path expected[]
        = {pictures() / "IMG_2100_beach (2).jpg", pictures() / "IMG_2100_beach (3).jpg", pictures() / "_escape.jpg",
            pictures() / "IMG_0005.JPG", pictures() / "IMG_0006.JPG"};
    for (std::size_t index = 0; index < sent.size(); ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(answers[index].ok());
        EXPECT_EQ(readFile(expected[index]).value(), bytes[index]);
    }
    EXPECT_EQ(*readFile(pictures() / "IMG_2100_beach.jpg"), existing);
    // Nothing was written beside Pictures.
    EXPECT_FALSE(std::filesystem::exists(pictures().parent_path() / "escape.jpg"));
    // One existing file plus the five saves.
    EXPECT_EQ(library->groups()[0]->numberOfAssets(), 6u);
}

TEST_F(FolderPhotoLibraryTest, FaultsAtEachStepLeaveNoPartialFile)
{
    const auto library = makeLibrary(loop);
    const Data photo = makeCameraJPEG(300, 200);
    using Operation = FaultInjectingFileSystem::Operation;
    // Write, then Rename, are failed in turn; each save must report failure and leave Pictures
    // empty, with no temporary file either.
    for (const Operation operation : {Operation::Write, Operation::Rename}) {
        SCOPED_TRACE(static_cast<int>(operation));
        failingOperation = operation;
        std::optional<Result<std::string>> outcome;
        library->writeImageDataToSavedPhotosAlbum(photo, [&](Result<std::string> url) { outcome = std::move(url); });
        loop.runUntilIdle();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->ok());
        EXPECT_TRUE(std::filesystem::is_empty(pictures()));
    }

    // A save with no fault then gives a real photo for the album step.
    failingOperation.reset();
    std::string url;
    library->writeImageDataToSavedPhotosAlbum(
        photo, [&](Result<std::string> saved) { url = saved.ok() ? *saved : ""; });
    loop.runUntilIdle();
    // Failing the link into the album must leave the folder it made empty; is_empty below requires
    // that the folder exists.
    failingOperation = Operation::Link;
    std::vector<Status> outcomes;
    library->addAssetURL(url, "Orbisend", [&](const Status& status) { outcomes.push_back(status); });
    loop.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].ok());
    EXPECT_TRUE(std::filesystem::is_empty(pictures() / "Orbisend"));
}

// Fails each file-system call of a save in turn, as a full or broken disk would: every failure
// is reported and leaves neither a stored item nor a temporary file in the library, nor loses
// the file being saved; the first save that meets no failure stores the item.
TEST_F(FolderPhotoLibraryTest, EveryFailingStepOfASaveIsReportedAndLeavesNothing)
{
    using Operation = FaultInjectingFileSystem::Operation;
    const auto library = makeLibrary(loop);
    const Data photo = makeCameraJPEG(300, 200);
    // A file on another file system is copied in rather than renamed, a path of its own.
    const std::filesystem::path elsewhere = "/dev/shm";
    std::error_code code;
    // True only when /dev/shm is a writable folder on a different device (st_dev) from the test
    // folder, the one case where a save must copy instead of rename.
    const bool otherDevice
        = std::filesystem::is_directory(elsewhere, code) && ::access(elsewhere.c_str(), W_OK) == 0 && [&] {
              struct stat here { };
              struct stat there { };
              return ::stat(folder.path().c_str(), &here) == 0 && ::stat(elsewhere.c_str(), &there) == 0
                  && here.st_dev != there.st_dev;
          }();
    TemporaryFolder scratch;
    // The scratch folder's unique name keeps this file apart from others in the shared folder.
    const std::filesystem::path foreignVideo = elsewhere / scratch.path().filename().concat("-received.mp4");

    struct Save {
        const char* what;
        std::filesystem::path source; // empty: the bytes are handed over in memory
        Data bytes;
        bool video;
        std::set<Operation> failing;
    };
    // failing is exactly the set of operations whose failure must fail each save. A file handed
    // over by path is renamed into place, so only Sync and Rename can fail it. Bytes in memory
    // also go through create, write, flush and close.
    std::vector<Save> saves {
        {"image data", {}, photo, false,
            {Operation::Create, Operation::Write, Operation::Flush, Operation::Close, Operation::Sync,
                Operation::Rename}},
        {"image file", scratch.path() / "received.jpg", photo, false, {Operation::Sync, Operation::Rename}},
        {"video file", scratch.path() / "received.mp4", makeFakeMP4(), true, {Operation::Sync, Operation::Rename}},
    };
    if (otherDevice) {
        saves.push_back({"video file on another file system", foreignVideo, makeFakeMP4(), true,
            {Operation::Open, Operation::Create, Operation::Read, Operation::Write, Operation::Flush, Operation::Sync,
                Operation::Close, Operation::Rename}});
    } else {
        std::cout << "no other writable file system here: the copy into the library is not tested\n";
    }

    const auto clearPictures = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(pictures()))
            std::filesystem::remove(entry.path());
    };
    // Atomic because the hook runs on the library's thread while the test resets and reads them.
    std::atomic<int> calls = 0;
    std::atomic<int> failAt = 0;
    std::optional<Operation> failed;
    // Fails only the call whose index equals failAt, counting from 0 for each save, so round 0
    // fails the first call, round 1 the second, and so on.
    disk.setHook([&](const FaultInjectingFileSystem::Call& call) {
        if (calls++ != failAt)
            return std::error_code {};
        failed = call.operation;
        return FaultInjectingFileSystem::injectedFault();
    });
    for (const Save& save : saves) {
        SCOPED_TRACE(save.what);
        std::set<Operation> failedOperations;
        // Stops at the first round where a save succeeds with no call failed, so failAt has passed
        // the last call; a save of five calls stops at failAt 5.
        for (failAt = 0;; ++failAt) {
            SCOPED_TRACE(failAt.load());
            // The source is written again each round, since a successful save takes it away.
            if (!save.source.empty())
                writeBytes(save.source, save.bytes);
            calls = 0;
            failed.reset();
            std::optional<Result<std::string>> outcome;
            const auto done = [&](Result<std::string> url) { outcome = std::move(url); };
            if (save.source.empty())
                library->writeImageDataToSavedPhotosAlbum(save.bytes, done);
            else if (save.video)
                library->writeVideoAtPathToSavedPhotosAlbum(save.source.string(), done);
            else
                library->writeImageAtPathToSavedPhotosAlbum(save.source.string(), done);
            // Both calls are needed: the work runs on the library's thread and its answer comes
            // back through the loop.
            loop.runUntilIdle();
            library->waitForBackgroundWork();
            ASSERT_TRUE(outcome.has_value());
            if (outcome->ok() && !failed)
                break;
            // A failure with no injected fault would be the save failing on its own.
            ASSERT_TRUE(failed.has_value());
            if (outcome->ok()) {
                // Once the item is in place, only the flush of its folder and letting go of the
                // original are left: their failures are logged and lose nothing.
                EXPECT_TRUE(*failed == Operation::Sync || *failed == Operation::Remove);
                clearPictures();
                continue;
            }
            failedOperations.insert(*failed);
            // The reported error carries the injected fault's text, so the failure seen is the one
            // caused.
            EXPECT_NE(outcome->error().find("injected failure"), std::string::npos) << outcome->error();
            EXPECT_TRUE(std::filesystem::is_empty(pictures()));
            if (!save.source.empty()) {
                EXPECT_EQ(readFile(save.source).value(), save.bytes);
            }
        }
        // Every listed operation failed the save in some round, and no other did.
        EXPECT_EQ(failedOperations, save.failing);
        // Exactly one item is left, since successful rounds before the last were cleared.
        EXPECT_EQ(library->groups()[0]->numberOfAssets(), 1u);
        if (!save.source.empty()) {
            // Once saved, the source is gone from where it was.
            EXPECT_FALSE(std::filesystem::exists(save.source));
        }
        clearPictures();
    }
    disk.setHook(nullptr);
    // The error_code overload means a missing file does not throw.
    std::filesystem::remove(foreignVideo, code);
}

// A batch pays two flushes in all: every file's bytes before any file takes its name, so a crash
// leaves no named file without its bytes, then the names. Each file is answered in order, a file
// the library refuses on its own; a failed flush of the bytes stores none and keeps every file, a
// failed flush of the names answers none stored.
TEST_F(FolderPhotoLibraryTest, ABatchIsFlushedOnceBeforeItsNamesAndOnceAfter)
{
    using Operation = FaultInjectingFileSystem::Operation;
    const auto library = makeLibrary(loop);
    TemporaryFolder scratch;
    // File 2 is 100 'x' bytes, not a picture, which the library refuses on its own; file 3 is
    // declared a video.
    const std::vector<std::pair<std::filesystem::path, Data>> files {{scratch.path() / "1", makeCameraJPEG(64, 48)},
        {scratch.path() / "2", Data(100, 'x')}, {scratch.path() / "3", makeFakeMP4()}};
    std::vector<PhotoLibrary::IncomingMedia> batch;
    for (const auto& [path, bytes] : files) {
        writeBytes(path, bytes);
        batch.push_back({path.string(), path.filename() == "3" ? AssetType::Video : AssetType::Photo});
    }
    std::vector<Operation> calls;
    bool failFlush = true;
    // Records Sync and Rename calls in order and fails every Sync while failFlush is set.
    disk.setHook([&](const FaultInjectingFileSystem::Call& call) {
        if (call.operation == Operation::Sync || call.operation == Operation::Rename)
            calls.push_back(call.operation);
        return failFlush && call.operation == Operation::Sync ? FaultInjectingFileSystem::injectedFault()
                                                              : std::error_code {};
    });
    // The library answers from its own thread, through the loop.
    const auto store = [&] {
        std::vector<Result<std::string>> answers;
        library->writeMediaAtPathsToSavedPhotosAlbum(
            batch, [&](std::vector<Result<std::string>> urls) { answers = std::move(urls); });
        library->waitForBackgroundWork();
        loop.runUntilIdle();
        return answers;
    };
    // The flush of the bytes fails: every answer is a failure, Pictures stays empty and every
    // source keeps its bytes.
    std::vector<Result<std::string>> answers = store();
    ASSERT_EQ(answers.size(), files.size());
    for (const Result<std::string>& answer : answers)
        EXPECT_FALSE(answer.ok());
    EXPECT_TRUE(std::filesystem::is_empty(pictures()));
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(readFile(path).value(), bytes);

    failFlush = false;
    calls.clear();
    answers = store();
    ASSERT_EQ(answers.size(), files.size());
    EXPECT_TRUE(answers[0].ok());
    EXPECT_FALSE(answers[1].ok());
    EXPECT_TRUE(answers[2].ok());
    // One Sync before the renames of files 1 and 3 and one after them; file 2 is never renamed.
    EXPECT_EQ(calls, (std::vector<Operation> {Operation::Sync, Operation::Rename, Operation::Rename, Operation::Sync}));
    std::vector<Data> stored;
    for (const auto& entry : std::filesystem::directory_iterator(pictures()))
        stored.push_back(readFile(entry.path()).value());
    std::sort(stored.begin(), stored.end());
    // Compared sorted, since the stored files carry the library's own names.
    std::vector<Data> expected {files[0].second, files[2].second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);

    // Names whose flush failed may not survive a crash: no file of the batch is answered stored.
    for (const auto& entry : std::filesystem::directory_iterator(pictures()))
        std::filesystem::remove(entry.path());
    for (const auto& [path, bytes] : files)
        writeBytes(path, bytes);
    // Only the Sync of Pictures itself fails, the flush of the names after the renames, yet every
    // answer must be a failure.
    disk.setHook([&](const FaultInjectingFileSystem::Call& call) {
        return call.operation == Operation::Sync && call.path == pictures() ? FaultInjectingFileSystem::injectedFault()
                                                                            : std::error_code {};
    });
    answers = store();
    ASSERT_EQ(answers.size(), files.size());
    for (const Result<std::string>& answer : answers)
        EXPECT_FALSE(answer.ok());
    disk.setHook(nullptr);
}

TEST_F(FolderPhotoLibraryTest, AlbumNamesThatWouldLeaveTheLibraryAreRefused)
{
    const auto library = makeLibrary(loop);
    std::string url;
    library->writeImageDataToSavedPhotosAlbum(makeCameraJPEG(10, 10), [&](Result<std::string> saved) { url = *saved; });
    loop.runUntilIdle();
    // Empty, dot-only, climbing out, holding a separator, or hidden: each must get exactly one
    // failed status.
    for (const char* name : {"", ".", "..", "../Escaped", "a/b", ".hidden"}) {
        SCOPED_TRACE(name);
        std::vector<Status> outcomes;
        library->addAssetURL(url, name, [&](const Status& status) { outcomes.push_back(status); });
        loop.runUntilIdle();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(outcomes[0].ok());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Escaped"));
    // None of them made an album group.
    EXPECT_EQ(library->groups().size(), 1u);
}

TEST_F(FolderPhotoLibraryTest, AlbumMembershipSharesTheBytesOfTheSavedFile)
{
    const auto library = makeLibrary(loop);
    std::string url;
    library->writeImageDataToSavedPhotosAlbum(makeCameraJPEG(10, 10), [&](Result<std::string> saved) { url = *saved; });
    loop.runUntilIdle();
    library->addAssetURL(url, "Orbisend", [](const Status& status) { EXPECT_TRUE(status.ok()); });
    loop.runUntilIdle();
    const auto groups = library->groups();
    ASSERT_EQ(groups.size(), 2u);
    const auto original = groups[0]->assets()[0]->filePath();
    const auto member = groups[1]->assets()[0]->filePath();
    // Two paths, one underlying file: equivalent compares the files themselves, so the album
    // member shares the saved bytes rather than copying them.
    EXPECT_NE(original, member);
    EXPECT_TRUE(std::filesystem::equivalent(original, member));
}

TEST_F(FolderPhotoLibraryTest, ThumbnailsAreMadeOnceInTheBackgroundAndFollowEdits)
{
    writeBytes(pictures() / "one.jpg", makeCameraJPEG(400, 300));
    writeBytes(pictures() / "two.png", encodePNG(makeTestImage(90, 200)));
    FolderPhotoLibrary::Options options;
    options.root = pictures();
    options.thumbnailFolder = thumbnails();
    options.watchForChanges = false;
    // Built directly, without the fault-injecting disk, and with prepareThumbnails at its default;
    // one enumeration then caches both thumbnails.
    FolderPhotoLibrary library(loop, options, center);
    (void)library.groups();
    library.waitForBackgroundWork();
    EXPECT_EQ(cachedThumbnailCount(), 2u);

    // Asking for a thumbnail once both are cached adds none: the count stays 2.
    const auto thumbnail = library.groups()[0]->assets()[0]->thumbnail();
    EXPECT_EQ(thumbnail.width, 150);
    EXPECT_EQ(thumbnail.height, 150);
    library.waitForBackgroundWork();
    EXPECT_EQ(cachedThumbnailCount(), 2u);

    // An edited file is a new entry; the old one is not taken for it.
    writeBytes(pictures() / "one.jpg", makeCameraJPEG(300, 400));
    // New content and a new time make a third cache entry; the old one stays beside it.
    setFileTime(pictures() / "one.jpg", 42);
    (void)library.groups();
    library.waitForBackgroundWork();
    EXPECT_EQ(cachedThumbnailCount(), 3u);
}

TEST_F(FolderPhotoLibraryTest, FilesBeyondFourGigabytesReportTheirSizeAndReadAtAnyOffset)
{
    const auto file = pictures() / "huge.mp4";
    writeBytes(file, makeFakeMP4());
    // 5 GiB plus 7 bytes, past what a 32-bit size or offset can hold.
    const std::uint64_t size = (5ULL << 30) + 7;
    const std::uint64_t markerOffset = (4ULL << 30) + 100;
    {
        const int descriptor = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0);
        // Sparse: the test needs the size, not 5 GiB of disk.
        ASSERT_EQ(::ftruncate(descriptor, off_t(size)), 0);
        // The marker lands 100 bytes past 4 GiB, so reading it needs a 64-bit offset.
        ASSERT_EQ(::pwrite(descriptor, "MARK", 4, off_t(markerOffset)), 4);
        ::close(descriptor);
    }
    const auto library = makeLibrary(loop);
    const auto assets = library->groups()[0]->assets();
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0]->type(), AssetType::Video);
    EXPECT_EQ(assets[0]->size(), size);
    std::vector<std::uint8_t> buffer(4);
    ASSERT_EQ(*assets[0]->getBytes(buffer, markerOffset), 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "MARK");
    std::vector<std::uint8_t> tail(100);
    // At size - 7 only the last 7 bytes come back into the 100-byte buffer; at size the read
    // returns 0 rather than an error.
    EXPECT_EQ(*assets[0]->getBytes(tail, size - 7), 7u);
    EXPECT_EQ(*assets[0]->getBytes(tail, size), 0u);
}

TEST_F(FolderPhotoLibraryTest, RealVideoIsStoredAndPlayableByPath)
{
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed; no test video can be made";
    const auto source = folder.path() / "Library" / "tmpFile.mov";
    std::filesystem::create_directories(source.parent_path());
    // A 2-second 160x120 test pattern at 10 frames a second, as MP4; stdin is /dev/null so ffmpeg
    // never waits on the terminal.
    const std::string command
        = "ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=160x120:rate=10 -pix_fmt yuv420p -f mp4 "
        + source.string() + " < /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto library = makeLibrary(loop);
    ASSERT_TRUE(library->videoAtPathIsCompatibleWithSavedPhotosAlbum(source.string()));
    const Data original = *readFile(source);

    std::string url;
    library->writeVideoAtPathToSavedPhotosAlbum(source.string(), [&](Result<std::string> saved) {
        ASSERT_TRUE(saved.ok()) << saved.error();
        url = *saved;
    });
    loop.runUntilIdle();
    ASSERT_FALSE(url.empty());
    // The video is moved into the library, not copied.
    EXPECT_FALSE(std::filesystem::exists(source));
    const auto videos = library->groups()[0]->assets(AssetsFilter::Videos);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]->url(), url);
    EXPECT_EQ(*readFile(videos[0]->filePath()), original);
    // The frame at one second must keep the encoded size.
    const Image frame = videoFrame(videos[0]->filePath(), 1.0);
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
    EXPECT_EQ(videos[0]->thumbnail().width, 150);
}

TEST_F(FolderPhotoLibraryTest, OwnChangesMakeOneNotificationPerBurst)
{
    const auto library = makeLibrary(loop);
    int notifications = 0;
    ScopedObserver observer(
        center, std::string(ALAssetsLibraryChangedNotification), [&](const Notification&) { ++notifications; });
    for (int index = 0; index < 3; ++index)
        library->writeImageDataToSavedPhotosAlbum(makeCameraJPEG(10, 10), [](Result<std::string>) {});
    loop.runUntilIdle();
    // Three saves in one burst give no notification until the loop's clock moves; one second later
    // exactly one fires.
    EXPECT_EQ(notifications, 0);
    loop.advance(1.0);
    EXPECT_EQ(notifications, 1);
}

// On the real loop: a file that another program puts into an album is seen, through inotify, or
// by polling where the library's share of the watches is spent (the log says so).
TEST_F(FolderPhotoLibraryTest, OutsideChangesAreNoticed)
{
    // The real Qt main loop is needed, since inotify and polling events arrive through it.
    auto* qtLoop = dynamic_cast<QtRunLoop*>(&RunLoop::main());
    ASSERT_NE(qtLoop, nullptr);
    const struct {
        const char* name;
        std::size_t watchLimit;
        bool polled;
    } rows[] = {{"watched", 0, false}, {"polled", 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(pictures());
        std::filesystem::create_directories(pictures() / "Holidays");
        LogCapture log;
        FolderPhotoLibrary::Options options;
        options.root = pictures();
        options.thumbnailFolder = thumbnails();
        options.prepareThumbnails = false;
        options.watchLimit = row.watchLimit;
        options.pollSeconds = 0.2;
        const auto library = std::make_unique<FolderPhotoLibrary>(*qtLoop, options, center, disk);
        EXPECT_EQ(log.contains("polling 1 folders every 0.2 s (1 beyond the 1 watches"), row.polled) << log.text();
        int notifications = 0;
        ScopedObserver observer(center, std::string(ALAssetsLibraryChangedNotification), [&](const Notification&) {
            ++notifications;
            // The first notification ends the loop; otherwise the timer ends it with code 1 after
            // 20 seconds.
            qtLoop->quit();
        });
        // Posted so the file is written from inside the running loop, after the library has set up
        // its watches.
        qtLoop->post([&] { writeBytes(pictures() / "Holidays" / "beach.jpg", makeCameraJPEG(10, 10)); });
        const TimerId timeout = qtLoop->postAfter(20.0, [&] { qtLoop->quit(1); });
        qtLoop->exec();
        qtLoop->cancelTimer(timeout);
        EXPECT_GE(notifications, 1);
        // Holidays is the only album, so it is groups()[1].
        EXPECT_EQ(library->groups()[1]->numberOfAssets(), 1u);
    }
}

} // namespace
} // namespace orbisend::testing
