// The desktop's shared thumbnail cache: what we write is what the convention asks for (name,
// URI, time, size, permissions), and a thumbnail another program wrote is used instead of
// decoding the photo, unless it is stale.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "PhotoLibraryTestSupport.h"
#include "foundation/Files.h"
#include "platform/photos/DesktopThumbnailCache.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "testing/foundation/ManualRunLoop.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {
namespace {

void writeBytes(const std::filesystem::path& file, const Data& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Image filled(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    Image image {width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (std::size_t index = 0; index < image.rgba.size(); index += 4) {
        image.rgba[index] = red;
        image.rgba[index + 1] = green;
        image.rgba[index + 2] = blue;
        image.rgba[index + 3] = 255;
    }
    return image;
}

// The uncompressed text chunks of a PNG, read by the format's rules alone.
std::map<std::string, std::string> pngText(const Data& png)
{
    std::map<std::string, std::string> text;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = (std::size_t(png[at]) << 24) | (std::size_t(png[at + 1]) << 16)
            | (std::size_t(png[at + 2]) << 8) | std::size_t(png[at + 3]);
        const std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        if (at + 12 + length > png.size())
            break;
        if (type == "tEXt") {
            const std::string body(png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length));
            const std::size_t zero = body.find('\0');
            if (zero != std::string::npos)
                text[body.substr(0, zero)] = body.substr(zero + 1);
        }
        at += 12 + length;
    }
    return text;
}

std::int64_t modificationSeconds(const std::filesystem::path& file)
{
    struct stat status { };
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mtim.tv_sec;
}

class DesktopThumbnailCacheTest : public ::testing::Test {
protected:
    std::filesystem::path pictures() const { return folder.path() / "Pictures"; }
    std::filesystem::path shared() const { return folder.path() / "cache" / "thumbnails"; }
    std::filesystem::path privateCache() const { return folder.path() / "Library" / "Thumbnails"; }

    std::unique_ptr<FolderPhotoLibrary> makeLibrary(bool prepare = false)
    {
        FolderPhotoLibrary::Options options;
        options.root = pictures();
        options.thumbnailFolder = privateCache();
        options.desktopThumbnailFolder = shared();
        options.watchForChanges = false;
        options.prepareThumbnails = prepare;
        return std::make_unique<FolderPhotoLibrary>(loop, std::move(options), center);
    }

    std::size_t privateThumbnails() const
    {
        std::size_t count = 0;
        if (std::filesystem::exists(privateCache()))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(privateCache()))
                count += entry.path().extension() == ".jpg";
        return count;
    }

    TemporaryFolder folder;
    ManualRunLoop loop;
    NotificationCenter center;
};

TEST_F(DesktopThumbnailCacheTest, URIsAreSpelledAsTheFileManagersSpellThem)
{
    const struct {
        const char* path;
        const char* uri;
    } rows[] = {
        {"/home/me/Pictures/IMG_0001.JPG", "file:///home/me/Pictures/IMG_0001.JPG"},
        {"/tmp/uri test/x/a b;c?d#e[f]g%h&i=j+k,l!m'n(o)p~q@r$s:t.jpg",
            "file:///tmp/uri%20test/x/a%20b%3Bc%3Fd%23e%5Bf%5Dg%25h&i=j+k,l!m'n(o)p~q@r$s:t.jpg"},
        {"/tmp/uri test/x/\xC3\xA9t\xC3\xA9.jpg", "file:///tmp/uri%20test/x/%C3%A9t%C3%A9.jpg"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DesktopThumbnailCache::uriForPath(row.path), row.uri) << row.path;
}

TEST_F(DesktopThumbnailCacheTest, OurThumbnailFollowsTheConventionAndTheScreensGetASquare)
{
    const auto photo = pictures() / "wide photo.jpg";
    writeBytes(photo, encodeJPEG(makeTestImage(800, 200), 85));
    const auto library = makeLibrary(true);
    (void)library->groups();
    library->waitForBackgroundWork();

    const DesktopThumbnailCache cache(shared());
    const auto written = cache.largeThumbnailPath(photo);
    ASSERT_TRUE(std::filesystem::exists(written));
    const std::string uri = "file://" + pictures().string() + "/wide%20photo.jpg";
    EXPECT_EQ(written.parent_path(), shared() / "large");
    const Result<Data> bytes = readFile(written, 1 << 20);
    ASSERT_TRUE(bytes);
    const auto text = pngText(*bytes);
    EXPECT_EQ(text.at("Thumb::URI"), uri);
    EXPECT_EQ(text.at("Thumb::MTime"), std::to_string(modificationSeconds(photo)));
    EXPECT_EQ(text.at("Thumb::Size"), std::to_string(std::filesystem::file_size(photo)));
    const Result<Image> picture = decodeImage(*bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 256);
    EXPECT_EQ(picture->height, 64);
    EXPECT_EQ(std::filesystem::status(written).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const auto& folder : {shared(), shared() / "large"})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared() / "large"), {}), 1) << "no leftovers";
    // The private cache keeps only the file's kind; the screens still get their square.
    EXPECT_EQ(privateThumbnails(), 0u);
    const Image square = library->groups()[0]->assets()[0]->thumbnail();
    EXPECT_EQ(square.width, 150);
    EXPECT_EQ(square.height, 150);
}

