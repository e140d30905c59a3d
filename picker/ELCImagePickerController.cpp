/*
 * Navigation controller that, when the screen turns, reorients the transfer overlay it was handed
 * and keeps it above whatever screen is showing.
 */
#include "picker/ELCImagePickerController.h"

#include "transfer/LWLoadingView.h"

namespace orbisend {

ELCImagePickerController::ELCImagePickerController(std::shared_ptr<ui::ViewController> root)
    : NavigationController(std::move(root))
{ }

void ELCImagePickerController::willAnimateRotationToInterfaceOrientation(
    ui::InterfaceOrientation orientation, double duration)
{
    // The base class turns its screens first; the overlay is adjusted after, and only once it has
    // been handed over.
    NavigationController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (m_loadingView != nullptr) {
        m_loadingView->fixForOrientation(static_cast<int>(orientation));
        // The overlay stays on top of whatever screen the picker shows.
        if (ui::View* parent = m_loadingView->superview())
            parent->bringSubviewToFront(m_loadingView);
    }
}

} // namespace orbisend
