#include "picker/screens/ELCImagePickerController.h"

#include "foundation/Log.h"
#include "transfer/screens/LWLoadingView.h"

namespace orbisend {

ELCImagePickerController::ELCImagePickerController(std::shared_ptr<ui::ViewController> root)
    : NavigationController(std::move(root))
{ }

// The overlay's owner marked it as owned elsewhere: the picker's view lets go of it as it goes.
ELCImagePickerController::~ELCImagePickerController() { m_loadingView = nullptr; }

LWLoadingView* ELCImagePickerController::loadingView() const
{
    return m_loadingViewAlive.expired() ? nullptr : m_loadingView;
}

void ELCImagePickerController::setLoadingView(LWLoadingView* loadingView)
{
    m_loadingView = loadingView;
    m_loadingViewAlive = loadingView != nullptr ? loadingView->lifetime() : std::weak_ptr<int>();
}

void ELCImagePickerController::didReceiveMemoryWarning()
{
    NavigationController::didReceiveMemoryWarning();
    Log::write("ELC Image Picker received memory warning.");
}

void ELCImagePickerController::willAnimateRotationToInterfaceOrientation(
    ui::InterfaceOrientation orientation, double duration)
{
    NavigationController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (LWLoadingView* overlay = loadingView()) {
        overlay->fixForOrientation(orientation);
        // The overlay stays on top of whatever screen the picker shows.
        if (ui::View* parent = overlay->superview())
            parent->bringSubviewToFront(overlay);
    }
}

} // namespace orbisend
