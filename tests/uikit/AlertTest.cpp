/*
 * Tests the UI kit's alert and notice views on the fixture window: the queued MBAlertView that
 * shows one alert at a time, the delegate-driven AlertView, the MBProgressHUD and MBHUDView
 * overlays, NoticeBanner and ActionSheet. Each test builds views and taps them through Window. It
 * then uses the fixture's settle() to let pending work run and advance() to move time forward, and
 * checks callbacks, queue state and frames. The MBAlertView queue is reached only through static
 * calls, so it is shared between tests and the fixture clears it at teardown. The last test runs
 * without the fixture and installs its own ManualRunLoop, so it can destroy a window while alerts
 * are up.
 */
#include <gtest/gtest.h>

#include "UIKitFixture.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/MBAlertView.h"
#include "uikit/MBHUDView.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/NoticeBanner.h"

namespace orbisend::ui {
namespace {

class AlertTest : public UIKitTest {
protected:
    // The queue and current alert are static, so an alert left queued here would show up in the
    // next test; clearing it keeps each test independent.
    ~AlertTest() override { MBAlertView::clearQueue(); }
};

TEST_F(AlertTest, QueuedAlertsShowOneAtATimeAndEachButtonActsOnce)
{
    std::vector<std::string> actions;
    // Both alerts are built before either is queued: the order of addToDisplayQueue, not of
    // creation, decides which one shows first, as the third test also shows.
    MBAlertView* first = MBAlertView::alertWithBody("Peer\nwould you like to connect ?", "", {});
    first->addButtonWithText("Accept", MBAlertViewItemTypePositive, [&] { actions.push_back("accept"); });
    first->addButtonWithText("Decline", MBAlertViewItemTypeDestructive, [&] { actions.push_back("decline"); });
    MBAlertView* second = MBAlertView::alertWithBody("Select something", "Ok", [&] { actions.push_back("ok"); });
    first->addToDisplayQueue();
    second->addToDisplayQueue();
    settle();

    EXPECT_EQ(MBAlertView::currentAlert(), first);
    EXPECT_TRUE(first->isOnScreen());
    EXPECT_FALSE(second->isOnScreen());
    // The shown alert has left the queue, so only the second one still waits and the count is 1.
    EXPECT_EQ(MBAlertView::queuedCount(), 1u);
    Button* accept = first->buttonWithText("Accept");
    ASSERT_NE(accept, nullptr);

    Window::tapView(*accept);
    m_window.tap({1, 479}); // a stray second tap where the button was must not act again
    // Accept ran once, even with the stray tap, and Decline never ran.
    EXPECT_EQ(actions, std::vector<std::string> {"accept"});
    EXPECT_EQ(MBAlertView::currentAlert(), nullptr);
    // Dismissal clears the current alert at once, but the next queued alert only comes up once
    // pending work has run.
    settle();
    EXPECT_EQ(MBAlertView::currentAlert(), second);
    EXPECT_EQ(second->bodyLabel()->text(), "Select something");

    Window::tapView(*second->buttonWithText("Ok"));
    settle();
    EXPECT_EQ(actions, (std::vector<std::string> {"accept", "ok"}));
    EXPECT_EQ(MBAlertView::currentAlert(), nullptr);
    EXPECT_EQ(MBAlertView::queuedCount(), 0u);
}

TEST_F(AlertTest, QueuedAlertKindsDrawTheirColours)
{
    MBAlertView* alert = MBAlertView::alertWithBody("Body", "Cancel", {});
    alert->addButtonWithText("Plain", MBAlertViewItemTypeDefault, {});
    alert->addButtonWithText("Delete", MBAlertViewItemTypeDestructive, {});
    alert->addButtonWithText("Go", MBAlertViewItemTypePositive, {});
    alert->addToDisplayQueue();
    settle();
    // buttons() lists the added buttons in the order they were added, then the cancel button,
    // giving four here.
    const std::vector<Button*> buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0]->backgroundColor(), Color::whiteColor());
    // Only the red part is pinned, and it must exceed blue, so the exact destructive shade can
    // change without breaking the test.
    EXPECT_EQ(buttons[1]->backgroundColor().red, MBAlertView::colorForItemType(1).red);
    EXPECT_GT(buttons[1]->backgroundColor().red, buttons[1]->backgroundColor().blue);
    EXPECT_EQ(buttons[2]->backgroundColor(), Color::rgb(0.196, 0.608, 1.0));
    EXPECT_EQ(buttons[3]->currentTitle(), "Cancel"); // cancel comes last
    // The cancel button is laid out below the last added button.
    EXPECT_LT(buttons[2]->frame().y, buttons[3]->frame().y);
}

