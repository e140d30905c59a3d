/*
 * Checks the navigation controller against a controller that logs every lifecycle and rotation
 * callback into a shared journal, so the exact order of appear, disappear and rotate calls can be
 * compared as a list. The fixture builds a stack holding one journal controller as root, installs
 * it as the window's root and clears the journal, so each test sees only the calls it caused.
 * Other tests cover the navigation bar and toolbar, modal presentation with completion blocks,
 * rotation resizing and the window size for each idiom.
 */
#include <gtest/gtest.h>

#include "UIKitFixture.h"
#include "uikit/BarButtonView.h"
#include "uikit/NavigationController.h"

namespace orbisend::ui {
namespace {

// Writes each lifecycle call into a shared journal as "name:call".
class JournalController : public ViewController {
public:
    JournalController(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name))
        , m_journal(journal)
    {
        // Using the name as the title lets the bar test expect the navigation bar label and back
        // button to show "second" and "root".
        setTitle(m_name);
    }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void willRotateToInterfaceOrientation(InterfaceOrientation, double) override { note("willRotate"); }
    void didRotateFromInterfaceOrientation(InterfaceOrientation) override { note("didRotate"); }

private:
    // Entries read like "root:willAppear". The journal is held by reference, so the vector must
    // outlive every controller that writes to it.
    void note(const char* call) { m_journal.push_back(m_name + ":" + call); }
    std::string m_name;
    std::vector<std::string>& m_journal;
};

class NavigationTest : public UIKitTest {
protected:
    NavigationTest()
    {
        m_root = std::make_shared<JournalController>("root", m_journal);
        m_navigation = std::make_shared<NavigationController>(m_root);
        m_window.setRootViewController(m_navigation);
        // Clearing after the window takes the navigation controller drops the root's load and
        // appear entries, so each test's journal starts empty.
        m_journal.clear();
    }
    // Derived members, the journal among them, are destroyed before the base fixture's window and
    // its final run-loop advance. The navigation controller is therefore detached first, so late
    // lifecycle calls do not reach a destroyed journal.
    ~NavigationTest() override { m_window.setRootViewController(nullptr); }
    std::vector<std::string> m_journal;
    std::shared_ptr<JournalController> m_root;
    std::shared_ptr<NavigationController> m_navigation;
};

TEST_F(NavigationTest, PushAndPopCallTheLifecycleInPlatformOrder)
{
    auto second = std::make_shared<JournalController>("second", m_journal);
    // An animated push sends load and both will-calls at once and holds the did-calls until the
    // transition has run. Advancing 0.01 seconds past transitionDuration makes sure its end has
    // fired.
    m_navigation->pushViewController(second, true);
    EXPECT_EQ(m_journal, (std::vector<std::string> {"second:load", "root:willDisappear", "second:willAppear"}));
    advance(NavigationController::transitionDuration + 0.01);
    EXPECT_EQ(m_journal,
        (std::vector<std::string> {
            "second:load", "root:willDisappear", "second:willAppear", "root:didDisappear", "second:didAppear"}));
    EXPECT_EQ(second->navigationController(), m_navigation.get());
    EXPECT_EQ(second->view()->frame(), m_navigation->contentFrame());
    // Once the push finishes, the root's view is taken out of the hierarchy, not merely covered.
    EXPECT_EQ(m_root->view()->superview(), nullptr);

    m_journal.clear();
    EXPECT_EQ(m_navigation->popViewController(true), second);
    advance(NavigationController::transitionDuration + 0.01);
    EXPECT_EQ(m_journal,
        (std::vector<std::string> {
            "second:willDisappear", "root:willAppear", "second:didDisappear", "root:didAppear"}));
    EXPECT_EQ(m_navigation->topViewController(), m_root.get());
    // Popping when only the root is left returns null.
    EXPECT_EQ(m_navigation->popViewController(true), nullptr);
}

TEST_F(NavigationTest, BarShowsTitleItemsAndABackButtonThatPops)
{
    auto second = std::make_shared<JournalController>("second", m_journal);
    int refreshed = 0;
    auto refresh
        = BarButtonItem::withTitle("Refresh", BarButtonItemStyle::Bordered, [&](BarButtonItem&) { ++refreshed; });
    second->navigationItem().setRightBarButtonItem(refresh);
    // Pushed without animation, so the bar reflects the second controller immediately.
    m_navigation->pushViewController(second, false);

    NavigationBar* bar = m_navigation->navigationBar();
    EXPECT_EQ(bar->titleLabel()->text(), "second");
    ASSERT_NE(bar->backButton(), nullptr);
    // The back button carries the previous controller's title.
    EXPECT_EQ(bar->backButton()->item().title(), "root");
    View* refreshView = bar->viewForItem(*refresh);
    ASSERT_NE(refreshView, nullptr);
    Window::tapView(*refreshView);
    EXPECT_EQ(refreshed, 1);

    // A title change after the push reaches the bar's label at once.
    second->setTitle("renamed");
    EXPECT_EQ(bar->titleLabel()->text(), "renamed");

    // Tapping back pops with animation. After a second, the bar has no back button because only
    // the root remains.
    Window::tapView(*bar->backButton());
    advance(1.0);
    EXPECT_EQ(m_navigation->topViewController(), m_root.get());
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "root");
}

