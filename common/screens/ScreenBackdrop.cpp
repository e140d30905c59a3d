#include "common/screens/ScreenBackdrop.h"

#include <memory>

#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/NavigationController.h"

namespace orbisend {

void setBackdrop(ui::TableView& table)
{
    auto* background = new ui::ImageView(table.bounds());
    background->setImage(ui::Image::named("bkg_1.jpg"));
    table.setBackgroundView(background);
    table.setBackgroundColor(ui::Color::clearColor());
    table.setSeparatorColor(ui::Color::clearColor());
}

void addSwipeBack(ui::ViewController& screen, ui::View& view)
{
    auto swipe = std::make_unique<ui::SwipeGestureRecognizer>([&screen](ui::GestureRecognizer&) {
        if (ui::NavigationController* navigation = screen.navigationController())
            navigation->popViewController(true);
    });
    swipe->setDirection(ui::SwipeRight);
    view.addGestureRecognizer(std::move(swipe));
}

} // namespace orbisend
