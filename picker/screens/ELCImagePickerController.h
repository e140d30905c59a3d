#pragma once

#include <memory>

#include "common/ELCImagePickerControllerDelegate.h"
#include "uikit/NavigationController.h"

namespace orbisend {

class ELCImagePickerControllerDelegate;
class LWLoadingView;

// The media picker: a navigation controller presented over the main screen for the whole run,
// holding the transfer overlay once it is handed over (its owner keeps it; the picker lets it go
// when it goes) and turning it with the screen. Its screens hand picked records to the delegate.
class ELCImagePickerController : public ui::NavigationController {
public:
    explicit ELCImagePickerController(std::shared_ptr<ui::ViewController> root = nullptr);
    ~ELCImagePickerController() override;

    ELCImagePickerControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ELCImagePickerControllerDelegate* delegate) { m_delegate = delegate; }

    // The overlay while it exists.
    LWLoadingView* loadingView() const;
    void setLoadingView(LWLoadingView* loadingView);

    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didReceiveMemoryWarning() override;

    // What the picker's screens call; each hands its records to the delegate, when there is one.
    void selectedAsset(const LibraryAssetRecord& asset)
    {
        forward([&](auto& d) { d.didFinishPickingMediaWithInfo(this, asset); });
    }
    void selectedAssets(const std::vector<LibraryAssetRecord>& assets)
    {
        forward([&](auto& d) { d.didFinishPickingMediaWithInfo(this, assets); });
    }
    void selectedImageWithInfo(const SocialPhotoRecord& info)
    {
        forward([&](auto& d) { d.didFinishPickingSocialMediaWithInfo(this, info); });
    }
    void selectedImagesWithInfo(const std::vector<SocialPhotoRecord>& info)
    {
        forward([&](auto& d) { d.didFinishPickingSocialMediaWithInfo(this, info); });
    }
    void selectedContact(const ContactRecord& contact)
    {
        forward([&](auto& d) { d.didFinishPickingContactWithInfo(this, contact); });
    }
    void selectedContacts(const std::vector<ContactRecord>& contacts)
    {
        forward([&](auto& d) { d.didFinishPickingContactWithInfo(this, contacts); });
    }
    void capturedMediaWithInfo(const CaptureRecord& info)
    {
        forward([&](auto& d) { d.didFinishCaptureMediaWithInfo(this, info); });
    }
    void cancelImagePicker()
    {
        forward([&](auto& d) { d.elcImagePickerControllerDidCancel(this); });
    }

private:
    template <typename Call> void forward(Call call)
    {
        if (m_delegate != nullptr)
            call(*m_delegate);
    }

    ELCImagePickerControllerDelegate* m_delegate = nullptr;
    LWLoadingView* m_loadingView = nullptr;
    std::weak_ptr<int> m_loadingViewAlive;
};

} // namespace orbisend