TEST_F(AlertTest, AnActionThatQueuesAnAlertLinesItUpBehindTheWaitingOnes)
{
    std::vector<std::string> shown;
    MBAlertView* second = MBAlertView::alertWithBody("second", "Ok", {});
    // The first alert's Ok action queues a third alert while the second is still waiting; the loop
    // below checks that it lines up behind the second rather than jumping ahead.
    MBAlertView* first = MBAlertView::alertWithBody(
        "first", "Ok", [&] { MBAlertView::alertWithBody("third", "Ok", {})->addToDisplayQueue(); });
    first->addToDisplayQueue();
    second->addToDisplayQueue();
    settle();
    // The loop taps Ok on whatever alert is current until none is left, and each settle() brings
    // up the next one.
    while (MBAlertView* current = MBAlertView::currentAlert()) {
        shown.push_back(current->body());
        Window::tapView(*current->buttonWithText("Ok"));
        settle();
    }
    EXPECT_EQ(shown, (std::vector<std::string> {"first", "second", "third"}));
}

// Records each click as a (tag, index) pair and each dismissal's index, so a tap can be told apart
// from a programmatic dismissal.
class Answers : public AlertViewDelegate {
public:
    void clickedButtonAtIndex(AlertView& alert, int index) override { clicked.emplace_back(alert.tag(), index); }
    void didDismissWithButtonIndex(AlertView&, int index) override { dismissed.push_back(index); }
    std::vector<std::pair<int, int>> clicked;
    std::vector<int> dismissed;
};

TEST_F(AlertTest, StandardAlertAnswersByIndexAndMakesRoomForACheckBox)
{
    Answers answers;
    // The cancel title "No" takes index 0 and the other titles follow from 1, so "Yes" is index 1,
    // as the checks below rely on.
    auto* alert = new AlertView("Orbisend", "Do you want to transfer this file ?", &answers, "No", {"Yes"});
    alert->setTag(1);
    auto* box = new Button(ButtonType::Custom, {7, 0, 28, 28});
    alert->addSubview(box);
    alert->show();
    EXPECT_EQ(AlertView::visibleAlerts(), std::vector<AlertView*> {alert});
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "No");

    // Taller by the box, as a caller adding a check box does: buttons stay at the bottom.
    const double messageBottom = alert->messageLabel()->frame().maxY();
    const Rect before = alert->frame();
    // The alert grows by 32 points, which is the 28-point box plus margins, and the box is placed
    // 2 points below the message. The buttons must still start below the box, so setFrame has to
    // lay them out again at the new bottom.
    alert->setFrame({before.x, before.y, before.width, before.height + 32});
    box->setFrame({7, messageBottom + 2, 28, 28});
    EXPECT_GE(alert->buttonAtIndex(1)->frame().y, box->frame().maxY());

    Window::tapView(*alert->buttonAtIndex(1));
    EXPECT_EQ(answers.clicked, (std::vector<std::pair<int, int>> {{1, 1}}));
    // One tap both reports the click and dismisses the alert with the same index.
    EXPECT_EQ(answers.dismissed, std::vector<int> {1});
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    auto* second = new AlertView("Orbisend", "Waiting", &answers, "Cancel");
    second->show();
    second->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(answers.clicked.size(), 1u); // programmatic dismissal is no click
    // The dismissal is still reported, and its 0 follows the earlier 1.
    EXPECT_EQ(answers.dismissed, (std::vector<int> {1, 0}));
}

TEST_F(AlertTest, ProgressDisplayShowsOverAViewAndFadesAwayWhenHidden)
{
    auto* host = new View(m_window.applicationFrame());
    m_window.addSubview(host);
    // The HUD is added to the host with animation; it covers the host's whole bounds, while its
    // centred box has a non-zero width.
    MBProgressHUD* hud = MBProgressHUD::showHUDAddedTo(host, true);
    hud->setMode(MBProgressHUDMode::Indeterminate);
    hud->setLabelText("Waiting for response");
    EXPECT_EQ(MBProgressHUD::HUDForView(host), hud);
    EXPECT_EQ(hud->frame(), host->bounds());
    EXPECT_TRUE(hud->boxFrame().width > 0);

    // An animated hide unlinks the HUD from HUDForView at once, but it stays a subview until the
    // fade is over; 0.31 seconds passes the fade.
    EXPECT_TRUE(MBProgressHUD::hideHUDForView(host, true));
    EXPECT_EQ(MBProgressHUD::HUDForView(host), nullptr);
    EXPECT_EQ(host->subviews().size(), 1u);
    advance(0.31);
    settle();
    EXPECT_TRUE(host->subviews().empty());
    // Nothing is left to hide, so a second hide returns false.
    EXPECT_FALSE(MBProgressHUD::hideHUDForView(host, true));

    MBProgressHUD* later = MBProgressHUD::showHUDAddedTo(host, false);
    later->setMode(MBProgressHUDMode::Text);
    // The hide has no animation but a 2-second delay: the HUD is still found at 1.9 seconds and is
    // gone at 2.1.
    later->hide(false, 2.0);
    advance(1.9);
    EXPECT_EQ(MBProgressHUD::HUDForView(host), later);
    advance(0.2);
    EXPECT_EQ(MBProgressHUD::HUDForView(host), nullptr);
}

