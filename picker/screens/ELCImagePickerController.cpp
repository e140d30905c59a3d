#include "picker/screens/ELCImagePickerController.h"

#include "transfer/screens/LWLoadingView.h"

namespace orbisend {

ELCImagePickerController::ELCImagePickerController(std::shared_ptr<ui::ViewController> root)
    : NavigationController(std::move(root))
{ }

void ELCImagePickerController::willAnimateRotationToInterfaceOrientation(
    ui::InterfaceOrientation orientation, double duration)
{
    NavigationController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (m_loadingView != nullptr) {
        m_loadingView->fixForOrientation(orientation);
        // The overlay stays on top of whatever screen the picker shows.
        if (ui::View* parent = m_loadingView->superview())
            parent->bringSubviewToFront(m_loadingView);
    }
}

} // namespace orbisend