// A photo whose own pixels are red, with a blue thumbnail that another program left (written
// the way Qt writes text, compressed): blue means the thumbnail was used, red that the photo was
// decoded. A thumbnail for another time or another file is stale and replaced by ours.
TEST_F(DesktopThumbnailCacheTest, AnotherProgramsThumbnailIsUsedUnlessStale)
{
    const struct {
        const char* name;
        std::int64_t timeOffset;
        const char* otherFile;
        bool used;
    } rows[] = {
        {"matching", 0, nullptr, true},
        {"older time", -60, nullptr, false},
        {"another file's", 0, "other.jpg", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(folder.path());
        const auto photo = pictures() / "red.jpg";
        writeBytes(photo, encodeJPEG(filled(640, 480, 220, 0, 0), 90));
        const DesktopThumbnailCache cache(shared());
        QImage foreign(256, 192, QImage::Format_RGB32);
        foreign.fill(QColor(0, 0, 220));
        const std::string uri
            = DesktopThumbnailCache::uriForPath(row.otherFile != nullptr ? pictures() / row.otherFile : photo);
        foreign.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(uri));
        foreign.setText(QStringLiteral("Thumb::MTime"), QString::number(modificationSeconds(photo) + row.timeOffset));
        std::filesystem::create_directories(shared() / "large");
        ASSERT_TRUE(foreign.save(QString::fromStdString(cache.largeThumbnailPath(photo).string()), "PNG"));

        const auto library = makeLibrary();
        const auto assets = library->groups()[0]->assets();
        ASSERT_EQ(assets.size(), 1u);
        const Image thumbnail = assets[0]->thumbnail();
        ASSERT_EQ(thumbnail.width, 150);
        const std::uint8_t* middle = &thumbnail.rgba[(75 * 150 + 75) * 4];
        if (row.used) {
            EXPECT_LT(middle[0], 40);
            EXPECT_GT(middle[2], 180);
        } else {
            EXPECT_GT(middle[0], 180);
            EXPECT_LT(middle[2], 40);
            // Ours took the stale one's place.
            const Result<Data> bytes = readFile(cache.largeThumbnailPath(photo), 1 << 20);
            ASSERT_TRUE(bytes);
            EXPECT_EQ(pngText(*bytes)["Thumb::URI"], DesktopThumbnailCache::uriForPath(photo));
        }
        EXPECT_EQ(privateThumbnails(), 0u);
    }
}

// The file manager has seen every photo: the library lists them and shows their thumbnails
// without decoding one (the photos' pixel data is cut off: decoding would fail, or show grey),
// and notes their kinds for the next run.
TEST_F(DesktopThumbnailCacheTest, ALibraryTheFileManagerHasSeenOpensWithoutDecoding)
{
    const DesktopThumbnailCache cache(shared());
    for (const char* name : {"one.jpg", "Album/two.jpg"}) {
        const auto photo = pictures() / name;
        Data jpeg = encodeJPEG(filled(1200, 900, 0, 200, 0), 90);
        jpeg.resize(jpeg.size() / 3); // the header stays readable; the pixels are gone
        writeBytes(photo, jpeg);
        ASSERT_TRUE(cache.store(photo, filled(256, 192, 0, 0, 220)));
    }
    {
        const auto library = makeLibrary(true);
        const auto groups = library->groups();
        ASSERT_EQ(groups.size(), 2u);
        for (const auto& group : groups) {
            ASSERT_EQ(group->numberOfAssets(), 1u);
            const Image thumbnail = group->assets()[0]->thumbnail();
            ASSERT_EQ(thumbnail.width, 150) << group->name();
            EXPECT_GT(thumbnail.rgba[2], 180) << group->name();
        }
        library->waitForBackgroundWork();
    }
    // The next run knows their kinds from one listing of its own cache, without opening them.
    std::size_t markers = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(privateCache()))
        markers += entry.path().extension() == ".shared";
    EXPECT_EQ(markers, 2u);
    EXPECT_EQ(privateThumbnails(), 0u);
}

