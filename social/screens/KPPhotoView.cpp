/*
 * Carries one grid tile's photo from request to report. load either takes both paths from the
 * cache or asks the download manager for the small picture and the full-size file, and registers
 * the tile so that finishDownloading is called when each download ends. The small picture is
 * decoded into a square thumbnail on the work queue and posted back to the main thread, where
 * thumbnailMade stores it; a failed decode triggers at most one refetch before a grey placeholder
 * is used. checkBothFiles tells the delegate once, after both files are present and no decode is
 * pending. A touch toggles the selection, posts selectedNot and starts a long-press timer whose
 * expiry undoes the toggle and asks for a preview.
 */
#include "social/screens/KPPhotoView.h"

#include <variant>

#include "common/ApplicationNotifications.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WorkQueue.h"
#include "platform/media/Image.h"
#include "social/KPCacheCatalog.h"
#include "social/KPDownloadManager.h"
#include "social/screens/KPPhotoTileView.h"

namespace orbisend {

namespace {

// The starting priority of a tile's small picture; the controller later raises or lowers it
// through setPriority.
constexpr float initialPriority = 0.01f;
// The full-size file just behind its own small picture.
constexpr float originalBehind = 0.001f;

} // namespace

KPPhotoView::KPPhotoView(KPPhotoInfo photoInfo, Services services)
    : m_photoInfo(std::move(photoInfo))
    , m_services(std::move(services))
{ }

KPPhotoView::~KPPhotoView()
{
    // The tile view keeps a raw pointer back to this tile; unbinding it stops the view from
    // reaching a destroyed tile.
    if (m_view != nullptr)
        m_view->bind(nullptr);
}

void KPPhotoView::load(bool fromCache)
{
    // Offline, picture and source are already local paths, so the full-size path is kept as is and
    // only the thumbnail still has to be decoded.
    if (fromCache) {
        m_originalImagePath = m_photoInfo.source;
        setPictureFromPath(m_photoInfo.picture);
        return;
    }
    requestDownloads();
}

void KPPhotoView::requestDownloads()
{
    KPDownloadManager& manager = KPDownloadManager::defaultManager();
    const std::string& album = m_photoInfo.Album;
    manager.linkOriginalURL(m_photoInfo.source, m_photoInfo.picture, album);
    // The result is either a cache entry, when the file is already on disk, or a download object
    // to wait for.
    const KPDownloadResult picture = manager.createDownloadObjectFromURL(m_photoInfo.picture, album, "");
    if (const auto* entry = std::get_if<KPCacheEntry>(&picture)) {
        setPictureFromPath(entry->FilePath);
    } else {
        const auto& object = std::get<std::shared_ptr<KPDownloadObject>>(picture);
        object->setAutoreload(true);
        object->setPriority(initialPriority);
        // Only a weak reference is kept, so once the manager drops the download, setPriority's
        // lock fails and skips it.
        m_pictureDownload = object;
        // The controller keeps this registration by url and calls finishDownloading with the file
        // path when the download ends.
        m_services.waitForDownload(m_photoInfo.picture, shared_from_this());
    }
    const KPDownloadResult source
        = manager.createDownloadObjectFromURL(m_photoInfo.source, KPCacheCatalog::originalKey(album), "");
    if (const auto* entry = std::get_if<KPCacheEntry>(&source)) {
        m_originalImagePath = entry->FilePath;
    } else {
        const auto& object = std::get<std::shared_ptr<KPDownloadObject>>(source);
        object->setAutoreload(true);
        // With the numbers here the full-size file starts at 0.01 - 0.001 = 0.009, just behind its
        // small picture.
        object->setPriority(initialPriority - originalBehind);
        m_sourceDownload = object;
        m_services.waitForDownload(m_photoInfo.source, shared_from_this());
    }
    // Returns without reporting while a decode is pending or either file is missing.
    checkBothFiles();
}

void KPPhotoView::setPriority(float priority)
{
    // Example: a priority of 0.2 gives the small picture 0.2 and the full-size file 0.199.
    if (const auto picture = m_pictureDownload.lock())
        picture->setPriority(priority);
    if (const auto source = m_sourceDownload.lock())
        source->setPriority(priority - originalBehind);
}

void KPPhotoView::setPictureFromPath(const std::string& path)
{
    // Decoded and drawn once, off the main thread: a page of 25 would otherwise hold the loop.
    m_decoding = true;
    if (m_view != nullptr)
        m_view->refresh();
    // A weak capture: a tile released while its decode waits in the queue is not kept alive, and
    // the result is dropped when the lock fails.
    const std::weak_ptr<KPPhotoView> weak = weak_from_this();
    const int side = thumbnailSide(m_services.scale);
    m_services.work->async([weak, path, side] {
        Result<Image> decoded = decodeImageFileForSize(path, side);
        std::optional<Image> thumbnail;
        if (decoded && !decoded->isEmpty()) {
            // A decode that is already side by side pixels (75 or 150) is used as it is; any other
            // size goes through squareThumbnail.
            Image square = decoded->width == side && decoded->height == side ? std::move(*decoded)
                                                                             : squareThumbnail(*decoded, side);
            if (square.isEmpty())
                Log::write("could not scale image");
            else
                thumbnail = std::move(square);
        }
        // The thumbnail is moved into the posted closure, so the tile's members are only touched
        // on the main thread.
        RunLoop::main().post([weak, thumbnail = std::move(thumbnail)]() mutable {
            const std::shared_ptr<KPPhotoView> tile = weak.lock();
            if (!tile)
                return;
            // Cleared before either branch, so the checkBothFiles that follows can report.
            tile->m_decoding = false;
            if (thumbnail)
                tile->thumbnailMade(std::move(*thumbnail));
            else
                tile->reloadPicture();
        });
    });
}

// The small picture's file is gone or damaged: fetch it again into the same file.
void KPPhotoView::reloadPicture()
{
    Log::write("reload download");
    // Offline tiles have paths, not addresses, and a second failure would loop.
    if (m_reloaded || !m_photoInfo.picture.starts_with("http")) {
        thumbnailMade(Image());
        return;
    }
    m_reloaded = true;
    KPDownloadManager& manager = KPDownloadManager::defaultManager();
    const std::shared_ptr<KPDownloadObject> object
        = manager.reloadDownloadObjectFromURL(m_photoInfo.picture, m_photoInfo.Album);
    object->setAutoreload(true);
    object->setPriority(initialPriority);
    m_pictureDownload = object;
    m_services.waitForDownload(m_photoInfo.picture, shared_from_this());
    // Without internet the download is left waiting, with autoreload set.
    if (manager.internetAvailable())
        object->startDownload();
    if (m_view != nullptr)
        m_view->refresh();
}

void KPPhotoView::thumbnailMade(Image thumbnail)
{
    // An empty square when nothing could be read: the tile still takes touches.
    if (thumbnail.isEmpty()) {
        const int side = thumbnailSide(m_services.scale);
        // Placeholder: every byte set to 38, then each fourth byte (alpha) to 255, an opaque dark
        // grey; for side 75 that is 75 × 75 × 4 = 22500 bytes.
        thumbnail = Image {side, side, {}};
        thumbnail.rgba.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 38);
        for (std::size_t alpha = 3; alpha < thumbnail.rgba.size(); alpha += 4)
            thumbnail.rgba[alpha] = 255;
    }
    m_thumbImage = std::move(thumbnail);
    if (m_view != nullptr)
        m_view->refresh();
    // The placeholder is not empty, so hasBothFiles can hold for a tile whose picture failed.
    checkBothFiles();
}

