/*
 * Answers device-kind questions from an idiom chosen with setIdiom, kept under a mutex, or else
 * from the main window's idiom. With neither, isPad and isiPhone5 are false and sizeForDevice is a
 * zero size.
 */
#include "app/screens/UsefulFunctions.h"

#include <mutex>

namespace orbisend {

namespace {

std::mutex mutex;
std::optional<ui::Idiom> chosen;

std::optional<ui::Idiom> currentIdiom()
{
    {
        const std::lock_guard lock(mutex);
        if (chosen)
            return chosen;
    }
    // The lock covers only the chosen idiom, so the window is asked without holding it.
    if (const ui::Window* window = ui::Window::mainWindow())
        return window->idiom();
    return std::nullopt;
}

} // namespace

void UsefulFunctions::setIdiom(std::optional<ui::Idiom> idiom)
{
    const std::lock_guard lock(mutex);
    chosen = idiom;
}

bool UsefulFunctions::isPad() { return currentIdiom() == ui::Idiom::Tablet; }

bool UsefulFunctions::isiPhone5()
{
    const std::optional<ui::Idiom> idiom = currentIdiom();
    return idiom && ui::screenSizeForIdiom(*idiom).height == 568;
}

ui::Size UsefulFunctions::sizeForDevice()
{
    const std::optional<ui::Idiom> idiom = currentIdiom();
    return idiom ? ui::screenSizeForIdiom(*idiom) : ui::Size {};
}

} // namespace orbisend
