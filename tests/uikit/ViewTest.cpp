/*
 * Tests view-level behaviour on the fixture's window. This covers block animations that move alpha
 * and frames on run-loop time, which view hit testing picks for a tap, and gesture recognizers for
 * taps, swipes, double taps and long presses. It also covers button control events, tags and
 * autoresizing, image view frame cycling and text measuring. Views are created with new and added
 * to the window, and time moves only when a test calls advance, so each check sees a known point
 * in an animation or press.
 */
#include <gtest/gtest.h>

#include "UIKitFixture.h"
#include "uikit/Button.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"

namespace orbisend::ui {
namespace {

using ViewTest = UIKitTest;

TEST_F(ViewTest, FadeReachesItsEndOnlyWhenItsDurationHasPassed)
{
    auto* view = new View({0, 20, 100, 100});
    m_window.addSubview(view);
    view->setAlpha(0.0);
    bool finished = false;
    // Alpha runs from 0 to 1 over 0.3 seconds; the completion stores the flag it is given, so
    // finished shows whether the animation ran to its end.
    View::animate(
        0.3, [&] { view->setAlpha(1.0); }, [&](bool done) { finished = done; });

    // animate does not apply the new alpha at once. After 0.2 seconds it lies between the ends,
    // and only after 0.31 seconds in total does it reach 1 with a true completion.
    EXPECT_EQ(view->alpha(), 0.0);
    advance(0.2);
    EXPECT_GT(view->alpha(), 0.0);
    EXPECT_LT(view->alpha(), 1.0);
    EXPECT_FALSE(finished);
    advance(0.11);
    EXPECT_EQ(view->alpha(), 1.0);
    EXPECT_TRUE(finished);
}

TEST_F(ViewTest, FrameAnimationMovesThroughItsCourseAndADirectSetStopsIt)
{
    auto* view = new View({0, 0, 10, 10});
    m_window.addSubview(view);
    View::animate(1.0, [&] { view->setFrame({100, 0, 10, 10}); });
    advance(0.5);
    EXPECT_GT(view->frame().x, 0.0);
    EXPECT_LT(view->frame().x, 100.0);
    // Setting the frame directly mid-animation stops the animation, so another full second leaves
    // the frame where it was put rather than at x 100.
    view->setFrame({5, 5, 10, 10});
    advance(1.0);
    EXPECT_EQ(view->frame(), Rect(5, 5, 10, 10));
}

TEST_F(ViewTest, TransparentHiddenAndInertViewsTakeNoTap)
{
    struct Case {
        const char* name;
        std::function<void(View&)> setUp;
        bool tapped;
    };
    // Alpha 0.005 counts as transparent for hit testing while 0.5 does not, so the cutoff lies
    // between them. Hidden views and views with interaction disabled also let the tap through.
    const Case cases[] = {
        {"shown", [](View&) {}, true},
        {"alpha 0", [](View& view) { view.setAlpha(0.0); }, false},
        {"alpha 0.005", [](View& view) { view.setAlpha(0.005); }, false},
        {"half transparent", [](View& view) { view.setAlpha(0.5); }, true},
        {"hidden", [](View& view) { view.setHidden(true); }, false},
        {"no user interaction", [](View& view) { view.setUserInteractionEnabled(false); }, false},
    };
    for (const Case& test : cases) {
        auto* view = new View({50, 50, 100, 100});
        m_window.addSubview(view);
        int taps = 0;
        view->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
        test.setUp(*view);
        // The point 100,100 lies inside the view's 50,50,100,100 frame, which is in window
        // coordinates.
        m_window.tap({100, 100});
        EXPECT_EQ(taps, test.tapped ? 1 : 0) << test.name;
        // Each case removes its view and settles, so the next case's tap meets only its own view.
        view->removeFromSuperview();
        settle();
    }
}

TEST_F(ViewTest, TapGoesToTheFrontmostViewAndFallsThroughItsTransparentChildren)
{
    auto* back = new View({0, 0, 200, 200});
    auto* front = new View({0, 0, 200, 200});
    auto* label = new Label({0, 0, 100, 100});
    label->setText("over the front view");
    front->addSubview(label);
    m_window.addSubview(back);
    m_window.addSubview(front);
    int backTaps = 0;
    int frontTaps = 0;
    back->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([&](GestureRecognizer&) { ++backTaps; }));
    front->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([&](GestureRecognizer&) { ++frontTaps; }));

