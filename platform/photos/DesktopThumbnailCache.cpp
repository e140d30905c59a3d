/*
 * Finds and writes thumbnails in the desktop's shared cache. Each lookup turns the file's absolute
 * path into a URI, hashes that with MD5 to a PNG name, and checks the PNG's Thumb:: text against
 * the file's stat, so a picture made of an older version is ignored. Reads try the cache's own
 * percent-encoding and, when it differs, the spelling Qt's URL class produces, across the three
 * size folders. Writes go only to large/, through a temporary file renamed into place inside
 * owner-only folders.
 */
#include "platform/photos/DesktopThumbnailCache.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <sys/stat.h>

#include "foundation/FileWriting.h"
#include "platform/qt/QtImages.h"

namespace orbisend {

namespace {

// The order matters: the first valid thumbnail found is returned, so the smallest readable size
// wins.
constexpr std::array<const char*, 3> readableSizes {"large", "x-large", "xx-large"};

bool keptInUri(unsigned char character)
{
    // The unreserved characters and the path's sub-delimiters: what file managers leave as is.
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
        || (character >= '0' && character <= '9'))
        return true;
    return std::string_view("-_.~!$&'()*+,/:=@").find(static_cast<char>(character)) != std::string_view::npos;
}

std::string md5Name(std::string_view uri)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray(uri.data(), static_cast<qsizetype>(uri.size())), QCryptographicHash::Md5);
    // Thirty-two hex digits plus ".png", thirty-six characters in all.
    return digest.toHex().toStdString() + ".png";
}

// Programs built on Qt spell a few characters differently ("[", "]", ";"); a thumbnail one of
// them made is named after its spelling.
std::string qtUriForPath(const std::filesystem::path& absolute)
{
    return QUrl::fromLocalFile(QString::fromStdString(absolute.native())).toEncoded().toStdString();
}

std::optional<double> parseNumber(const QString& text)
{
    const std::string value = text.toStdString();
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars must consume the whole text: "1700000000.5" parses, while "17x" or an empty text
    // gives nothing, and the thumbnail then counts as stale.
    if (error != std::errc() || end != value.data() + value.size() || value.empty())
        return std::nullopt;
    return number;
}

bool describes(const QImage& thumbnail, const std::string& uri, const struct stat& status)
{
    if (thumbnail.text(QStringLiteral("Thumb::URI")).toStdString() != uri)
        return false;
    // Whole seconds by the convention; a writer that adds a fraction still names the same time.
    const std::optional<double> time = parseNumber(thumbnail.text(QStringLiteral("Thumb::MTime")));
    // Compared after truncating to whole seconds, so a stored 1700000000.9 matches a file whose
    // modification seconds are 1700000000.
    if (!time || static_cast<std::int64_t>(*time) != static_cast<std::int64_t>(status.st_mtim.tv_sec))
        return false;
    const QString size = thumbnail.text(QStringLiteral("Thumb::Size"));
    // The size is optional: a thumbnail without it passes on its URI and time alone.
    if (!size.isEmpty()) {
        const std::optional<double> bytes = parseNumber(size);
        if (!bytes || static_cast<std::uint64_t>(*bytes) != static_cast<std::uint64_t>(status.st_size))
            return false;
    }
    return true;
}

// The cache's folders hold what the user's pictures show: owner only, as the convention asks.
bool makePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    // Only the last level is made with mode 0700 by mkdir; an existing folder is accepted whatever
    // its mode, and parents come from create_directories with ordinary permissions.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

DesktopThumbnailCache::DesktopThumbnailCache(std::filesystem::path folder)
    : m_folder(std::move(folder))
{ }

std::string DesktopThumbnailCache::uriForPath(const std::filesystem::path& absolute)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Encodes byte by byte, so a UTF-8 "é" (two bytes) becomes "%C3%A9", with uppercase hex
    // digits.
    for (const char byte : absolute.native()) {
        const auto character = static_cast<unsigned char>(byte);
        if (keptInUri(character)) {
            uri += byte;
        } else {
            uri += '%';
            uri += digits[character >> 4];
            uri += digits[character & 0xF];
        }
    }
    return uri;
}