TEST_F(NavigationTest, ToolbarShowsTheTopControllersItemsWithFlexibleSpaces)
{
    auto send = BarButtonItem::withTitle("Send", BarButtonItemStyle::Done);
    auto selectAll = BarButtonItem::withTitle("Select All", BarButtonItemStyle::Bordered);
    // The flexible space between the two items pushes Send toward the left edge and Select All
    // toward the right, which the 100 and 200 point checks below assert loosely.
    m_root->setToolbarItems({send, BarButtonItem::flexibleSpace(), selectAll});
    m_navigation->setToolbarHidden(false, true);
    advance(0.5);
    Toolbar* toolbar = m_navigation->toolbar();
    EXPECT_FALSE(toolbar->isHidden());
    // The shown toolbar sits on the bottom edge of the navigation view, and the root's content
    // view ends exactly where the toolbar begins.
    EXPECT_EQ(toolbar->frame().maxY(), m_navigation->view()->bounds().height);
    View* sendView = toolbar->viewForItem(*send);
    View* selectView = toolbar->viewForItem(*selectAll);
    ASSERT_NE(sendView, nullptr);
    ASSERT_NE(selectView, nullptr);
    EXPECT_LT(sendView->frame().maxX(), 100);
    EXPECT_GT(selectView->frame().x, 200);
    EXPECT_EQ(m_root->view()->frame().maxY(), toolbar->frame().y);
}

TEST_F(NavigationTest, ModalPresentationCoversAndDismissalCompletes)
{
    auto modal = std::make_shared<JournalController>("modal", m_journal);
    bool presented = false;
    bool dismissed = false;
    // The completion is not called synchronously; 0.31 seconds of run-loop time is enough for it
    // to fire.
    m_navigation->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_FALSE(presented);
    advance(0.31);
    EXPECT_TRUE(presented);
    // The modal covers the window's application frame, not just the navigation content area.
    EXPECT_EQ(modal->view()->frame(), m_window.applicationFrame());
    EXPECT_EQ(modal->presentingViewController(), m_navigation.get());
    // The journal records the root's disappear calls interleaved with the modal's, so presenting
    // over the navigation controller reaches its top controller.
    EXPECT_EQ(m_journal,
        (std::vector<std::string> {
            "modal:load", "root:willDisappear", "modal:willAppear", "root:didDisappear", "modal:didAppear"}));
    modal->dismissViewController(true, [&] { dismissed = true; });
    advance(0.31);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(m_navigation->presentedViewController(), nullptr);
    // Dismissal also removes the modal's view from its superview.
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(NavigationTest, RotationResizesTheWindowAndTellsTheControllers)
{
    // Landscape turns the phone's 320 by 480 window into 480 by 320. The navigation view starts at
    // y 20 and is 20 points shorter, matching the application frame's top offset.
    m_window.setOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(m_window.frame().size(), (Size {480, 320}));
    EXPECT_EQ(m_navigation->view()->frame(), Rect(0, 20, 480, 300));
    EXPECT_EQ(m_navigation->navigationBar()->frame().width, 480);
    // Only the root, as the top controller, is told of the rotation, with exactly one will-call
    // and one did-call.
    EXPECT_EQ(m_journal, (std::vector<std::string> {"root:willRotate", "root:didRotate"}));
    EXPECT_EQ(m_root->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
}

// Parses each idiom name and builds a landscape window for it, expecting the portrait size with
// width and height swapped. The application frame must still start 20 points down, and an unknown
// name such as "watch" must be rejected.
TEST(WindowSizes, EachIdiomHasItsScreen)
{
    const struct {
        const char* name;
        Idiom idiom;
        Size size;
    } cases[] = {{"phone", Idiom::Phone, {320, 480}}, {"phone-tall", Idiom::PhoneTall, {320, 568}},
        {"tablet", Idiom::Tablet, {768, 1024}}};
    for (const auto& test : cases) {
        Idiom parsed = Idiom::Phone;
        ASSERT_TRUE(parseIdiom(test.name, parsed));
        EXPECT_EQ(parsed, test.idiom);
        Window window(test.idiom, InterfaceOrientation::LandscapeLeft);
        EXPECT_EQ(window.frame().size(), (Size {test.size.height, test.size.width})) << test.name;
        EXPECT_EQ(window.applicationFrame().y, 20);
    }
    Idiom ignored;
    EXPECT_FALSE(parseIdiom("watch", ignored));
}

} // namespace
} // namespace orbisend::ui