// A file the file manager has made a thumbnail of is listed on its name, unread; its bytes are
// read before its thumbnail shows or in the background, and one that is not what its name says
// leaves the list, or changes kind, with a change notification. Without a thumbnail to vouch for
// it, or without a telling name, a file is read before it is listed, as always.
TEST_F(DesktopThumbnailCacheTest, FilesListedOnTheirNamesAreReadBeforeTheyCount)
{
    const DesktopThumbnailCache cache(shared());
    const Data jpeg = encodeJPEG(filled(40, 30, 200, 0, 0), 90);
    const std::string text = "not a picture at all";
    const struct Row {
        const char* name;
        Data bytes;
        bool thumbnailed;
        // What the first listing and the one after the check say: "" for not listed.
        const char* listed;
        const char* checked;
    } rows[] = {
        {"honest.jpg", jpeg, true, "JPG", "JPG"},
        {"text.jpg", Data(text.begin(), text.end()), true, "JPG", ""},
        {"video.jpg", makeFakeMP4(), true, "JPG", "MP4"},
        {"photo.dat", jpeg, true, "JPG", "JPG"},
        {"unvouched.jpg", Data(text.begin(), text.end()), false, "", ""},
    };
    for (const Row& row : rows) {
        writeBytes(pictures() / row.name, row.bytes);
        if (row.thumbnailed) {
            ASSERT_TRUE(cache.store(pictures() / row.name, filled(256, 192, 0, 0, 220)));
        }
    }
    const auto listing = [](const FolderPhotoLibrary& library) {
        std::map<std::string, std::shared_ptr<Asset>> assets;
        for (const auto& asset : library.groups()[0]->assets())
            assets[asset->fileName()] = asset;
        return assets;
    };
    const auto extensionOf = [](const std::map<std::string, std::shared_ptr<Asset>>& assets, const char* name) {
        const auto found = assets.find(name);
        return found == assets.end() ? std::string() : found->second->url().substr(found->second->url().rfind('=') + 1);
    };
    int notifications = 0;
    ScopedObserver observer(
        center, std::string(ALAssetsLibraryChangedNotification), [&](const Notification&) { ++notifications; });

    const auto library = makeLibrary(true);
    const auto first = listing(*library);
    for (const Row& row : rows)
        EXPECT_EQ(extensionOf(first, row.name), row.listed) << row.name;
    // Found out when its thumbnail is asked for: no picture, and never sent as a photo.
    std::vector<std::uint8_t> buffer(16);
    EXPECT_TRUE(first.at("text.jpg")->thumbnail().isEmpty());
    EXPECT_FALSE(first.at("text.jpg")->getBytes(buffer, 0).ok());
    EXPECT_EQ(first.at("honest.jpg")->thumbnail().width, 150);

    library->waitForBackgroundWork();
    loop.runUntilIdle();
    loop.advance(1.0);
    EXPECT_EQ(notifications, 1);
    const auto checked = listing(*library);
    for (const Row& row : rows)
        EXPECT_EQ(extensionOf(checked, row.name), row.checked) << row.name;
    EXPECT_EQ(checked.at("video.jpg")->type(), AssetType::Video);

    // What the check learned is kept: the next start lists the same without reading again and
    // has nothing to announce.
    notifications = 0;
    const auto next = makeLibrary(true);
    const auto again = listing(*next);
    for (const Row& row : rows)
        EXPECT_EQ(extensionOf(again, row.name), row.checked) << row.name;
    next->waitForBackgroundWork();
    loop.runUntilIdle();
    loop.advance(1.0);
    EXPECT_EQ(notifications, 0);
}

} // namespace
} // namespace orbisend::testing