std::filesystem::path DesktopThumbnailCache::largeThumbnailPath(const std::filesystem::path& file) const
{
    // Uses the cache's own spelling only, the one store writes under.
    return m_folder / "large" / md5Name(uriForPath(std::filesystem::absolute(file)));
}

bool DesktopThumbnailCache::hasLargeThumbnail(const std::filesystem::path& file) const
{
    struct stat status { };
    return ::stat(largeThumbnailPath(file).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<Image> DesktopThumbnailCache::thumbnailFor(const std::filesystem::path& file) const
{
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    struct stat status { };
    // The source file's stat gives the time and size its thumbnail must match; a file that cannot
    // be stat'ed has no thumbnail.
    if (::stat(absolute.c_str(), &status) != 0)
        return std::nullopt;
    std::array<std::string, 2> uris {uriForPath(absolute), qtUriForPath(absolute)};
    // When both spellings agree, the second pass is skipped so the same names are not tried twice.
    const std::size_t spellings = uris[1] == uris[0] ? 1 : 2;
    for (std::size_t index = 0; index < spellings; ++index) {
        const std::string name = md5Name(uris[index]);
        for (const char* size : readableSizes) {
            const std::filesystem::path candidate = m_folder / size / name;
            struct stat thumbnailStatus { };
            // A missing or unloadable candidate, or one that describes another URI or an older
            // version, only moves the search on.
            if (::stat(candidate.c_str(), &thumbnailStatus) != 0)
                continue;
            QImage thumbnail;
            if (!thumbnail.load(QString::fromStdString(candidate.native()), "PNG")
                || !describes(thumbnail, uris[index], status))
                continue;
            return imageFromQImage(thumbnail);
        }
    }
    return std::nullopt;
}

Status DesktopThumbnailCache::store(const std::filesystem::path& file, const Image& picture) const
{
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    struct stat status { };
    if (::stat(absolute.c_str(), &status) != 0)
        return Error {"cannot read " + absolute.string()};
    if (picture.isEmpty())
        return Error {"no picture of " + absolute.string()};
    Image scaled = picture;
    // Keeps the aspect ratio with integer division and never goes below one pixel: 4000x3000 gives
    // 256x192, and 1000x2 gives 256x1.
    if (const int longer = std::max(picture.width, picture.height); longer > largeSide) {
        scaled = scaleImage(
            picture, std::max(1, picture.width * largeSide / longer), std::max(1, picture.height * largeSide / longer));
    }
    const std::string uri = uriForPath(absolute);
    // The time and size are written as whole numbers, the form that describes reads back through
    // parseNumber.
    const std::array<PngText, 4> text {{{"Thumb::URI", uri},
        {"Thumb::MTime", std::to_string(static_cast<long long>(status.st_mtim.tv_sec))},
        {"Thumb::Size", std::to_string(static_cast<unsigned long long>(status.st_size))}, {"Software", "Orbisend"}}};
    const Data png = encodeFastPNG(scaled, text);
    if (png.empty())
        return Error {"cannot encode a thumbnail of " + absolute.string()};
    const std::filesystem::path folder = m_folder / "large";
    // The cache root is made private too, not only large/.
    if (!makePrivateFolder(m_folder) || !makePrivateFolder(folder))
        return Error {"cannot make " + folder.string()};
    const std::filesystem::path target = folder / md5Name(uri);
    FileSystem& files = FileSystem::posix();
    // Nobody else reads it even before it is named: the folder is the owner's alone.
    auto temporary = writeTemporaryFile(files, target, png, FlushTiming::Later);
    if (!temporary)
        return Error {temporary.error()};
    std::error_code code;
    // Owner read and write are set before the rename, and the rename runs only if that succeeds.
    std::filesystem::permissions(*temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, code);
    if (!code)
        code = files.rename(*temporary, target, RenameMode::ReplaceExisting);
    // After either failure the temporary file is removed rather than left beside the thumbnails.
    if (code) {
        (void)files.remove(*temporary); // the first failure is the one to report
        return Error {"cannot store " + target.string() + ": " + code.message()};
    }
    return success();
}

} // namespace orbisend
