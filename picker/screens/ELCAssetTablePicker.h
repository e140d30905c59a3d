#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/screens/SelectionToolbar.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WorkQueue.h"
#include "picker/screens/ELCAsset.h"
#include "picker/screens/ThumbnailLoader.h"
#include "platform/peer/PeerSession.h"
#include "platform/photos/PhotoLibrary.h"
#include "uikit/Label.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class ELCAlbumPickerController;

// The asset grid: the photos and videos of one library group as square tiles, four to a row on
// a phone and nine on a tablet, any number selected, sent with "Send". The tiles are made in
// one pass off the main thread and handed over in batches (the first rows show once 61 exist);
// the table shows them through reused rows and the thumbnails come from a bounded cache.
class ELCAssetTablePicker final : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ELCAssetDelegate {
public:
    ELCAssetTablePicker(ELCAlbumPickerController& parent, std::shared_ptr<AssetsGroup> assetGroup);
    ~ELCAssetTablePicker() override;

    ELCAlbumPickerController& parent() const { return m_parent; }
    const std::vector<std::shared_ptr<ELCAsset>>& elcAssets() const { return m_elcAssets; }
    bool connected() const { return m_connected; }
    bool isEnumerating() const { return m_enumerating; }
    ui::TableView* tableView() const { return m_tableView; }
    ui::Label* selectedLabel() const { return m_selection.label(); }
    ThumbnailLoader& thumbnails() { return *m_thumbnails; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void preparePhotos();
    // The library changed: assetGroup is the group read anew. Its tiles replace the grid's in
    // place, once all are made, and the items that are still there stay selected.
    void refresh(std::shared_ptr<AssetsGroup> assetGroup);
    const std::shared_ptr<AssetsGroup>& assetGroup() const { return m_assetGroup; }
    // Waits for the tiles being made and the preview being decoded (tests); their results
    // arrive on the main loop.
    void waitForWork() { m_work->waitUntilIdle(); }
    std::vector<ELCAsset*> assetsForIndexPath(ui::IndexPath indexPath) const;
    int totalSelectedAssets() const;
    void selectNot();
    void selectAll();
    void deselectAll();
    void doneAction();
    void previewMe(ELCAsset& tile) override;
    void bluetoothDidChanged(PeerState state);

    // 9 on a tablet, 4 otherwise.
    static int tilesPerRow();

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return rowHeight; }

    static constexpr double rowHeight = 79;
    // Tiles made before the first rows are shown.
    static constexpr std::size_t firstScreenTiles = 61;

private:
    void tilesMade(std::vector<std::shared_ptr<ELCAsset>> tiles, bool last);

    ELCAlbumPickerController& m_parent;
    std::shared_ptr<AssetsGroup> m_assetGroup;
    PickerServices m_services;
    std::vector<std::shared_ptr<ELCAsset>> m_elcAssets;
    std::unique_ptr<ThumbnailLoader> m_thumbnails;
    ui::TableView* m_tableView = nullptr;
    SelectionToolbar m_selection;
    bool m_connected = false;
    bool m_enumerating = false;
    bool m_firstReloadDone = false;
    // While a refresh reads the group: the URLs selected when it began.
    std::optional<std::set<std::string>> m_keptSelection;
    // A change came while a read ran: the group is read again after it.
    bool m_refreshAgain = false;
    std::vector<ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last, so its thread is joined before what its blocks use goes.
    std::unique_ptr<WorkQueue> m_work;
};

} // namespace orbisend
