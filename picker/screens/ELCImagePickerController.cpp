#include "picker/screens/ELCImagePickerController.h"

#include "foundation/Log.h"

namespace orbisend {

ELCImagePickerController::ELCImagePickerController(std::shared_ptr<ui::ViewController> root)
    : NavigationController(std::move(root))
{ }

// The overlay's owner marked it as owned elsewhere: the picker's view lets go of it as it goes.
ELCImagePickerController::~ELCImagePickerController() { m_loadingView = nullptr; }

ui::View* ELCImagePickerController::loadingView() const
{
    return m_loadingViewAlive.expired() ? nullptr : m_loadingView;
}

void ELCImagePickerController::setLoadingView(
    ui::View* loadingView, std::function<void(ui::InterfaceOrientation)> fixForOrientation)
{
    m_loadingView = loadingView;
    m_loadingViewAlive = loadingView != nullptr ? loadingView->lifetime() : std::weak_ptr<int>();
    m_fixForOrientation = std::move(fixForOrientation);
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
    if (ui::View* overlay = loadingView()) {
        if (m_fixForOrientation)
            m_fixForOrientation(orientation);
        // The overlay stays on top of whatever screen the picker shows.
        if (ui::View* parent = overlay->superview())
            parent->bringSubviewToFront(overlay);
    }
}

} // namespace orbisend
