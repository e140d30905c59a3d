#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/Sound.h"
#include "common/screens/GridTileView.h"
#include "foundation/RunLoop.h"
#include "platform/media/Image.h"

namespace orbisend {

class KPDownloadObject;
class NotificationCenter;
class KPPhotoTileView;
class KPPhotoView;
class WorkQueue;

class KPPhotoViewDelegate {
public:
    virtual ~KPPhotoViewDelegate() = default;
    // The tile was held for a second.
    virtual void previewMe(KPPhotoView& photoView) = 0;
    // Both of the tile's files are on disk.
    virtual void finishLoadPhotos(KPPhotoView& photoView) = 0;
};

// What a tile knows of its photo: the album's name and the two files, as addresses online and
// as local paths offline.
struct KPPhotoInfo {
    std::string Album;
    std::string picture;
    std::string source;
    // What a person (and a script) reads the tile by: the photo's name, else its id.
    std::string label;
};

// One tile of the social photo grid: a photo of the album with its small picture (the tile's
// square thumbnail, made once, off the main thread) and its full-size file (what is sent), and
// whether it is selected. Online it fetches both through the download manager; offline it
// takes both paths from the cache. A widget shows it only while its row is on screen, so an
// album of thousands keeps widgets for one screen. Main thread only.
class KPPhotoView final : public std::enable_shared_from_this<KPPhotoView>, public GridTile {
public:
    struct Services {
        std::function<void(Sound)> playSound;
        // Where "selectedNot" goes.
        NotificationCenter* center = nullptr;
        // Where pictures are decoded; shared by every grid.
        std::shared_ptr<WorkQueue> work;
        // Pixels per point of the screen: 75-point tiles are drawn 75 or 150 pixels wide.
        double scale = 1.0;
        // Hands the tile finishDownloading() when the download of url ends.
        std::function<void(const std::string& url, const std::shared_ptr<KPPhotoView>& tile)> waitForDownload;
    };

    KPPhotoView(KPPhotoInfo photoInfo, Services services);
    ~KPPhotoView();
    KPPhotoView(const KPPhotoView&) = delete;
    KPPhotoView& operator=(const KPPhotoView&) = delete;

    // initWithPhotoInfo:fromCache: once the tile is owned (its downloads call back into it).
    void load(bool fromCache);

    const KPPhotoInfo& photoInfo() const { return m_photoInfo; }
    // The square thumbnail; empty until made.
    const Image& thumbImage() const { return m_thumbImage; }
    const std::string& originalImagePath() const { return m_originalImagePath; }
    bool hasBothFiles() const { return !m_thumbImage.isEmpty() && !m_originalImagePath.empty(); }
    // Waiting for its small picture (the tile shows a spinner meanwhile).
    bool isLoadingPicture() const { return m_thumbImage.isEmpty(); }
    KPPhotoViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(KPPhotoViewDelegate* delegate) { m_delegate = delegate; }

    bool selected() const override { return m_selected; }
    void setSelected(bool selected);
    // The scheduling priority of its downloads; the full-size file follows its small picture.
    void setPriority(float priority);

    void setPictureFromPath(const std::string& path);
    // A download ended: url and the file it went to.
    void finishDownloading(const std::string& url, const std::string& filePath);

    void touchesBegan() override;
    void touchesEnded() override;
    void touchesCancelled() override;

    KPPhotoTileView* view() const { return m_view; }
    void setView(KPPhotoTileView* view) { m_view = view; }

    // The thumbnail's side in pixels: 150 on a screen of scale above 1, else 75.
    static int thumbnailSide(double scale) { return scale > 1 ? 150 : 75; }
    static constexpr double longPressDelay = 1.0;

private:
    void requestDownloads();
    void reloadPicture();
    void thumbnailMade(Image thumbnail);
    void checkBothFiles();
    void longPressed();

    KPPhotoInfo m_photoInfo;
    Services m_services;
    KPPhotoViewDelegate* m_delegate = nullptr;
    KPPhotoTileView* m_view = nullptr;
    bool m_selected = false;
    bool m_reported = false;
    bool m_decoding = false;
    bool m_reloaded = false;
    Image m_thumbImage;
    std::string m_originalImagePath;
    // The live downloads, so that priorities reach them without a search by address.
    std::weak_ptr<KPDownloadObject> m_pictureDownload;
    std::weak_ptr<KPDownloadObject> m_sourceDownload;
    Timer m_long_press_timer;
};

} // namespace orbisend
