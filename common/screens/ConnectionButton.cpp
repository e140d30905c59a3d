/*
 * Replaces a screen's right bar items for the link state: a titled connect or disconnect button
 * whose tap runs the given action, then a small mark image.
 */
#include "common/screens/ConnectionButton.h"

#include "foundation/Localization.h"
#include "platform/peer/PeerSession.h"
#include "uikit/ImageView.h"

namespace orbisend {

bool showConnectionButton(ui::NavigationItem& item, PeerState bluetoothState, std::function<void()> action)
{
    const bool connected = bluetoothState == PeerState::Connected;
    auto button = ui::BarButtonItem::withTitle(localized(connected ? "Disconnect" : "Connect"),
        connected ? ui::BarButtonItemStyle::Bordered : ui::BarButtonItemStyle::Done,
        [action = std::move(action)](ui::BarButtonItem&) {
            // An empty action makes the tap do nothing, since calling an empty std::function would
            // throw.
            if (action)
                action();
        });
    if (connected)
        button->setTintColor(ui::Color::redColor());
    auto* mark = new ui::ImageView(ui::Rect {0, 0, 18, 23});
    mark->setImage(ui::Image::named(connected ? "bt_on.png" : "bt_off.png"));
    mark->setContentMode(ui::ContentMode::ScaleAspectFit);
    item.setRightBarButtonItems({button, ui::BarButtonItem::withCustomView(mark)}, true);
    return connected;
}

} // namespace orbisend
