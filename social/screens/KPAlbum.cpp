/*
 * Loads an album's cover through the shared download manager and cache. The constructor subscribes
 * to download-finished notifications. It then either receives a download object, meaning the cover
 * is still on its way, or a cache entry whose file it loads at once. If that file does not load,
 * the same URL is downloaded again under the same key. When a finished notification for m_imageURL
 * arrives, showCover() loads the file, stops observing and asks the parent controller to redraw
 * the album's row.
 */
#include "social/screens/KPAlbum.h"

#include <variant>

#include "social/KPCacheCatalog.h"
#include "social/KPDownloadManager.h"
#include "social/screens/KPAlbumsController.h"

namespace orbisend {

KPAlbum::KPAlbum(std::string name, std::string imageURL, NotificationCenter& center)
    : m_name(std::move(name))
    , m_imageURL(std::move(imageURL))
{
    m_observer
        = ScopedObserver(center, std::string(kDidFinishDownloadFileNotification), [this](const Notification& note) {
              // Only the finished status is handled here; finishDownloading() then drops
              // notifications for other URLs.
              if (note.object["status"].toInteger() == static_cast<int>(KPDownloadStatus::Finished))
                  finishDownloading(note.object["url"].toString(), note.object["file_path"].toString());
          });
    KPDownloadManager& manager = KPDownloadManager::defaultManager();
    const std::string key = KPCacheCatalog::coverKey(m_name);
    const KPDownloadResult result = manager.startDownloadFromURL(m_imageURL, key, m_name);
    if (const auto* object = std::get_if<std::shared_ptr<KPDownloadObject>>(&result)) {
        (*object)->setAutoreload(true);
        m_loadingCover = true;
        return;
    }
    const std::string& path = std::get<KPCacheEntry>(result).FilePath;
    m_image = ui::Image::fromFile(path);
    if (!m_image.isNull()) {
        // The cover is already loaded, so there is no need to keep listening for notifications.
        m_observer.reset();
        return;
    }
    // The index says finished but the file is gone (the cache was cleared): the same file again.
    const std::shared_ptr<KPDownloadObject> object = manager.reloadDownloadObjectFromURL(m_imageURL, key);
    m_loadingCover = true;
    if (manager.internetAvailable()) {
        object->setAutoreload(true);
        object->startDownload();
    }
}

KPAlbum::~KPAlbum() = default;

void KPAlbum::finishDownloading(const std::string& url, const std::string& filePath)
{
    if (url != m_imageURL)
        return;
    showCover(filePath);
}

void KPAlbum::showCover(const std::string& filePath)
{
    m_image = ui::Image::fromFile(filePath);
    m_loadingCover = false;
    // The cover is final, so the observer is released.
    m_observer.reset();
    if (m_parent != nullptr)
        m_parent->albumChanged(*this);
}

} // namespace orbisend
