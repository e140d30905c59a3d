#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "foundation/NotificationCenter.h"
#include "picker/screens/PickerServices.h"
#include "platform/media/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "uikit/ImageView.h"
#include "uikit/ScrollView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class ELCAlbumPickerController;

namespace ui {
class ActionSheet;
}

// One photo full screen inside the picker: zoomed with the wheel, a pinch or a double tap up
// to the stored maximum, sent to the peer alone, or shared by mail, on Twitter's web page or
// the social network. Opened by a long press on a photo tile.
class KPPreviewController final : public ui::ViewController {
public:
    KPPreviewController(Image image, Image thumb, PickerServices services = {});
    ~KPPreviewController() override;

    // The source list when opened from the asset grid; none from elsewhere ("Send" then does
    // nothing).
    void setParent(ELCAlbumPickerController* parent) { m_parent = parent; }
    ELCAlbumPickerController* parent() const { return m_parent; }
    void setAsset(std::shared_ptr<Asset> asset) { m_asset = std::move(asset); }
    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    const Image& image() const { return m_image; }
    ui::ScrollView* scrollView() const { return m_scrollView; }
    ui::ImageView* imageView() const { return m_imageView; }
    ui::ActionSheet* shareSheet() const { return m_sheet; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void zoomWithTap(ui::Point tapped);
    void changedZoom();
    void share();
    void actionSheetClickedButtonAtIndex(int index);

private:
    void shareOnTwitter();
    void sendByMail();
    // The shown picture as a PNG in the Library folder, for the mail program to attach.
    std::optional<std::filesystem::path> writeAttachment();
    void fitPicture();

    Image m_image;
    Image m_thumb_image;
    PickerServices m_services;
    ELCAlbumPickerController* m_parent = nullptr;
    std::shared_ptr<Asset> m_asset;
    ui::ScrollView* m_scrollView = nullptr;
    ui::ImageView* m_imageView = nullptr;
    ui::ActionSheet* m_sheet = nullptr;
    ScopedObserver m_settingsObserver;
    // Expires with the screen: alerts outlive it in the display queue.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace orbisend
