#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/PickedItemRecords.h"
#include "common/screens/PhotoGridHost.h"
#include "common/screens/SelectionToolbar.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "platform/peer/PeerSession.h"
#include "social/FBGraphObjects.h"
#include "social/screens/KPPhotoView.h"
#include "uikit/Label.h"
#include "uikit/MNMBottomPullToRefreshManager.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class FBRequestConnection;
class KPAlbum;
class WorkQueue;

namespace ui {
class MBProgressHUD;
}

// The social photo grid: one album's photos as square tiles, 25 at a time (pull past the end
// for more), four to a row on a phone and nine on a tablet. Each tile fetches its small picture
// and its full-size photo through the download manager, the rows on screen first. "Send" hands
// the selected photos to the source list once their full-size files are all on disk, waiting
// with "Downloading photos..." (which "Cancel" ends) while some are still on the way. Without
// the network the grid shows what the cache holds of the album. Main thread only, apart from
// the pages' work on the shared serial queue.
class KPPhotosController final : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::MNMBottomPullToRefreshManagerClient,
                                 public KPPhotoViewDelegate {
public:
    static constexpr int pageSize = 25;
    static constexpr double rowHeight = 79;

    // initWithAlbum:
    KPPhotosController(const KPAlbum& album, PhotoGridHost& parent);
    ~KPPhotosController() override;

    // The serial queue every grid processes its pages on; made by the first grid.
    static std::shared_ptr<WorkQueue> sharedWorkQueue();
    // The size of the page after `loaded` photos of an album of `count`.
    static int pageSizeFor(std::int64_t count, std::int64_t loaded);

    PhotoGridHost& parent() const { return m_parent; }
    const std::vector<std::shared_ptr<KPPhotoView>>& photos() const { return m_photos; }
    std::int64_t photosLoaded() const { return m_photosLoaded; }
    bool waiting() const { return m_waiting; }
    bool connected() const { return m_connected; }
    ui::TableView* tableView() const { return m_tableView; }
    ui::Label* selectedLabel() const { return m_selection.label(); }
    ui::MNMBottomPullToRefreshManager* pullToRefreshManager() const { return m_pullToRefreshManager_.get(); }
    ui::MBProgressHUD* loadingAlert() const { return m_loadingAlert; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void sendRequest();
    void preparePhotosFromArray(std::vector<FBGraphPhoto> photos);
    void preparePhotosOfflineFromAlbum(const std::string& albumName);
    std::vector<KPPhotoView*> photosForIndexPath(ui::IndexPath indexPath) const;
    std::optional<SocialPhotoRecord> infoForPhotoView(const KPPhotoView& photoView) const;
    void doneAction();
    void selectAll();
    void deselectAll();
    void selectNot();
    int totalSelectedPhotos() const;
    void changeDownloadPhotosPriorityVisibleForIndexPaths();
    void resumeDownloadOnlyForSelectedPhotos();
    void setPriority(float priority, KPPhotoView& forPhotoView);
    void loading(bool on);
    // Ends the wait that "Send" started; nothing is sent.
    void cancelLoading();
    void bluetoothDidChanged(PeerState state);
    // Waits for the pages and pictures being worked on (tests); results arrive on the main loop.
    void waitForWork();

    void finishLoadPhotos(KPPhotoView& photoView) override;
    void previewMe(KPPhotoView& photoView) override;
    void bottomPullToRefreshTriggered(ui::MNMBottomPullToRefreshManager& manager) override;

    // 9 on a tablet, 4 otherwise.
    static int tilesPerRow();
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return rowHeight; }

private:
    KPPhotoView::Services tileServices();
    void pageShown();
    void rowsMoved();
    void reschedule();
    void downloadFinished(const std::string& url, const std::string& filePath);

    PhotoGridHost& m_parent;
    std::string m_albumName;
    std::int64_t m_albumCount = 0;
    std::optional<FBGraphAlbum> m_userInfo;
    std::vector<std::shared_ptr<KPPhotoView>> m_photos;
    std::int64_t m_photosLoaded = 0;
    bool m_connected = false;
    bool m_waiting = false;
    std::unique_ptr<ui::MNMBottomPullToRefreshManager> m_pullToRefreshManager_;
    ui::MBProgressHUD* m_loadingAlert = nullptr;
    ui::TableView* m_tableView = nullptr;
    SelectionToolbar m_selection;
    std::shared_ptr<FBRequestConnection> m_request;
    // Tiles waiting for a download, by its address.
    std::unordered_map<std::string, std::vector<std::weak_ptr<KPPhotoView>>> m_waitingTiles;
    std::set<int> m_visibleRows;
    Timer m_priorityTimer;
    std::vector<ScopedObserver> m_observers;
    std::shared_ptr<WorkQueue> m_queue;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