void KPPhotoView::finishDownloading(const std::string& url, const std::string& filePath)
{
    // Both urls are checked separately: when picture and source are the same address, one finished
    // download fills both.
    if (url == m_photoInfo.picture) {
        m_pictureDownload.reset();
        setPictureFromPath(filePath);
    }
    if (url == m_photoInfo.source) {
        m_sourceDownload.reset();
        m_originalImagePath = filePath;
    }
    // For the small picture the decode has just started, so the report comes later from
    // thumbnailMade.
    checkBothFiles();
}

void KPPhotoView::checkBothFiles()
{
    // m_reported makes the delegate hear of this tile at most once.
    if (m_reported || m_decoding || !hasBothFiles())
        return;
    m_reported = true;
    if (m_delegate != nullptr)
        m_delegate->finishLoadPhotos(*this);
}

void KPPhotoView::setSelected(bool selected)
{
    m_selected = selected;
    if (m_view != nullptr)
        m_view->showSelected(selected, true);
}

void KPPhotoView::touchesBegan()
{
    if (m_services.playSound)
        m_services.playSound(Sound::ItemSelected);
    // The toggle happens on touch down, before it is known whether the touch becomes a hold.
    setSelected(!m_selected);
    if (m_services.center != nullptr)
        m_services.center->post(selectedNot, Value(), this);
    if (m_view != nullptr)
        m_view->showHighlight(true);
    const std::weak_ptr<KPPhotoView> weak = weak_from_this();
    // Fires after longPressDelay (1 second) unless touchesEnded invalidates it first.
    m_long_press_timer = Timer::once(RunLoop::main(), longPressDelay, [weak] {
        if (const auto tile = weak.lock())
            tile->longPressed();
    });
}

void KPPhotoView::touchesEnded()
{
    m_long_press_timer.invalidate();
    if (m_view != nullptr)
        m_view->showHighlight(false);
}

// A cancelled touch ends like a lifted one, so its selection toggle stays.
void KPPhotoView::touchesCancelled() { touchesEnded(); }

void KPPhotoView::longPressed()
{
    // The press that began the hold toggled the selection: a preview leaves it as it was.
    setSelected(!m_selected);
    if (m_view != nullptr)
        m_view->showHighlight(false);
    // The delegate shows the preview from the original path and the thumbnail.
    if (m_delegate != nullptr)
        m_delegate->previewMe(*this);
}

} // namespace orbisend
