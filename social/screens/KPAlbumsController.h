#pragma once

#include <memory>
#include <set>
#include <vector>

#include "common/screens/PhotoGridHost.h"
#include "foundation/NotificationCenter.h"
#include "social/FBSession.h"
#include "social/screens/KPAlbum.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class FBRequestConnection;

// The social albums screen: the user's albums with their covers, names and photo counts, a
// Login/Logout button that follows the session, and the albums the download cache still holds
// when the list cannot be fetched. A row opens the album's photo grid. Covers download one at a
// time, the rows on screen first; leaving the screen pauses them. Main thread only.
class KPAlbumsController final : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    explicit KPAlbumsController(PhotoGridHost& parent);
    ~KPAlbumsController() override;

    PhotoGridHost& parent() const { return m_parent; }
    const std::vector<std::unique_ptr<KPAlbum>>& albums() const { return m_albums; }
    ui::TableView* tableView() const { return m_tableView; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void reloadAlbums();
    void reloadOfflineAlbums();
    void login();
    void changedStatus();
    void sessionStateChanged(FBSession& session, FBSessionState state, const FBError* error);
    void setPriority(float priority, const KPAlbum& forAlbum);
    void resumeAlbumIconsDownload();
    // An album's cover arrived: its row shows it.
    void albumChanged(const KPAlbum& album);

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    void showLoginButton(bool open);
    void reauthorize();
    void rowsMoved();
    FBSession::CompletionHandler openHandler();

    PhotoGridHost& m_parent;
    std::vector<std::unique_ptr<KPAlbum>> m_albums;
    ui::TableView* m_tableView = nullptr;
    std::shared_ptr<FBRequestConnection> m_request;
    std::set<int> m_visibleRows;
    std::vector<ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
