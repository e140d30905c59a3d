/*
 * Shared pieces of the list screens' look and navigation: the table backdrop, the section header
 * view and a right swipe that goes back one screen.
 */
#include "common/screens/ScreenBackdrop.h"

#include <memory>

#include "uikit/Font.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"

namespace orbisend {

void setBackdrop(ui::TableView& table)
{
    // The picture takes the table's bounds as they are at the time of the call.
    auto* background = new ui::ImageView(table.bounds());
    background->setImage(ui::Image::named("bkg_1.jpg"));
    table.setBackgroundView(background);
    table.setBackgroundColor(ui::Color::clearColor());
    table.setSeparatorColor(ui::Color::clearColor());
}

ui::View* makeSectionHeader(double width, bool isPad, const std::string& text)
{
    // Tablet headers are 59 points tall with 27-point type, others 31 with 17. The picture and
    // label fill the header and stretch with its width.
    auto* header = new ui::View({0, 0, width, isPad ? 59.0 : 31.0});
    header->setAutoresizingMask(ui::FlexibleWidth);
    auto* picture = new ui::ImageView(header->bounds());
    picture->setImage(ui::Image::named("header_table"));
    picture->setAutoresizingMask(ui::FlexibleWidth);
    header->addSubview(picture);
    auto* label = new ui::Label(header->bounds());
    label->setBackgroundColor(ui::Color::clearColor());
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::boldSystemFontOfSize(isPad ? 27 : 17));
    label->setText(text);
    label->setAutoresizingMask(ui::FlexibleWidth);
    header->addSubview(label);
    return header;
}

void addSwipeBack(ui::ViewController& screen, ui::View& view)
{
    auto swipe = std::make_unique<ui::SwipeGestureRecognizer>([&screen](ui::GestureRecognizer&) {
        // The navigation controller is looked up when the swipe happens, so a screen outside one
        // ignores the swipe.
        if (ui::NavigationController* navigation = screen.navigationController())
            navigation->popViewController(true);
    });
    swipe->setDirection(ui::SwipeRight);
    view.addGestureRecognizer(std::move(swipe));
}

} // namespace orbisend
