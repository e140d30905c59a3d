#include "app/screens/WindowPlacement.h"

#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "uikit/Window.h"

namespace orbisend {

WindowPlacement::WindowPlacement(std::filesystem::path file)
    : m_file(std::move(file))
{ }

bool WindowPlacement::restore(ui::Window& window, bool keepSize) const
{
    std::error_code error;
    if (std::filesystem::exists(m_file, error)) {
        const Result<Value> stored = PropertyList::read(m_file);
        if (stored && stored->asDictionary() != nullptr) {
            const Value& place = *stored;
            ui::Rect frame {
                place["x"].toDouble(), place["y"].toDouble(), place["width"].toDouble(), place["height"].toDouble()};
            // A window turned since it was left keeps its own size: the old one has the
            // other shape.
            const ui::Rect current = window.desktopFrame();
            if (place["landscape"].toBool() != ui::isLandscape(window.orientation()))
                keepSize = true;
            if (keepSize) {
                frame.width = current.width;
                frame.height = current.height;
            }
            if (window.setDesktopFrame(frame))
                return true;
        } else if (!stored) {
            Log::write("window place not read: %s", stored.error().c_str());
        }
    }
    window.centerOnDesktop();
    return false;
}

void WindowPlacement::save(const ui::Window& window) const
{
    const ui::Rect frame = window.desktopFrame();
    Value::Dictionary place;
    place["x"] = Value(frame.x);
    place["y"] = Value(frame.y);
    place["width"] = Value(frame.width);
    place["height"] = Value(frame.height);
    place["landscape"] = Value(ui::isLandscape(window.orientation()));
    if (const Status written = PropertyList::write(m_file, Value(std::move(place))); !written)
        Log::write("window place not saved: %s", written.error().c_str());
}

} // namespace orbisend
