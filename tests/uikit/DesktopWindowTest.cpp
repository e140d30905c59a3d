/*
 * Tests the window as a desktop Qt widget hosts it: a content scale tied to the host's size, keys
 * that answer the front alert, a window closed with alerts up, close requests, button focus and
 * hover, and scrolled table drawing and hits. It also covers file drops and wheel scrolling and
 * zooming. Views keep their frames in points while their Qt widgets are placed at the content
 * scale. The fixture resets the scale and clears the shared alert queue after each test, and
 * press() follows each key with settle() so the alerts have reacted before anything is checked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "UIKitFixture.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/MBAlertView.h"
#include "uikit/TableView.h"

namespace orbisend::ui {
namespace {

// The window as a desktop shows it: a content scale that follows its size, keys that answer the
// front alert, and scrolled content that is drawn (and hit) where it scrolled to.
class DesktopWindowTest : public UIKitTest {
protected:
    ~DesktopWindowTest() override
    {
        MBAlertView::clearQueue();
        m_window.setContentScale(1.0);
    }

    // The window's widget sits in a parent widget that acts as the desktop host; the tests resize,
    // grab, focus and close that parent.
    QWidget* host() const { return m_window.widget()->parentWidget(); }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        m_window.pressKey(key, modifiers);
        settle();
    }
};

TEST_F(DesktopWindowTest, ResizingScalesTheScreenAndTouchesStillLandOnTheirViews)
{
    int taps = 0;
    auto* button = new Button(ButtonType::RoundedRect, {100, 200, 120, 40});
    button->addTarget(TouchUpInside, [&](Control&) { ++taps; });
    m_window.addSubview(button);

    // At scale 2 the 320 by 480 screen becomes 640 by 960, and the button's frame (100, 200, 120,
    // 40) maps to widget pixels (200, 400, 240, 80).
    m_window.setContentScale(2.0);
    EXPECT_EQ(host()->size(), QSize(640, 960));
    EXPECT_EQ(button->widget()->geometry(), QRect(200, 400, 240, 80));
    EXPECT_EQ(m_window.screenshot().size(), QSize(640, 960));

    // A wider, lower window: the screen keeps its shape, scaled to the height and centred.
    host()->resize(900, 720);
    // At 900 by 720 the height sets the scale, 720 / 480 = 1.5, so the screen is 480 wide and
    // centred with (900 - 480) / 2 = 210 on each side.
    EXPECT_DOUBLE_EQ(m_window.contentScale(), 1.5);
    EXPECT_EQ(m_window.widget()->geometry(), QRect(210, 0, 480, 720));
    // Frames stay in points whatever the scale.
    EXPECT_EQ(button->frame(), (Rect {100, 200, 120, 40}));
    Window::tapView(*button);
    EXPECT_EQ(taps, 1);
    // Hit testing also takes points, so a point just inside the frame finds the button.
    EXPECT_EQ(m_window.hitTest({101, 201}), button);
}

// A window wider than the screen's shape shows the desktop's window colour beside the screen.
TEST_F(DesktopWindowTest, RoomBesideTheScreenHasTheDesktopsColour)
{
    // At 900 by 480 the scale is 1 and the 320-wide screen is centred, so x 10 and x 890 fall in
    // the bands beside it.
    host()->resize(900, 480);
    const QImage shown = host()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, 240), host()->palette().color(QPalette::Window));
    EXPECT_EQ(shown.pixelColor(890, 240), host()->palette().color(QPalette::Window));
}

TEST_F(DesktopWindowTest, EscapeAndReturnAnswerTheFrontAlert)
{
    struct Answers : AlertViewDelegate {
        void clickedButtonAtIndex(AlertView&, int index) override { chosen.push_back(index); }
        std::vector<int> chosen;
    } answers;
    struct Case {
        const char* name;
        int key;
        std::vector<std::string> others;
        int expected;
    };
    // Cancel is index 0 and the others follow it, so Return or Enter picks the last index, and
    // picks 0 when the cancel button is alone.
    const Case cases[] = {
        {"Escape is the cancel button", Qt::Key_Escape, {"Yes"}, 0},
        {"Return is the other button", Qt::Key_Return, {"Yes"}, 1},
        {"Return is the last of several", Qt::Key_Enter, {"Email", "Twitter"}, 2},
        {"Return on a lone cancel button", Qt::Key_Return, {}, 0},
    };
    for (const Case& row : cases) {
        answers.chosen.clear();
        auto* alert = new AlertView("Orbisend", row.name, &answers, "No", row.others);
        alert->show();
        press(row.key);
        EXPECT_EQ(answers.chosen, std::vector<int> {row.expected}) << row.name;
        // Lets each alert finish leaving before the next row shows a new one.
        advance(1);
        settle();
    }

    // The queued alert: Escape is its cancel button, Return its positive one.
    std::vector<std::string> actions;
    MBAlertView* queued
        = MBAlertView::alertWithBody("Peer would like to connect", "Cancel", [&] { actions.push_back("cancel"); });
    queued->addButtonWithText("Decline", MBAlertViewItemTypeDestructive, [&] { actions.push_back("decline"); });
    queued->addButtonWithText("Accept", MBAlertViewItemTypePositive, [&] { actions.push_back("accept"); });
    queued->addToDisplayQueue();
    settle();
    // Return picks Accept, the positive button, over Decline. Escape then picks Ok, the second
    // alert's cancel button.
    press(Qt::Key_Return);
    MBAlertView* second = MBAlertView::alertWithBody("Select something", "Ok", [&] { actions.push_back("ok"); });
    second->addToDisplayQueue();
    settle();
    press(Qt::Key_Escape);
    EXPECT_EQ(actions, (std::vector<std::string> {"accept", "ok"}));

    // With nothing in front, the keys do nothing (and nothing breaks).
    press(Qt::Key_Escape);
    press(Qt::Key_Return);
    EXPECT_EQ(actions.size(), 2u);
}

TEST_F(DesktopWindowTest, AWindowClosedWithAlertsAndASheetOnScreenGoesCleanly)
{
    {
        // A second window is shown inside the block; leaving the block destroys it while a
        // standard alert, a queued alert and a sheet are all on screen.
        Window other(Idiom::Phone);
        other.makeKeyAndVisible();
        (new AlertView("Orbisend", "Quit now?", nullptr, "No", {"Yes"}))->show();
        MBAlertView::alertWithBody("Camera is not available on this device", "Ok", {})->addToDisplayQueue();
        auto* sheet = new ActionSheet("Share", "Cancel", "Send", {"Email"});
        sheet->showInView(&other);
        settle();
        ASSERT_NE(MBAlertView::currentAlert(), nullptr);
    }
    // Destroying the window also took down the current queued alert.
    EXPECT_EQ(MBAlertView::currentAlert(), nullptr);
    // The fixture's window is made key again so later work runs against it.
    m_window.makeKeyAndVisible();
    settle();
}

TEST_F(DesktopWindowTest, CtrlQAndClosingAskTheCloseHandler)
{
    int asked = 0;
    m_window.setCloseHandler([&] { ++asked; });
    // Ctrl+Q and a close request on the host both go to the handler, and the host stays visible,
    // so closing is left to the handler.
    press(Qt::Key_Q, Qt::ControlModifier);
    host()->close();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(host()->isVisible());
}

TEST_F(DesktopWindowTest, AFocusedButtonAnswersSpaceAndShowsItsStates)
{
    int taps = 0;
    auto* button = new Button(ButtonType::RoundedRect, {20, 100, 120, 40});
    button->addTarget(TouchUpInside, [&](Control&) { ++taps; });
    m_window.addSubview(button);
    button->widget()->setFocus();
    // Space on the focused button fires TouchUpInside just as a tap does.
    m_window.pressKey(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(taps, 1);

    const QImage plain = button->widget()->grab().toImage();
    button->setHovered(true);
    // Hovering changes how the button is drawn.
    EXPECT_NE(button->widget()->grab().toImage(), plain);

    // Tab from the window reaches the button and rings it.
    button->setHovered(false);
    button->widget()->clearFocus();
    QApplication::setActiveWindow(host());
    host()->setFocus();
    // Tab from the host moves focus to the button, and the focus ring also changes its image.
    press(Qt::Key_Tab);
    EXPECT_TRUE(button->widget()->hasFocus());
    EXPECT_NE(button->widget()->grab().toImage(), plain);
}

TEST_F(DesktopWindowTest, ScrolledRowsAreDrawnAndHitWhereTheyScrolledTo)
{
    struct Rows : TableViewDataSource {
        int numberOfRowsInSection(TableView&, int) override { return 100; }
        TableViewCell* cellForRowAtIndexPath(TableView& table, IndexPath path) override
        {
            TableViewCell* cell = table.dequeueReusableCellWithIdentifier("row");
            if (cell == nullptr)
                cell = new TableViewCell(TableViewCellStyle::Default, "row");
            cell->textLabel()->setText(std::to_string(path.row));
            return cell;
        }
    } rows;
    auto* table = new TableView({0, 20, 320, 460});
    table->setDataSource(&rows);
    m_window.addSubview(table);
    table->reloadData();
    // Scrolls by 30 rows of 44 points, so row 30 is the top visible row.
    table->setContentOffset({0, 44 * 30}, false);

    TableViewCell* cell = table->cellForRowAtIndexPath({0, 30});
    ASSERT_NE(cell, nullptr);
    // Row 30's widget is drawn at the top of its parent, moved by the scroll rather than left at
    // its content position of 30 × 44 = 1320.
    EXPECT_EQ(cell->widget()->geometry().topLeft(), QPoint(0, 0));
    // Window y 30 is 10 points into the table, which starts at y 20, and so lies in row 30. The
    // hit may be a subview of the cell, so the loop walks up to the cell.
    View* hit = m_window.hitTest({160, 30});
    while (hit != nullptr && dynamic_cast<TableViewCell*>(hit) == nullptr)
        hit = hit->superview();
    EXPECT_EQ(hit, cell);
}

// Files dragged in from a file manager: the view under the pointer may take them, else the
// window's handler; nobody taking them refuses the drop.
TEST_F(DesktopWindowTest, DroppedFilesReachTheViewUnderThemOrTheWindow)
{
    struct Tray : View {
        using View::View;
        // Accepts every drag but keeps the paths only when they are dropped.
        bool filesDragged(const std::vector<std::string>& paths, Point, bool dropped) override
        {
            if (dropped)
                taken = paths;
            return true;
        }
        std::vector<std::string> taken;
    };
    auto* tray = new Tray({0, 300, 320, 100});
    m_window.addSubview(tray);
    std::vector<std::string> handed;
    // The handler's answer can be switched off to show a refused drop.
    bool accepts = true;
    m_window.setFileDropHandler([&](const std::vector<std::string>& paths, bool dropped) {
        if (dropped)
            handed = paths;
        return accepts;
    });

    // At (100, 350) the tray, which spans y 300 to 400, takes the files, and the window handler
    // never records them.
    EXPECT_TRUE(m_window.dropFiles({"/tmp/a photo.png", "/tmp/b.vcf"}, {100, 350}));
    EXPECT_EQ(tray->taken, (std::vector<std::string> {"/tmp/a photo.png", "/tmp/b.vcf"}));
    EXPECT_TRUE(handed.empty());
    // At (100, 100) no view is under the files, so the window handler takes them.
    EXPECT_TRUE(m_window.dropFiles({"/tmp/c.mp4"}, {100, 100}));
    EXPECT_EQ(handed, std::vector<std::string> {"/tmp/c.mp4"});
    accepts = false;
    handed.clear();
    // When the handler refuses, dropFiles returns false and the handler is not called with dropped
    // set, so handed stays empty.
    EXPECT_FALSE(m_window.dropFiles({"/tmp/d.txt"}, {100, 100}));
    EXPECT_TRUE(handed.empty());
}

TEST_F(DesktopWindowTest, TheWheelScrollsAndWithCtrlOrOnAPictureZooms)
{
    auto* scroll = new ScrollView({0, 20, 320, 460});
    scroll->setContentSize({320, 2000});
    m_window.addSubview(scroll);
    // Notches of a wheel (no pixel deltas), with Ctrl held or not.
    auto wheel = [&](Point at, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Each notch counts as 48 units of wheel delta.
        m_window.turnWheel(at, 0, notches * 48.0, WheelSource::Notches, modifiers);
    };
    // Two notches down scroll 96 points; five notches up would reach -144, which is clamped to 0.
    wheel({100, 120}, -2);
    EXPECT_EQ(scroll->contentOffset().y, 96);
    wheel({100, 120}, 5);
    EXPECT_EQ(scroll->contentOffset().y, 0);

    auto* picture = new View({0, 0, 320, 460});
    auto* zooming = new ScrollView({0, 20, 320, 460});
    zooming->addSubview(picture);
    zooming->setViewForZooming(picture);
    zooming->setMaximumZoomScale(4);
    m_window.addSubview(zooming);
    // Ctrl with three notches zooms in around the pointer.
    wheel({160, 250}, 3, Qt::ControlModifier);
    EXPECT_GT(zooming->zoomScale(), 1.2);
    // The point under the pointer stays put.
    EXPECT_NEAR((zooming->contentOffset().x + 160) / zooming->zoomScale(), 160, 0.5);
    // With wheel zooming on, the wheel zooms even without Ctrl, and 40 notches out stop at scale
    // 1.0.
    zooming->setWheelZooms(true);
    wheel({160, 250}, -40);
    EXPECT_EQ(zooming->zoomScale(), 1.0);
}

} // namespace
} // namespace orbisend::ui