TEST_F(AlertTest, TimedNoticeLeavesAfterItsTime)
{
    // The 2.0 is its display time: the notice is still listed at 1.9 seconds and gone after 2.1.
    MBHUDView* notice = MBHUDView::hudWithBody("The address book is locked", 0, 2.0, true);
    EXPECT_EQ(MBHUDView::visibleNotices(), std::vector<MBHUDView*> {notice});
    EXPECT_EQ(notice->bodyLabel()->text(), "The address book is locked");
    advance(1.9);
    EXPECT_EQ(MBHUDView::visibleNotices().size(), 1u);
    advance(0.2);
    EXPECT_TRUE(MBHUDView::visibleNotices().empty());
}

TEST_F(AlertTest, BannersShowByKindAtTheirOriginAndStickyOnesStay)
{
    auto* host = new View(m_window.applicationFrame());
    m_window.addSubview(host);
    NoticeBanner* error = NoticeBanner::showErrorIn(host, "Error", "The transfer failed");
    EXPECT_EQ(error->kind(), NoticeKind::Error);
    // The banner's frame starts at y 20 in the host.
    EXPECT_EQ(error->frame().y, 20);
    EXPECT_EQ(error->message(), "The transfer failed");

    NoticeBanner* sticky = NoticeBanner::showStickyIn(host, "Exists available connection(s)");
    EXPECT_EQ(NoticeBanner::bannerIn(host), sticky); // replaced the error banner
    // A sticky banner outlives 10 seconds and leaves only when it is tapped.
    advance(10);
    settle();
    EXPECT_EQ(NoticeBanner::bannerIn(host), sticky);
    Window::tapView(*sticky);
    EXPECT_EQ(NoticeBanner::bannerIn(host), nullptr);

    NoticeBanner::showSuccessIn(host, "Transfer finished successful");
    // A success banner leaves on its own once displayDuration has passed; the extra half second is
    // margin.
    advance(NoticeBanner::displayDuration + 0.5);
    EXPECT_EQ(NoticeBanner::bannerIn(host), nullptr);
}

TEST_F(AlertTest, ActionSheetAnswersWithTheButtonIndex)
{
    auto* host = new View(m_window.applicationFrame());
    m_window.addSubview(host);
    int answer = -1;
    // The sheet has an empty title, a cancel button, one destructive title and no other buttons,
    // so the destructive button takes index 0 and cancel takes 1.
    auto* sheet = new ActionSheet("", "Cancel", "Delete Contact", {}, [&](ActionSheet&, int index) { answer = index; });
    sheet->setTag(987);
    sheet->showInView(host);
    // Time passes so the sheet reaches its shown place before its frame is checked against the
    // host's bottom edge.
    advance(0.31);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    EXPECT_EQ(sheet->frame().maxY(), host->bounds().height);
    Window::tapView(*sheet->buttonAtIndex(0));
    EXPECT_EQ(answer, 0);
    // A tap on a button reports that button's index and hides the sheet.
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace
} // namespace orbisend::ui

namespace orbisend::ui {
namespace {

// Quitting with an alert up: the window goes first and takes the alert's backdrop with it.
TEST(AlertLifetimeTest, AWindowClosedWhileAlertsShowTakesThemDownCleanly)
{
    // The test installs its own run loop as the main one and owns the window itself, so it can
    // destroy the window while a standard alert and a queued alert both show.
    ManualRunLoop loop;
    ScopedMainRunLoop installed(loop);
    auto window = std::make_unique<Window>(Idiom::Phone);
    window->makeKeyAndVisible();
    (new AlertView("Orbisend", "Do you want to receive image ?", nullptr, "No", {"Yes"}))->show();
    MBAlertView* queued = MBAlertView::alertWithBody("Bob\nwould you like to connect ?", "", {});
    queued->addButtonWithText("Accept", MBAlertViewItemTypePositive, [] {});
    queued->addToDisplayQueue();
    loop.runUntilIdle();
    // The window goes first and the queue is cleared afterwards, which is the order checked here;
    // the test passes if neither step nor the work it leaves behind crashes.
    window.reset();
    MBAlertView::clearQueue();
    loop.runUntilIdle();
    SUCCEED();
}

} // namespace
} // namespace orbisend::ui