    m_window.tap({50, 50}); // on the label, which takes no touches itself
    EXPECT_EQ(frontTaps, 1);
    EXPECT_EQ(backTaps, 0);
    EXPECT_EQ(m_window.hitTest({50, 50}), front); // the label takes no touches

    // With the front view at alpha 0, neither it nor its label takes the tap, so the tap reaches
    // the back view underneath.
    front->setAlpha(0.0);
    m_window.tap({50, 50});
    EXPECT_EQ(backTaps, 1);
}

TEST_F(ViewTest, ASwipeOverAChildThatTakesTouchesStillReachesTheParent)
{
    auto* grid = new View({0, 0, 320, 400});
    auto* tile = new View({10, 10, 100, 100});
    grid->addSubview(tile);
    m_window.addSubview(grid);
    int swipes = 0;
    int tileTaps = 0;
    grid->addGestureRecognizer(std::make_unique<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; }));
    tile->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([&](GestureRecognizer&) { ++tileTaps; }));

    // The touch starts on the tile and travels 180 points right with little vertical drift. The
    // grid's swipe fires and the tile's tap does not, although the touch began on the tile.
    m_window.touchDown({20, 50});
    m_window.touchMove({60, 52});
    m_window.touchMove({200, 55});
    m_window.touchUp({200, 55});
    EXPECT_EQ(swipes, 1);
    EXPECT_EQ(tileTaps, 0);

    // A plain tap at the same start point still reaches the tile and is not counted as a swipe.
    m_window.tap({20, 50});
    EXPECT_EQ(tileTaps, 1);
    EXPECT_EQ(swipes, 1);
}

TEST_F(ViewTest, DoubleTapNeedsTwoTapsCloseInTime)
{
    auto* view = new View({0, 0, 200, 200});
    m_window.addSubview(view);
    int doubles = 0;
    auto recognizer = std::make_unique<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    recognizer->setNumberOfTapsRequired(2);
    view->addGestureRecognizer(std::move(recognizer));

    // Two single taps a second apart do not make a double tap; only the call given 2 as its second
    // argument does.
    m_window.tap({50, 50});
    advance(1.0);
    m_window.tap({50, 50});
    EXPECT_EQ(doubles, 0);
    m_window.tap({50, 50}, 2);
    EXPECT_EQ(doubles, 1);
}

class LongPressTest : public UIKitTest {
protected:
    LongPressTest()
    {
        m_view = new View({0, 0, 200, 200});
        m_window.addSubview(m_view);
        // Counts only callbacks in the Began state, so a press adds one however many other states
        // it reports.
        auto recognizer = std::make_unique<LongPressGestureRecognizer>([this](GestureRecognizer& gesture) {
            if (gesture.state() == GestureRecognizer::State::Began)
                ++m_began;
        });
        recognizer->setMinimumPressDuration(1.0);
        m_view->addGestureRecognizer(std::move(recognizer));
    }
    View* m_view;
    int m_began = 0;
};

TEST_F(LongPressTest, FiresAfterItsTimeWhileTheTouchIsStillDown)
{
    m_window.touchDown({50, 50});
    // 0.9 seconds falls short of the 1.0 minimum, and 1.1 in total crosses it while the touch is
    // still down. Lifting and waiting afterwards adds no second Began.
    advance(0.9);
    EXPECT_EQ(m_began, 0);
    advance(0.2);
    EXPECT_EQ(m_began, 1);
    m_window.touchUp({50, 50});
    advance(2.0);
    EXPECT_EQ(m_began, 1);
}

TEST_F(LongPressTest, TheRightButtonShowsWhatAHoldShowsAtOnce)
{
    auto* label = new Label({10, 10, 100, 20});
    label->setText("inside the held view");
    m_view->addSubview(label);
    // A right click over a label inside the held view fires the long press at once, with no time
    // advanced; a click outside the view does nothing.
    m_window.rightClick({20, 20});
    EXPECT_EQ(m_began, 1);
    // Elsewhere, where no view has a long press, it does nothing.
    m_window.rightClick({250, 300});
    EXPECT_EQ(m_began, 1);
}

TEST_F(LongPressTest, LiftingOrMovingAwayEarlierCancelsIt)
{
    m_window.touchDown({50, 50});
    advance(0.5);
    m_window.touchUp({50, 50});
    advance(2.0);
    EXPECT_EQ(m_began, 0);

    m_window.touchDown({50, 50});
    // Moving 70 points away before the minimum time cancels the press, even though the touch stays
    // down for two more seconds.
    m_window.touchMove({120, 50});
    advance(2.0);
    m_window.touchUp({120, 50});
    EXPECT_EQ(m_began, 0);
}

