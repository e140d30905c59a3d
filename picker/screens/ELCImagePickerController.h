#pragma once

#include <functional>
#include <memory>

#include "common/ELCImagePickerControllerDelegate.h"
#include "uikit/NavigationController.h"

namespace orbisend {

class ELCImagePickerControllerDelegate;

// The media picker: a navigation controller presented over the main screen for the whole run,
// holding the transfer overlay once it is handed over (its owner keeps it; the picker lets it go
// when it goes) and turning it with the screen. Its screens hand picked records to its delegate.
class ELCImagePickerController : public ui::NavigationController {
public:
    explicit ELCImagePickerController(std::shared_ptr<ui::ViewController> root = nullptr);
    ~ELCImagePickerController() override;

    ELCImagePickerControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(ELCImagePickerControllerDelegate* delegate) { m_delegate = delegate; }

    // The overlay while it exists, and how it turns with the screen.
    ui::View* loadingView() const;
    void setLoadingView(ui::View* loadingView, std::function<void(ui::InterfaceOrientation)> fixForOrientation);

    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didReceiveMemoryWarning() override;

private:
    ELCImagePickerControllerDelegate* m_delegate = nullptr;
    ui::View* m_loadingView = nullptr;
    std::function<void(ui::InterfaceOrientation)> m_fixForOrientation;
    std::weak_ptr<int> m_loadingViewAlive;
};

} // namespace orbisend
