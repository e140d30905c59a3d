/*
 * Checks how SendPlan turns a list of file paths into hand-overs to an
 * ELCImagePickerControllerDelegate, and how importIntoPhotoLibrary passes one file to a
 * PhotoLibrary. RecordingEngine stands in for the receiver and keeps each hand-over in call order.
 * sendAll builds a plan, gives every media entry a URL by its index, then calls startNext until it
 * returns false. The tests read back which alternative each OneOrSeveral holds: a lone record for
 * one item, a vector for several. MovingLibrary deletes each video path it is given, so the import
 * test can see that the user's own file survives.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "app/SendPlan.h"
#include "foundation/Files.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Files are told apart by these leading bytes, not by their names: a file holding pngHead counts
// as a photo even when it is called photo.bin. The trailing zero bytes only pad the file out.
const std::string pngHead = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0');
const std::string mp4Head = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(32, '\0');
// The two cards differ in line endings and letter case, and each must come back byte for byte.
const std::string ada = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\nEND:VCARD\r\n";
const std::string grace = "begin:vcard\nversion:3.0\nn:Hopper;Grace;;;\nfn:Grace Hopper\nend:vcard\n";

// Records what the plan hands over, as the transfer engine would receive it.
struct RecordingEngine final : ELCImagePickerControllerDelegate {
    // Alternative 0 holds media and alternative 1 contacts; the tests reach them with std::get<0>
    // and std::get<1>.
    std::vector<std::variant<OneOrSeveral<LibraryAssetRecord>, OneOrSeveral<ContactRecord>>> transfers;

    void didFinishPickingMediaWithInfo(ELCImagePickerController*, const OneOrSeveral<LibraryAssetRecord>& info) override
    {
        transfers.emplace_back(info);
    }
    void didFinishPickingContactWithInfo(ELCImagePickerController*, const OneOrSeveral<ContactRecord>& info) override
    {
        transfers.emplace_back(info);
    }
    // Left empty, since no test here expects a capture, social-photo or cancel hand-over.
    void didFinishCaptureMediaWithInfo(ELCImagePickerController*, const CaptureRecord&) override { }
    void didFinishPickingSocialMediaWithInfo(ELCImagePickerController*, const OneOrSeveral<SocialPhotoRecord>&) override
    { }
    void elcImagePickerControllerDidCancel(ELCImagePickerController*) override { }
};

class SendPlanTest : public testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path file = m_folder.path() / name;
        EXPECT_TRUE(writeFileAtomically(file, bytes));
        return file.string();
    }

    // Plans the paths, names each media file's URL after its position, and runs every transfer.
    RecordingEngine sendAll(const std::vector<std::string>& paths, int expectedTransfers)
    {
        Result<SendPlan> plan = SendPlan::fromPaths(paths);
        EXPECT_TRUE(plan) << (plan ? "" : plan.error());
        RecordingEngine engine;
        // Without a plan there is nothing to run, so an empty engine goes back and the caller's
        // size check reports the failure.
        if (!plan)
            return engine;
        EXPECT_EQ(plan->transferCount(), expectedTransfers);
        // URLs must be set before the first startNext; the first test then expects media[0] to
        // carry "asset:0" and media[1] to carry "asset:1".
        for (std::size_t index = 0; index < plan->media().size(); ++index)
            plan->setMediaURL(index, "asset:" + std::to_string(index));
        while (plan->startNext(engine)) { }
        // Once the transfers are exhausted, startNext stays false on a further call.
        EXPECT_FALSE(plan->startNext(engine));
        return engine;
    }

    TemporaryFolder m_folder;
};

TEST_F(SendPlanTest, MediaGoFirstAsOneListThenEveryCardOfEveryFileAsAnother)
{
    // The cards file comes first and has an upper-case extension, yet the media still form the
    // first transfer.
    const std::string cards = write("people.VCF", ada + grace);
    const std::string photo = write("photo.bin", pngHead);
    const std::string clip = write("clip.mp4", mp4Head);
    const RecordingEngine engine = sendAll({cards, photo, clip}, 2);
    ASSERT_EQ(engine.transfers.size(), 2u);

    // Two media make one hand-over holding a vector, in the order the paths were given: photo,
    // then clip.
    const auto& media = std::get<std::vector<LibraryAssetRecord>>(std::get<0>(engine.transfers[0]));
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].UIImagePickerControllerMediaType, ALAssetTypePhoto);
    EXPECT_EQ(media[0].UIImagePickerControllerReferenceURL, "asset:0");
    EXPECT_EQ(media[1].UIImagePickerControllerMediaType, ALAssetTypeVideo);
    EXPECT_EQ(media[1].UIImagePickerControllerReferenceURL, "asset:1");

    const auto& contacts = std::get<std::vector<ContactRecord>>(std::get<1>(engine.transfers[1]));
    ASSERT_EQ(contacts.size(), 2u);
    // Both cards of the one file arrive as separate records, each with its exact original bytes.
    EXPECT_EQ(std::string(contacts[0].begin(), contacts[0].end()), ada);
    EXPECT_EQ(std::string(contacts[1].begin(), contacts[1].end()), grace);
}

TEST_F(SendPlanTest, OneItemIsASingleOffer)
{
    const RecordingEngine photo = sendAll({write("one.png", pngHead)}, 1);
    ASSERT_EQ(photo.transfers.size(), 1u);
    // A single item is handed over as the lone record, not as a one-element vector.
    EXPECT_TRUE(std::holds_alternative<LibraryAssetRecord>(std::get<0>(photo.transfers[0])));

    const RecordingEngine card = sendAll({write("one.vcf", ada)}, 1);
    ASSERT_EQ(card.transfers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ContactRecord>(std::get<1>(card.transfers[0])));
}

TEST_F(SendPlanTest, PathsThatAreNeitherMediaNorCardsAreRefusedByName)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"notes.txt", "just text, no picture", "notes.txt is neither a photo nor a video"},
        {"empty.vcf", "BEGIN:VCARD\r\nFN:never ends\r\n", "empty.vcf holds no vCard"},
    };
    for (const auto& row : cases) {
        // Each bad file is planned together with a valid photo, so one refused path refuses the
        // whole plan, and the error names that file.
        const Result<SendPlan> plan = SendPlan::fromPaths({write("photo.png", pngHead), write(row.name, row.bytes)});
        ASSERT_FALSE(plan) << row.name;
        EXPECT_NE(plan.error().find(row.error), std::string::npos) << plan.error();
    }
    const Result<SendPlan> missing = SendPlan::fromPaths({(m_folder.path() / "gone.png").string()});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("gone.png"), std::string::npos);
}

// The library moves the video files it stores; it stands in for one here.
struct MovingLibrary final : PhotoLibrary {
    std::vector<std::string> videosMoved;
    std::vector<Data> photosWritten;

    std::vector<std::shared_ptr<AssetsGroup>> groups() const override { return {}; }
    void assetForURL(const std::string&, AssetResult, Failure) override { }
    void writeImageDataToSavedPhotosAlbum(std::span<const std::uint8_t> bytes, SaveCompletion completion) override
    {
        // Keeps the bytes it was given and answers at once with "photo".
        photosWritten.emplace_back(bytes.begin(), bytes.end());
        completion(std::string("photo"));
    }
    void writeVideoAtPathToSavedPhotosAlbum(const std::string& path, SaveCompletion completion) override
    {
        // Records the path, then deletes the file there, as the library does when it takes a
        // video.
        videosMoved.push_back(path);
        std::filesystem::remove(path);
        completion(std::string("video"));
    }
    bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string&) const override { return true; }
    void addAssetURL(const std::string&, const std::string&, std::function<void(const Status&)>) override { }
};

TEST_F(SendPlanTest, ImportingKeepsTheUsersOwnFiles)
{
    MovingLibrary library;
    const std::string clip = write("clip.mp4", mp4Head);
    const std::string photo = write("photo.png", pngHead);
    std::vector<std::string> urls;
    // Success pushes the URL and failure pushes the error text, so both outcomes show up in urls.
    const auto completion = [&urls](Result<std::string> url) { urls.push_back(url ? *url : url.error()); };
    EXPECT_TRUE(importIntoPhotoLibrary(library, clip, m_folder.path() / "scratch", completion));
    EXPECT_TRUE(importIntoPhotoLibrary(library, photo, m_folder.path() / "scratch", completion));
    EXPECT_EQ(urls, (std::vector<std::string> {"video", "photo"}));
    ASSERT_EQ(library.videosMoved.size(), 1u);
    // The library was given another path than the clip's, and the clip itself still holds its
    // bytes afterwards.
    EXPECT_NE(library.videosMoved[0], clip);
    EXPECT_EQ(readFile(clip).value(), Data(mp4Head.begin(), mp4Head.end()));
    ASSERT_EQ(library.photosWritten.size(), 1u);
    EXPECT_EQ(library.photosWritten[0], Data(pngHead.begin(), pngHead.end()));

    // A text file is refused up front: the call returns false and the completion is never called,
    // so urls keeps two entries.
    EXPECT_FALSE(importIntoPhotoLibrary(library, write("notes.txt", "text"), m_folder.path(), completion));
    EXPECT_EQ(urls.size(), 2u);
}

} // namespace
} // namespace orbisend
