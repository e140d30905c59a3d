/*
 * Tests the LWLoadingView overlay in an AppFixture window driven by a manual run loop. It checks
 * the status text and measured label height after each progress report, the bar, and econom mode,
 * which dims the window while the overlay shows and restores the brightness saved in the settings.
 * It also covers touch handling, the stripe animation of the bar, and the frames of the parts for
 * each device idiom, orientation and content scale.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "settings/SettingsKeys.h"
#include "tests/app/AppFixture.h"
#include "transfer/screens/LWLoadingView.h"
#include "uikit/Font.h"
#include "uikit/YLProgressBar.h"

namespace orbisend {
namespace {

// Each test starts with an overlay that covers the whole screen of a phone window; makeOverlay can
// build another one.
class LoadingViewTest : public testing::Test, public AppFixture {
protected:
    explicit LoadingViewTest(ui::Idiom idiom = ui::Idiom::Phone)
        : AppFixture(idiom)
    {
        makeOverlay();
    }

    void makeOverlay()
    {
        m_overlay
            = new LWLoadingView({0, 0, window().screenSize().width, window().screenSize().height}, window().idiom());
        // Alpha 0 keeps the overlay hidden until startAnimation fades it in.
        m_overlay->setAlpha(0);
        window().addSubview(m_overlay);
    }

    // The expected label height is the text wrapped at the label's width with a 2000-point height
    // limit, plus 10; every resize must equal it exactly.
    double measuredHeight(const std::string& text) const
    {
        const ui::Label& label = *m_overlay->label();
        return ui::sizeWithFont(text, label.font(), {label.frame().width, 2000}, ui::LineBreakMode::WordWrap).height
            + 10;
    }

    LWLoadingView* m_overlay = nullptr;
};

TEST_F(LoadingViewTest, ProgressReportsSetTheStatusLineAndTheBar)
{
    struct Step {
        const char* name;
        float progress;
        std::string text;
        std::string shown;
        bool barHidden;
        bool resized;
    };
    // Progress 2 shows the wait text and hides the bar, and 1.1 shows Saving... and leaves the
    // label frame alone; values from 0 to 1 show the percentage with two decimals, a space, a line
    // break and the text in parentheses, e.g. 0.5 with photo.jpg gives 50.00% \n(photo.jpg).
    const Step steps[] = {
        {"waiting hides the bar", 2.0f, "ignored", "Please wait...", true, true},
        {"a fraction shows the bar again", 0.5f, "photo.jpg", "50.00% \n(photo.jpg)", false, true},
        {"saving keeps the label size", 1.1f, "photo.jpg", "Saving...", false, false},
        {"whole is a percentage", 1.0f, "12.3 MB", "100.00% \n(12.3 MB)", false, true},
        {"blanking after a hide", 0.0f, "", "0.00% \n()", false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const ui::Rect before = m_overlay->label()->frame();
        m_overlay->changeProgressBar(step.progress, step.text);
        EXPECT_EQ(m_overlay->label()->text(), step.shown);
        EXPECT_EQ(m_overlay->progressBar()->isHidden(), step.barHidden);
        const ui::Rect after = m_overlay->label()->frame();
        // Only the height may change; the origin and width stay fixed.
        EXPECT_EQ(after.origin(), before.origin());
        EXPECT_EQ(after.width, before.width);
        if (step.resized) {
            EXPECT_EQ(after.height, measuredHeight(step.shown));
        } else {
            EXPECT_EQ(after, before);
        }
        if (!step.barHidden) {
            // The bar is checked only where it shows; min caps 1.1 at 1.
            EXPECT_FLOAT_EQ(m_overlay->progressBar()->progress(), std::min(step.progress, 1.0f));
        }
    }
}

TEST_F(LoadingViewTest, LabelHeightFollowsEveryReportOfAStream)
{
    // Reports arrive per chunk; each must leave the label exactly as measured, including a long
    // name that wraps onto more lines.
    const std::string longName = "a rather long name of a holiday video from the mountains.mov";
    // 201 reports from 0 to 1 in steps of 1/200, alternating a long wrapping name with a short one
    // so the height grows and shrinks; chunk 3, for example, gives 1.50% with x.jpg.
    for (int chunk = 0; chunk <= 200; ++chunk) {
        const std::string& name = chunk % 2 == 0 ? longName : std::string("x.jpg");
        m_overlay->changeProgressBar(static_cast<float>(chunk) / 200, name);
        const float percent = static_cast<float>(chunk) / 200 * 100;
        char expected[256];
        std::snprintf(expected, sizeof expected, "%.2f%% \n(%s)", static_cast<double>(percent), name.c_str());
        // ASSERT stops at the first chunk that goes wrong instead of reporting all that follow.
        ASSERT_EQ(m_overlay->label()->text(), expected);
        ASSERT_EQ(m_overlay->label()->frame().height, measuredHeight(expected));
    }
}

TEST_F(LoadingViewTest, StatusLineDrawsTheItemNameUnderThePercentage)
{
    // The rows that hold text-coloured ink must span two lines, not one.
    const auto inkHeight = [this] {
        const QImage drawn = m_overlay->label()->widget()->grab().toImage();
        int first = -1;
        int last = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.blue() > 170 && pixel.green() > 140 && pixel.red() < 130) {
                    first = first < 0 ? y : first;
                    last = y;
                    // One matching pixel is enough to mark the row.
                    break;
                }
            }
        return first < 0 ? 0.0 : (last - first + 1) / drawn.devicePixelRatioF();
    };
    m_overlay->changeProgressBar(0.5f, "photo.jpg");
    // More than one and a half line heights shows the name was drawn on a second line.
    EXPECT_GT(inkHeight(), m_overlay->label()->font().lineHeight() * 1.5);
}

TEST_F(LoadingViewTest, EconomModeDimsWhileShownAndRestores)
{
    // The start saves 0.7 under BrightnessKey and sets the window to 0; the stop restores 0.7.
    // Alpha reaches 1 after one fade duration and 0 after the next.
    window().setBrightness(0.7);
    m_overlay->setEconom_mode(true);
    m_overlay->startAnimation();
    EXPECT_FLOAT_EQ(defaults().floatForKey(BrightnessKey), 0.7f);
    EXPECT_EQ(window().brightness(), 0.0);
    EXPECT_TRUE(m_overlay->loadView()->isAnimating());
    advance(LWLoadingView::fadeDuration);
    EXPECT_EQ(m_overlay->alpha(), 1.0);

    m_overlay->stopAnimation();
    EXPECT_NEAR(window().brightness(), 0.7, 1e-6);
    EXPECT_FLOAT_EQ(defaults().floatForKey(BrightnessKey), 0.7f);
    EXPECT_FALSE(m_overlay->loadView()->isAnimating());
    advance(LWLoadingView::fadeDuration);
    EXPECT_EQ(m_overlay->alpha(), 0.0);
}

// A list starts the overlay once per item; the brightness from before the first must come back.
TEST_F(LoadingViewTest, EconomModeStartedTwiceRestoresTheBrightnessFromBefore)
{
    window().setBrightness(0.7);
    m_overlay->setEconom_mode(true);
    m_overlay->startAnimation();
    // The second start must not save the already dimmed 0 over the 0.7 from before.
    m_overlay->startAnimation();
    m_overlay->stopAnimation();
    EXPECT_NEAR(window().brightness(), 0.7, 1e-6);
}

TEST_F(LoadingViewTest, WithoutEconomModeBrightnessIsLeftAlone)
{
    window().setBrightness(0.6);
    m_overlay->setEconom_mode(false);
    m_overlay->startAnimation();
    EXPECT_FLOAT_EQ(defaults().floatForKey(BrightnessKey), -1.0f);
    EXPECT_NEAR(window().brightness(), 0.6, 1e-6);
    m_overlay->stopAnimation();
    EXPECT_NEAR(window().brightness(), 0.6, 1e-6);
}

TEST_F(LoadingViewTest, AfterReturningToTheForegroundHidingLeavesBrightnessAlone)
{
    window().setBrightness(0.8);
    m_overlay->setEconom_mode(true);
    m_overlay->startAnimation();
    // With the key set to -1 between start and stop, the stop leaves the window at 0.
    defaults().setFloat(-1.0f, BrightnessKey);
    m_overlay->stopAnimation();
    EXPECT_EQ(window().brightness(), 0.0);
}

TEST_F(LoadingViewTest, EconomModeIsReadFromTheSettingsAtCreation)
{
    defaults().setBool(true, EconomModeKey);
    // A second overlay is made because the fixture's first one was built before the setting was
    // stored.
    makeOverlay();
    EXPECT_TRUE(m_overlay->econom_mode());
}

TEST_F(LoadingViewTest, HiddenOverlayTakesNoTouches)
{
    settle();
    // The tap point is the centre of the cancel button in window coordinates.
    const ui::Point middle
        = m_overlay->cancelButton()->convertRectTo(m_overlay->cancelButton()->bounds(), nullptr).center();
    // At alpha 0 the hit test must not reach the button; after the fade in it does.
    EXPECT_NE(window().hitTest(middle), m_overlay->cancelButton());
    m_overlay->startAnimation();
    advance(LWLoadingView::fadeDuration);
    EXPECT_EQ(window().hitTest(middle), m_overlay->cancelButton());
}

TEST_F(LoadingViewTest, CancelPostsOncePerTapAndDoesNotHide)
{
    m_overlay->startAnimation();
    advance(LWLoadingView::fadeDuration);
    int posted = 0;
    // The observer counts each CancelNot post for as long as the test runs.
    ScopedObserver observer(NotificationCenter::defaultCenter(), "CancelNot", [&](const Notification&) { ++posted; });
    ui::Window::tapView(*m_overlay->cancelButton());
    EXPECT_EQ(posted, 1);
    ui::Window::tapView(*m_overlay->cancelButton());
    EXPECT_EQ(posted, 2);
    settle();
    // Once pending work has run the overlay is still fully shown, so cancelling does not hide it.
    EXPECT_EQ(m_overlay->alpha(), 1.0);
}

TEST_F(LoadingViewTest, StripesMoveOnePointPerFrameAndWrapAfterFourteen)
{
    ui::YLProgressBar& bar = *m_overlay->progressBar();
    EXPECT_TRUE(bar.animated());
    // Each stripeInterval moves the offset by one, and a value above 13 wraps to 0: 13 goes to 14,
    // 14 goes to 0. Sixteen frames pass through at least one wrap.
    const double start = bar.progressOffset();
    std::vector<double> phases;
    for (int frame = 0; frame < 16; ++frame) {
        advance(ui::YLProgressBar::stripeInterval);
        phases.push_back(bar.progressOffset());
    }
    for (std::size_t index = 0; index < phases.size(); ++index) {
        const double previous = index == 0 ? start : phases[index - 1];
        EXPECT_EQ(phases[index], previous > 13 ? 0 : previous + 1) << index;
    }
    // Rounded ends: the corner radius is half the bar's height.
    EXPECT_EQ(bar.cornerRadius(), bar.frame().height / 2);
}

TEST_F(LoadingViewTest, StartsHiddenWithItsParts)
{
    EXPECT_EQ(m_overlay->viewWithTag(LWLoadingView::backgroundTag), m_overlay->background());
    EXPECT_EQ(m_overlay->background()->superview(), m_overlay);
    EXPECT_EQ(m_overlay->cancelButton()->superview(), m_overlay);
    // Background and cancel button sit directly on the overlay, while each of these panel parts
    // lives in frameView.
    for (const ui::View* part : std::initializer_list<const ui::View*> {m_overlay->progressBar(), m_overlay->label(),
             m_overlay->device_img(), m_overlay->name_device(), m_overlay->peer_img(), m_overlay->peer_name(),
             m_overlay->loadView(), m_overlay->thumbView()})
        EXPECT_EQ(part->superview(), m_overlay->frameView());
    EXPECT_EQ(m_overlay->cancelButton()->title(), "Cancel");
    EXPECT_EQ(m_overlay->device_img()->image().name(), "iphone");
    EXPECT_TRUE(m_overlay->peer_name()->text().empty());
    EXPECT_TRUE(m_overlay->peer_img()->image().isNull());
    EXPECT_FALSE(m_overlay->name_device()->text().empty());
    // The loading animation has 15 frames played in half a second.
    EXPECT_EQ(m_overlay->loadView()->animationImages().size(), 15u);
    EXPECT_EQ(m_overlay->loadView()->animationDuration(), 0.5);
    EXPECT_EQ(m_overlay->progressBar()->progress(), 0.0f);
}

// Layouts per device kind and orientation.
struct LayoutCase {
    const char* name;
    ui::Idiom idiom;
    ui::InterfaceOrientation orientation;
    std::string background;
    ui::Size backgroundSize;
    // Expected frames after fixForOrientation, in window points.
    ui::Rect panel;
    ui::Rect cancel;
};

class LoadingViewLayoutTest : public testing::TestWithParam<LayoutCase> { };

// Rotation may change only the background image and frame, the panel and the cancel button; the
// parts inside the panel must keep the frames they had before.
TEST_P(LoadingViewLayoutTest, RotationMovesOnlyPanelAndCancelAndSwapsTheBackground)
{
    const LayoutCase& layout = GetParam();
    AppFixture app(layout.idiom);
    auto* overlay = new LWLoadingView(
        {0, 0, app.window().screenSize().width, app.window().screenSize().height}, app.window().idiom());
    app.window().addSubview(overlay);
    std::vector<ui::Rect> inner;
    for (const ui::View* part : overlay->frameView()->subviews())
        inner.push_back(part->frame());

    overlay->fixForOrientation(layout.orientation);
    EXPECT_EQ(overlay->background()->image().name(), layout.background);
    EXPECT_EQ(overlay->background()->frame(), ui::Rect({0, 0}, layout.backgroundSize));
    EXPECT_EQ(overlay->frameView()->frame(), layout.panel);
    EXPECT_EQ(overlay->cancelButton()->frame(), layout.cancel);
    // Below the status bar, as in the picker, the whole button shows.
    EXPECT_LE(overlay->cancelButton()->frame().maxY() + ui::Window::statusBarHeight, layout.backgroundSize.height);
    std::vector<ui::Rect> innerAfter;
    for (const ui::View* part : overlay->frameView()->subviews())
        innerAfter.push_back(part->frame());
    EXPECT_EQ(innerAfter, inner);
}

// Upside-down portrait matches portrait, the tall phone has its own portrait background, and every
// landscape case uses one image. Each panel and button is centred across, with half points rounded
// up: on a phone in portrait, (320 - 254) / 2 = 33 and (320 - 157) / 2 = 81.5, which becomes 82.
INSTANTIATE_TEST_SUITE_P(Devices, LoadingViewLayoutTest,
    testing::Values(LayoutCase {"PhonePortrait", ui::Idiom::Phone, ui::InterfaceOrientation::Portrait,
                        "load_bkg_portrait.jpg", {320, 480}, {33, 108, 254, 177}, {82, 322, 157, 46}},
        LayoutCase {"PhoneUpsideDown", ui::Idiom::Phone, ui::InterfaceOrientation::PortraitUpsideDown,
            "load_bkg_portrait.jpg", {320, 480}, {33, 108, 254, 177}, {82, 322, 157, 46}},
        LayoutCase {"PhoneLandscape", ui::Idiom::Phone, ui::InterfaceOrientation::LandscapeRight,
            "load_bkg_landscape.jpg", {480, 320}, {113, 58, 254, 177}, {162, 248, 157, 46}},
        LayoutCase {"TallPhonePortrait", ui::Idiom::PhoneTall, ui::InterfaceOrientation::Portrait,
            "load_bkg_portrait-568@2x~iphone.jpg", {320, 568}, {33, 153, 254, 177}, {82, 379, 157, 46}},
        LayoutCase {"TallPhoneLandscape", ui::Idiom::PhoneTall, ui::InterfaceOrientation::LandscapeLeft,
            "load_bkg_landscape.jpg", {568, 320}, {157, 60, 254, 177}, {206, 248, 157, 46}},
        LayoutCase {"TabletPortrait", ui::Idiom::Tablet, ui::InterfaceOrientation::Portrait, "load_bkg_portrait.jpg",
            {768, 1024}, {114, 233, 540, 394}, {246, 706, 277, 63}},
        LayoutCase {"TabletLandscape", ui::Idiom::Tablet, ui::InterfaceOrientation::LandscapeLeft,
            "load_bkg_landscape.jpg", {1024, 768}, {242, 155, 540, 394}, {374, 630, 277, 63}}),
    [](const testing::TestParamInfo<LayoutCase>& row) { return std::string(row.param.name); });

// The overlay is made at launch, before the window picks its scale, and joins the window later:
// its first frame must already be drawn at the window's scale, as it is after a resize.
struct FirstFrameCase {
    const char* name;
    ui::Idiom idiom;
    ui::InterfaceOrientation orientation;
    double scale;
};

class LoadingViewFirstFrameTest : public testing::TestWithParam<FirstFrameCase> { };

// Collects the widget geometry of a view and of all its descendants, parent before children and
// depth first, so two lists compare position by position.
std::vector<QRect> widgetGeometries(const ui::View& root)
{
    std::vector<QRect> geometries {root.widget()->geometry()};
    for (const ui::View* subview : root.subviews()) {
        const std::vector<QRect> inner = widgetGeometries(*subview);
        geometries.insert(geometries.end(), inner.begin(), inner.end());
    }
    return geometries;
}

TEST_P(LoadingViewFirstFrameTest, FirstFrameIsLaidOutAsAfterAResize)
{
    const FirstFrameCase& row = GetParam();
    AppFixture app(row.idiom);
    // Scale 1 plays the launch, before the window picks its own scale.
    app.window().setContentScale(1.0);
    auto* overlay = new LWLoadingView(app.window().frame(), row.idiom);
    overlay->setAlpha(0);

    app.window().setOrientation(row.orientation);
    app.window().setContentScale(row.scale);
    app.window().addSubview(overlay);
    overlay->fixForOrientation(row.orientation);
    const std::vector<QRect> first = widgetGeometries(*overlay);
    // Drawn at the window's scale, not at the one of the launch.
    EXPECT_NEAR(overlay->cancelButton()->widget()->width(), overlay->cancelButton()->frame().width * row.scale, 1.0);

    // Moving to another scale and back forces a relayout, and the geometries must then equal those
    // of the first frame.
    app.window().setContentScale(row.scale + 0.5);
    app.window().setContentScale(row.scale);
    EXPECT_EQ(widgetGeometries(*overlay), first);
    app.window().setContentScale(1.0);
}

INSTANTIATE_TEST_SUITE_P(IdiomsOrientationsScales, LoadingViewFirstFrameTest,
    testing::Values(FirstFrameCase {"Phone1", ui::Idiom::Phone, ui::InterfaceOrientation::Portrait, 1.0},
        FirstFrameCase {"Phone2", ui::Idiom::Phone, ui::InterfaceOrientation::Portrait, 2.0},
        FirstFrameCase {"PhoneLandscape1_5", ui::Idiom::Phone, ui::InterfaceOrientation::LandscapeLeft, 1.5},
        FirstFrameCase {"TallPhone2", ui::Idiom::PhoneTall, ui::InterfaceOrientation::Portrait, 2.0},
        FirstFrameCase {"TallPhoneLandscape3", ui::Idiom::PhoneTall, ui::InterfaceOrientation::LandscapeRight, 3.0},
        FirstFrameCase {"Tablet0_75", ui::Idiom::Tablet, ui::InterfaceOrientation::Portrait, 0.75},
        FirstFrameCase {"TabletLandscape1_25", ui::Idiom::Tablet, ui::InterfaceOrientation::LandscapeLeft, 1.25}),
    [](const testing::TestParamInfo<FirstFrameCase>& row) { return std::string(row.param.name); });

// For each idiom it checks the frames of the eight panel parts in the order the parts comment
// gives, the label font size and the device picture; the overlay's own 100 by 100 frame is not
// expected to change them.
TEST(LoadingViewPanelTest, PanelPartsHaveThePhoneAndTabletMetrics)
{
    struct Metrics {
        ui::Idiom idiom;
        std::vector<ui::Rect> parts; // bar, label, own picture, own name, peer picture, peer name, loader, thumbnail
        double fontSize;
        std::string devicePicture;
    };
    const Metrics cases[] = {
        {ui::Idiom::Phone,
            {{2, 58, 249, 9}, {97, 89, 148, 21}, {40, 6, 21, 24}, {9, 26, 82, 21}, {191, 6, 21, 24}, {160, 26, 82, 21},
                {78, 6, 100, 30}, {12, 89, 75, 75}},
            14, "iphone"},
        {ui::Idiom::Tablet,
            {{8, 127, 525, 9}, {99, 182, 430, 46}, {82, 13, 44, 54}, {26, 67, 156, 25}, {403, 13, 44, 54},
                {347, 67, 156, 25}, {213, 37, 110, 30}, {17, 182, 75, 75}},
            27, "ipad"},
    };
    for (const Metrics& metrics : cases) {
        AppFixture app(metrics.idiom);
        auto* overlay = new LWLoadingView({0, 0, 100, 100}, metrics.idiom);
        app.window().addSubview(overlay);
        const std::vector<ui::View*> parts {overlay->progressBar(), overlay->label(), overlay->device_img(),
            overlay->name_device(), overlay->peer_img(), overlay->peer_name(), overlay->loadView(),
            overlay->thumbView()};
        for (std::size_t index = 0; index < parts.size(); ++index)
            EXPECT_EQ(parts[index]->frame(), metrics.parts[index]) << index;
        EXPECT_EQ(overlay->label()->font().size, metrics.fontSize);
        EXPECT_EQ(overlay->device_img()->image().name(), metrics.devicePicture);
    }
}

} // namespace
} // namespace orbisend
