#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/ELCImagePickerControllerDelegate.h"
#include "common/PickedItemRecords.h"
#include "common/screens/PhotoGridHost.h"
#include "common/screens/SMContactsSelectorDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/WorkQueue.h"
#include "picker/screens/PickerServices.h"
#include "platform/peer/PeerSession.h"
#include "platform/photos/PhotoLibrary.h"
#include "social/FBSession.h"
#include "uikit/ImagePickerController.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class ELCImagePickerController;
class FBRequestConnection;

// The source list, the picker's first screen: where the items to send come from. Photo albums
// (the camera first, every library group, the imported files last), the address book and the
// social network, each row pushing its selection screen. It shows the connection button and
// the notices of the whole picker, and hands what every picker screen picked on to the picker.
// Library groups are read off the main thread. Main thread only otherwise.
class ELCAlbumPickerController final : public ui::ViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate,
                                       public ui::ImagePickerControllerDelegate,
                                       public SMContactsSelectorDelegate,
                                       public SMContactsSelectorParent,
                                       public PhotoGridHost {
public:
    // A library group as its row shows it, read off the main thread.
    struct GroupRow {
        std::shared_ptr<AssetsGroup> group;
        std::string name;
        std::size_t assets = 0;
        std::size_t photos = 0;
        std::size_t videos = 0;
        // Read once the row is first shown.
        ui::Image poster;
        bool posterRequested = false;
    };
    // Rows of the albums section: "Camera", the groups, then the imported files.
    using AlbumRow = std::variant<std::string, GroupRow, PreparedFiles>;
    // What the social row shows.
    struct SocialInfo {
        std::string UserName;
        std::string Albums;
        ui::Image Picture;
    };

    explicit ELCAlbumPickerController(PickerServices services = {});
    ~ELCAlbumPickerController() override;

    ELCImagePickerController* parent() const { return m_parent; }
    void setParent(ELCImagePickerController* parent) { m_parent = parent; }
    PeerState bluetoothState() const override { return m_bluetoothState; }
    bool connected() const { return m_connected; }
    bool readyForReload() const { return m_readyForReload; }
    const std::vector<AlbumRow>& assetGroups() const { return m_assetGroups; }
    ui::TableView* tableView() const { return m_tableView; }
    const PickerServices& services() const { return m_services; }

    // What the social photo grids ask of their host.
    NotificationCenter& notificationCenter() const override { return *m_services.center; }
    std::function<void(Sound)> soundPlayer() const override { return m_services.playSound; }
    std::shared_ptr<ui::ViewController> makePreview(Image image, Image thumbnail) override;

    void viewDidLoad() override;
    // Waits for the library reads under way (tests); their results arrive on the main loop.
    void waitForReads() { m_reads->waitUntilIdle(); }

    void reloadAlbums();
    void reloadTableView();
    void changedStatus();
    // Completion of a login started from the social row.
    void sessionStateChanged(FBSession& session, FBSessionState state, const FBError* error);
    // Whether the one-time promotional post is under way somewhere in the process.
    static bool isPromotionalPostInFlight();
    void showMessage(const Value& message);
    void bluetoothDidChanged(PeerState state);
    void changedImagesPath();
    void gotoInfo();
    void cancelImagePicker() override;

    // What the picker screens hand over, to the picker's delegate.
    void selectedAsset(const LibraryAssetRecord& asset);
    void selectedAssets(const std::vector<LibraryAssetRecord>& assets);
    void selectedImageWithInfo(const SocialPhotoRecord& info);
    void selectedImagesWithInfo(const std::vector<SocialPhotoRecord>& info) override;
    void didSelectContact(const ContactRecord& contact);
    void didSelectContacts(const std::vector<ContactRecord>& contacts);
    void contactsSelector(SMContactsSelector&, const ContactRecord& contact) override { didSelectContact(contact); }
    void contactsSelector(SMContactsSelector&, const std::vector<ContactRecord>& contacts) override
    {
        didSelectContacts(contacts);
    }

    // The camera sheet.
    void didFinishPickingMediaWithInfo(ui::ImagePickerController& picker, const ui::ImagePickerMedia& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    // The square thumbnail of a capture: 150 pixels on a screen of scale 2, else 75.
    static Image createThumbnailFromImage(const Image& image, double screenScale);

    // The table.
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    double heightForHeaderInSection(ui::TableView&, int) override;
    ui::View* viewForHeaderInSection(ui::TableView& tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    static constexpr const char* AlbumsKey = "AlbumsKey";
    static constexpr const char* AdressBookKey = "AdressBookKey";
    static constexpr const char* SocialSitesKey = "SocialSitesKey";

private:
    // The contacts selector, with the source list as its delegate and parent.
    std::shared_ptr<ui::ViewController> makeContactsSelector();
    // The information screen.
    std::shared_ptr<ui::ViewController> makeInformationScreen();
    void openCamera();
    void reloadSocialRow();
    // The address book's count follows what arrives.
    void contactsChanged();
    // Open grids follow a change of the library in place; one whose album went is left.
    void refreshOpenGrids();
    void loginToSocialNetwork();
    void publishPromotionalPost(const FBSession& session);
    void albumsRead(std::uint64_t generation, std::vector<GroupRow> groups, std::optional<std::string> failure);
    void loadPoster(GroupRow& row);
    void posterRead(const std::shared_ptr<AssetsGroup>& group, ui::Image poster);
    void deliverCapture(CaptureRecord record);
    ELCImagePickerControllerDelegate* pickDelegate() const;

    PickerServices m_services;
    ELCImagePickerController* m_parent = nullptr;
    ui::TableView* m_tableView = nullptr;
    std::vector<AlbumRow> m_assetGroups;
    // The keys of the built sections; empty before the first build.
    std::map<std::string, int> m_sections;
    SocialInfo m_fbInfo;
    std::size_t m_numberOfContacts = 0;
    PeerState m_bluetoothState = PeerState::Disconnected;
    bool m_connected = false;
    bool m_readyForReload = false;
    std::uint64_t m_generation = 0;
    std::unique_ptr<WorkQueue> m_reads;
    std::vector<ScopedObserver> m_observers;
    Timer m_alertTimer;
    std::shared_ptr<FBRequestConnection> m_meRequest;
    std::shared_ptr<FBRequestConnection> m_albumsRequest;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
