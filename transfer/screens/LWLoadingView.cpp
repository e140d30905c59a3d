/*
 * Builds and drives the transfer overlay: a full-screen background, a framed panel holding a
 * progress bar, a status label, this device's and the peer's pictures and names, a looping loader
 * and a thumbnail, and a cancel button placed outside the panel. The constructor lays out the
 * panel from per-idiom metrics and mirrors it for right-to-left layouts, while fixForOrientation
 * places the background, panel and button for each orientation. startAnimation and stopAnimation
 * share the saved screen brightness through the user defaults under BrightnessKey, so a stop
 * restores what the matching start saved. changeProgressBar turns a progress value into label
 * text, and resizeLabelFor sizes the label from a height cache.
 */
#include "transfer/screens/LWLoadingView.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/ApplicationNotifications.h"
#include "common/FormattedFileSize.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "platform/device/DeviceName.h"
#include "settings/SettingsKeys.h"
#include "uikit/Window.h"
#include "uikit/YLProgressBar.h"

namespace orbisend {

namespace {

// Frames of the panel's subviews in panel coordinates, the sizes of the panel and the cancel
// button, and the corner radius and font sizes, in the order the tables below list them.
struct PanelLayout {
    ui::Rect progressBar, label, deviceImage, deviceName, peerImage, peerName, loader, thumbnail;
    ui::Size panel, cancelButton;
    double labelCornerRadius, labelFontSize, nameFontSize, cancelFontSize;
};

const PanelLayout phoneLayout {{2, 58, 249, 9}, {97, 89, 148, 21}, {40, 6, 21, 24}, {9, 26, 82, 21}, {191, 6, 21, 24},
    {160, 26, 82, 21}, {78, 6, 100, 30}, {12, 89, 75, 75}, {254, 177}, {157, 46}, 5, 14, 11, 20};
const PanelLayout tabletLayout {{8, 127, 525, 9}, {99, 182, 430, 46}, {82, 13, 44, 54}, {26, 67, 156, 25},
    {403, 13, 44, 54}, {347, 67, 156, 25}, {213, 37, 110, 30}, {17, 182, 75, 75}, {540, 394}, {277, 63}, 10, 27, 19,
    27};

// Only Tablet gets the tablet metrics; PhoneTall and every other idiom share the phone metrics.
const PanelLayout& layoutFor(ui::Idiom idiom) { return idiom == ui::Idiom::Tablet ? tabletLayout : phoneLayout; }

// The screen the overlay dims: its own window, else the key window.
ui::Window* screen(const ui::View& view)
{
    ui::Window* window = view.window();
    return window != nullptr ? window : ui::Window::mainWindow();
}

} // namespace

// Null defaults fall back to the standard user defaults.
LWLoadingView::LWLoadingView(const ui::Rect& frame, ui::Idiom idiom, UserDefaults* defaults)
    : View(frame)
    , m_idiom(idiom)
    , m_defaults(defaults != nullptr ? *defaults : UserDefaults::standardUserDefaults())
{
    const PanelLayout& metrics = layoutFor(m_idiom);
    const bool pad = m_idiom == ui::Idiom::Tablet;
    const ui::Size screenSize = ui::screenSizeForIdiom(m_idiom);

    // The tag lets fixForOrientation find this view again; its frame covers the portrait screen
    // until that call runs.
    m_background = new ui::ImageView(ui::Image::named("load_bkg_portrait.jpg"));
    m_background->setTag(backgroundTag);
    m_background->setFrame({0, 0, screenSize.width, screenSize.height});
    addSubview(m_background);

    m_frameView = new ui::ImageView(ui::Image::named("frameImage"));
    // The panel sits at the origin here; fixForOrientation moves it into place.
    m_frameView->setFrame({{}, metrics.panel});
    addSubview(m_frameView);

    // The progress bar, label, pictures, names, loader and thumbnail are children of the panel, so
    // they move with it; the cancel button is a child of the overlay and is placed on its own.
    m_progressBar = new ui::YLProgressBar(metrics.progressBar);
    m_progressBar->setProgress(0);
    m_frameView->addSubview(m_progressBar);

    m_label = new ui::Label(metrics.label);
    m_label->setBackgroundColor(ui::Color::blackColor().withAlpha(0.3));
    m_label->setTextColor(ui::Color::rgb255(53, 206, 246));
    m_label->setCornerRadius(metrics.labelCornerRadius);
    m_label->setLineBreakMode(ui::LineBreakMode::WordWrap);
    // The percentage, the whole transfer's sizes, speed and time left, and the item under way:
    // five lines still fit the phone's panel below the label's top.
    m_label->setNumberOfLines(5);
    m_label->setTextAlignment(ui::TextAlignment::Center);
    m_label->setFont(ui::Font::systemFontOfSize(metrics.labelFontSize));
    m_frameView->addSubview(m_label);

    m_device_img = new ui::ImageView(metrics.deviceImage);
    m_device_img->setImage(ui::Image::named(pad ? "ipad" : "iphone"));
    m_device_img->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_frameView->addSubview(m_device_img);

    const ui::Color nameColor = ui::Color::rgb(0.48, 0.48, 0.48);
    m_name_device = new ui::Label(metrics.deviceName);
    m_name_device->setTextColor(nameColor);
    m_name_device->setTextAlignment(ui::TextAlignment::Center);
    m_name_device->setFont(ui::Font::systemFontOfSize(metrics.nameFontSize));
    m_name_device->setText(deviceName());
    m_frameView->addSubview(m_name_device);

    m_peer_img = new ui::ImageView(metrics.peerImage);
    m_peer_img->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_frameView->addSubview(m_peer_img);

    m_peer_name = new ui::Label(metrics.peerName);
    m_peer_name->setTextColor(nameColor);
    m_peer_name->setTextAlignment(ui::TextAlignment::Center);
    m_peer_name->setFont(ui::Font::systemFontOfSize(metrics.nameFontSize));
    m_frameView->addSubview(m_peer_name);

    // Only the size comes from the metrics; fixForOrientation sets the origin.
    m_cancelButton = new ui::Button(ui::ButtonType::Custom, {{}, metrics.cancelButton});
    const std::string cancel = localized("Cancel");
    const ui::Color titleColor = ui::Color::rgb255(46, 203, 243);
    for (const unsigned state : {ui::StateNormal, ui::StateHighlighted}) {
        m_cancelButton->setTitle(cancel, state);
        m_cancelButton->setTitleColor(titleColor, state);
        m_cancelButton->setTitleShadowColor(ui::Color::blackColor(), state);
    }
    m_cancelButton->titleLabel()->setShadowOffset({2, 2});
    m_cancelButton->titleLabel()->setFont(ui::Font::systemFontOfSize(metrics.cancelFontSize));
    m_cancelButton->setBackgroundImage(ui::Image::named("norm_button"), ui::StateNormal);
    m_cancelButton->setBackgroundImage(ui::Image::named("high_button"), ui::StateHighlighted);
    // A tap only posts CancelNot; stopping the transfer is left to whoever observes it.
    m_cancelButton->addTarget(ui::TouchUpInside, [this](ui::Control& sender) { notifyCancel(&sender); });
    addSubview(m_cancelButton);

    m_loadView = new ui::ImageView(metrics.loader);
    std::vector<ui::Image> frames;
    // Fifteen frames, loader0 to loader14, cycled every 0.5 seconds, about 30 frames a second.
    for (int index = 0; index < 15; ++index)
        frames.push_back(ui::Image::named(stringWithFormat("loader%d", {index})));
    m_loadView->setAnimationImages(std::move(frames));
    m_loadView->setAnimationDuration(0.5);
    m_frameView->addSubview(m_loadView);

    // The size is fixed at 75 by 75 for both idioms; only the origin comes from the metrics.
    m_thumbView = new ui::ImageView({metrics.thumbnail.x, metrics.thumbnail.y, 75, 75});
    m_thumbView->setCornerRadius(2);
    m_frameView->addSubview(m_thumbView);

    // Right to left, this device stands on the right and the transfer runs towards the left.
    if (ui::layoutIsRightToLeft()) {
        // Mirroring uses the panel's width and touches only the panel's direct subviews; the
        // background and cancel button are not mirrored.
        const double panelWidth = metrics.panel.width;
        for (ui::View* view : m_frameView->subviews())
            view->setFrame(ui::mirroredFrame(view->frame(), panelWidth));
    }

    // The economy setting is read once, here; startAnimation and stopAnimation use this stored
    // value.
    fixForOrientation(ui::InterfaceOrientation::Portrait);
    m_econom_mode = m_defaults.boolForKey(EconomModeKey);
}

LWLoadingView::~LWLoadingView() = default;

void LWLoadingView::fixForOrientation(ui::InterfaceOrientation orientation)
{
    // If no image view carries the tag, only the button and panel are moved.
    auto* background = dynamic_cast<ui::ImageView*>(viewWithTag(backgroundTag));
    const ui::Size screenSize = ui::screenSizeForIdiom(m_idiom);
    const bool landscape = ui::isLandscape(orientation);
    const bool pad = m_idiom == ui::Idiom::Tablet;
    const PanelLayout& metrics = layoutFor(m_idiom);

    std::string picture;
    ui::Rect backgroundFrame;
    ui::Point button;
    ui::Point panel;
    // The screen size is the portrait one, so landscape frames swap width and height.
    if (m_idiom == ui::Idiom::PhoneTall) {
        if (landscape) {
            picture = "load_bkg_landscape.jpg";
            backgroundFrame = {0, 0, screenSize.height, screenSize.width};
            button = {206, 263};
            panel = {157, 60};
        } else {
            picture = "load_bkg_portrait-568@2x~iphone.jpg";
            backgroundFrame = {0, 0, screenSize.width, screenSize.height};
            button = {82, 379};
            panel = {33, 153};
        }
    } else if (!landscape) {
        picture = "load_bkg_portrait.jpg";
        backgroundFrame = {0, 0, screenSize.width, screenSize.height};
        button = pad ? ui::Point {246, 706} : ui::Point {82, 322};
        panel = pad ? ui::Point {114, 233} : ui::Point {33, 108};
    } else {
        picture = "load_bkg_landscape.jpg";
        backgroundFrame = {0, 0, screenSize.height, screenSize.width};
        button = pad ? ui::Point {374, 630} : ui::Point {162, 263};
        panel = pad ? ui::Point {242, 155} : ui::Point {113, 58};
    }
    if (background != nullptr) {
        background->setImage(ui::Image::named(picture));
        background->setFrame(backgroundFrame);
    }
    // The overlay lies in the picker, below the 20-point status bar: in a phone's landscape the
    // button would reach past the bottom of the screen. It keeps clear of the edge.
    const double visibleHeight = (landscape ? screenSize.width : screenSize.height) - ui::Window::statusBarHeight;
    // With a 320-point-wide phone in landscape: 320 - 20 - 46 - 6 = 248, so the button's y of 263
    // becomes 248; a 768-point-wide tablet gives 679, and its 630 stays.
    button.y = std::min(button.y, visibleHeight - metrics.cancelButton.height - 6);
    m_cancelButton->setFrame({button, metrics.cancelButton});
    m_frameView->setFrame({panel, metrics.panel});
}

void LWLoadingView::startAnimation()
{
    // Screens pushed in the picker since the last transfer must not cover the overlay.
    if (ui::View* parent = superview())
        parent->bringSubviewToFront(this);
    // The loader animates before the fade-in, so it is already turning when the overlay appears.
    m_loadView->startAnimating();
    ui::Window* window = screen(*this);
    if (m_econom_mode) {
        // Each item of a list starts the overlay again: the brightness to restore is the one from
        // before the first dimming, not the dimmed screen's 0.
        if (!m_dimmed) {
            // Without a window there is no brightness to read, so 1.0 is saved as the one to
            // restore.
            m_defaults.setFloat(static_cast<float>(window != nullptr ? window->brightness() : 1.0), BrightnessKey);
            m_defaults.synchronize();
        }
        m_dimmed = true;
        if (window != nullptr)
            window->setBrightness(0);
    } else {
        // -1 marks that no brightness was saved; stopAnimation restores only values above -0.5.
        m_defaults.setFloat(-1.0f, BrightnessKey);
        m_defaults.synchronize();
    }
    // The fade-in runs in economy mode and outside it.
    View::animate(fadeDuration, [this] { setAlpha(1.0); });
}

void LWLoadingView::stopAnimation()
{
    m_loadView->stopAnimating();
    // Cleared so that the next startAnimation saves the brightness again.
    m_dimmed = false;
    const float saved = m_defaults.floatForKey(BrightnessKey);
    // The saved value is applied only in economy mode and only if it is real; a -1 from a
    // non-economy start is skipped.
    if (m_econom_mode && saved > -0.5f) {
        if (ui::Window* window = screen(*this))
            window->setBrightness(saved);
    }
    View::animate(fadeDuration, [this] { setAlpha(0.0); });
}

// The sender is ignored; every tap posts the same notification.
void LWLoadingView::notifyCancel(ui::Control*) { NotificationCenter::defaultCenter().post(CancelNot); }

void LWLoadingView::changeProgressBar(float progress, const std::string& text)
{
    // Values above 1.9 mean waiting: the bar is hidden and the label is resized for the wait text.
    if (progress > 1.9f) {
        const std::string wait = localized("Please wait...");
        resizeLabelFor(wait);
        m_label->setText(wait);
        m_progressBar->setHidden(true);
        return;
    }
    m_progressBar->setProgress(progress);
    m_progressBar->setHidden(false);
    const float percent = progress * 100;
    // Strictly between 1.0 and 1.9, e.g. 1.2 giving 120, the label reads "Saving..." and keeps its
    // previous height; exactly 1.0 still shows "100.00%".
    if (percent > 100 && percent < 190) {
        m_label->setText(localized("Saving..."));
        return;
    }
    // For example, 0.4567 gives "45.67", passed through withDecimalSeparator, then "% ", a line
    // break, and the text in parentheses.
    const std::string status = stringWithFormat(
        "%@%% \n(%@)", {withDecimalSeparator(stringWithFormat("%.2f", {static_cast<double>(percent)})), text});
    resizeLabelFor(status);
    m_label->setText(status);
}

void LWLoadingView::resizeLabelFor(const std::string& text)
{
    // Digits become '0' so that texts differing only in numbers, such as changing percentages and
    // speeds, share one cache entry and are measured once.
    std::string shape = text;
    std::replace_if(
        shape.begin(), shape.end(), [](unsigned char c) { return std::isdigit(c) != 0; }, '0');
    ui::Rect frame = m_label->frame();
    auto found = m_measuredHeights.find(shape);
    if (found == m_measuredHeights.end()) {
        // Bounded: the texts in parentheses are item names, a few per transfer.
        if (m_measuredHeights.size() > 256)
            m_measuredHeights.clear();
        // The real text is measured at the label's width with 2000 as the height bound; the cache
        // is emptied whole once it holds more than 256 shapes.
        const double height
            = ui::sizeWithFont(text, m_label->font(), {frame.width, 2000}, ui::LineBreakMode::WordWrap).height;
        found = m_measuredHeights.emplace(std::move(shape), height).first;
    }
    // Ten points of padding above the measured height; the label's origin and width stay as they
    // were.
    frame.height = found->second + 10;
    m_label->setFrame(frame);
}

} // namespace orbisend