TEST_F(ViewTest, ButtonReportsUpInsideAndUpOutside)
{
    auto* button = new Button(ButtonType::RoundedRect, {10, 100, 100, 40});
    button->setTitle("Send");
    button->setTitle("Sending", StateHighlighted);
    m_window.addSubview(button);
    int inside = 0;
    int outside = 0;
    button->addTarget(TouchUpInside, [&](Control&) { ++inside; });
    button->addTarget(TouchUpOutside, [&](Control&) { ++outside; });

    m_window.touchDown({50, 120});
    // While pressed, the button shows its highlighted-state title; lifting inside restores the
    // normal title and counts as TouchUpInside.
    EXPECT_EQ(button->titleLabel()->text(), "Sending");
    m_window.touchUp({50, 120});
    EXPECT_EQ(button->titleLabel()->text(), "Send");
    m_window.touchDown({50, 120});
    // Dragging far outside the button before lifting reports TouchUpOutside, not TouchUpInside.
    m_window.touchMove({300, 400});
    m_window.touchUp({300, 400});
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(outside, 1);
}

TEST_F(ViewTest, TreeFindsTagsAndAutoresizes)
{
    auto* parent = new View({0, 0, 100, 100});
    auto* stretching = new View({10, 10, 80, 20});
    stretching->setAutoresizingMask(FlexibleWidth);
    auto* pinned = new View({80, 80, 10, 10});
    pinned->setAutoresizingMask(FlexibleLeftMargin | FlexibleTopMargin);
    pinned->setTag(1000);
    parent->addSubview(stretching);
    stretching->addSubview(pinned);
    m_window.addSubview(parent);

    // viewWithTag finds a grandchild and returns null for a tag no view uses.
    EXPECT_EQ(parent->viewWithTag(1000), pinned);
    EXPECT_EQ(parent->viewWithTag(7), nullptr);
    // Widening the parent by 100 stretches the flexible-width child from 80 to 180. The pinned
    // grandchild, with flexible left and top margins, moves right by the same 100, from window x
    // 90 to 190, while its y stays 90 because the child's height is unchanged.
    parent->setFrame({0, 0, 200, 100});
    EXPECT_EQ(stretching->frame(), Rect(10, 10, 180, 20));
    EXPECT_EQ(pinned->convertPointTo({0, 0}, nullptr), (Point {190, 90}));
}

TEST_F(ViewTest, ImageViewAnimationCyclesOnTheRunLoopClock)
{
    auto* imageView = new ImageView(Rect {0, 0, 20, 20});
    m_window.addSubview(imageView);
    std::vector<Image> frames;
    for (int index = 0; index < 5; ++index) {
        // Each frame gets a different red value, 0 to 160 in steps of 40, so the frames differ.
        QImage pixels(4, 4, QImage::Format_ARGB32);
        pixels.fill(QColor(index * 40, 0, 0));
        frames.emplace_back(pixels);
    }
    imageView->setAnimationImages(frames);
    imageView->setAnimationDuration(0.5);
    imageView->startAnimating();
    // Five frames over 0.5 seconds gives 0.1 seconds per frame. At 0.25 seconds the index is 2,
    // and at 0.55 seconds the count of 5 wraps back to frame 0.
    advance(0.25);
    EXPECT_EQ(imageView->currentAnimationFrame(), 2u);
    advance(0.3);
    EXPECT_EQ(imageView->currentAnimationFrame(), 0u);
    imageView->stopAnimating();
    EXPECT_FALSE(imageView->isAnimating());
}

TEST_F(ViewTest, TextMeasuringWrapsWithinTheWidth)
{
    const Font font = Font::systemFontOfSize(14);
    // Measures within a 148-point width and a tall height limit. The long text must wrap to at
    // least twice the single-line height without exceeding the width, and empty text measures zero
    // by zero.
    const Size one = sizeWithFont("Saving...", font, {148, 2000});
    const Size many
        = sizeWithFont("A much longer status text that cannot fit on one line of this label", font, {148, 2000});
    EXPECT_GT(one.height, 0);
    EXPECT_LE(many.width, 148);
    EXPECT_GE(many.height, 2 * one.height);
    EXPECT_EQ(sizeWithFont("", font, {148, 2000}), (Size {0, 0}));
}

} // namespace
} // namespace orbisend::ui
