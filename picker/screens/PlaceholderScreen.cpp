/*
 * Builds a plain screen: a full-size background image with a centred, wrapping text label over it,
 * and a rightward swipe that pops the screen off the navigation stack.
 */
#include "picker/screens/PlaceholderScreen.h"

#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"

namespace orbisend {

PlaceholderScreen::PlaceholderScreen(std::string title, std::string text)
    : m_text(std::move(text))
{
    setTitle(title);
}

void PlaceholderScreen::viewDidLoad()
{
    ViewController::viewDidLoad();
    ui::View* root = view();
    const ui::Rect bounds = root->bounds();
    auto* background = new ui::ImageView(bounds);
    background->setImage(ui::Image::named("bkg_1.jpg"));
    background->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(background);
    // Inset 20 points on each side, so 320 by 480 bounds give a 280 by 440 label; zero lines lets
    // the text wrap as far as it needs.
    auto* label = new ui::Label({20, 20, bounds.width - 40, bounds.height - 40});
    label->setText(m_text);
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::rgb255(46, 203, 243));
    label->setFont(ui::Font::systemFontOfSize(17));
    label->setAutoresizingMask(ui::FlexibleSize);
    root->addSubview(label);
    // As on the picker's other screens, a swipe to the right goes back.
    auto swipe = std::make_unique<ui::SwipeGestureRecognizer>([this](ui::GestureRecognizer&) {
        // A screen that is not in a navigation stack ignores the swipe.
        if (ui::NavigationController* navigation = navigationController())
            navigation->popViewController(true);
    });
    swipe->setDirection(ui::SwipeRight);
    // The view takes ownership of the recognizer.
    root->addGestureRecognizer(std::move(swipe));
}

} // namespace orbisend
