#pragma once

#include <memory>

#include "uikit/NavigationController.h"

namespace orbisend {

class ELCImagePickerControllerDelegate;
class LWLoadingView;

// The media picker: a navigation controller presented over the main screen for the whole run,
// holding the transfer overlay once it is handed over and turning it with the screen. Its
// screens hand picked records to the delegate.
class ELCImagePickerController : public ui::NavigationController {
public:
    explicit ELCImagePickerController(std::shared_ptr<ui::ViewController> root = nullptr);

    ELCImagePickerControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ELCImagePickerControllerDelegate* delegate) { m_delegate = delegate; }

    LWLoadingView* loadingView() const { return m_loadingView; }
    void setLoadingView(LWLoadingView* loadingView) { m_loadingView = loadingView; }

    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

private:
    ELCImagePickerControllerDelegate* m_delegate = nullptr;
    LWLoadingView* m_loadingView = nullptr;
};

} // namespace orbisend
