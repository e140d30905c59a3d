/*
 * Tests the UI kit's controls as a user drives them through the fixture window: Switch and Slider
 * by taps and drags, and TextField and SearchBar by key presses that reach their delegates. It
 * also covers the bottom pull-to-refresh manager, fed from a TableView's scroll, drag-end and
 * wheel hooks, and ScrollView zoom limits. Small recording delegates count the callbacks, and the
 * tests check those counts. The pull test wires the table's hooks to the manager by hand and
 * unhooks them, together with the data source, at the end, because the manager, client and rows
 * are locals.
 */
#include <QApplication>
#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "UIKitFixture.h"
#include "uikit/ImageView.h"
#include "uikit/MNMBottomPullToRefreshManager.h"
#include "uikit/SearchBar.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/TextField.h"

namespace orbisend::ui {
namespace {

using ControlsTest = UIKitTest;

TEST_F(ControlsTest, SwitchFlipsOnTapAndSliderFollowsTheFinger)
{
    // The switch is given a zero size and sizes itself to 79 by 27, as checked below.
    auto* toggle = new Switch({20, 40, 0, 0});
    auto* slider = new Slider({20, 100, 223, 23});
    slider->setMinimumValue(1);
    slider->setMaximumValue(5);
    m_window.addSubview(toggle);
    m_window.addSubview(slider);
    int changes = 0;
    toggle->addTarget(ValueChanged, [&](Control&) { ++changes; });
    EXPECT_EQ(toggle->frame().size(), (Size {79, 27}));

    Window::tapView(*toggle);
    EXPECT_TRUE(toggle->isOn());
    Window::tapView(*toggle);
    EXPECT_FALSE(toggle->isOn());
    // Each flip fires ValueChanged, so two taps give two changes.
    EXPECT_EQ(changes, 2);

    double reported = 0;
    slider->addTarget(ValueChanged, [&](Control& control) { reported = static_cast<Slider&>(control).value(); });
    // The touch starts at x 31.5, which is 11.5 points inside the slider's left edge, and at y
    // 111, inside its band from 100 to 123. Dragging to x 300, past its right edge at 243, pins
    // the value to the maximum of 5.
    m_window.touchDown({20 + 11.5, 111});
    m_window.touchMove({300, 111});
    m_window.touchUp({300, 111});
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(reported, 5);
}

class ReturnCounter : public TextFieldDelegate {
public:
    bool textFieldShouldReturn(TextField& field) override
    {
        ++returns;
        // Resigning first responder is what ends the editing, which the test sees as ended
        // reaching 1.
        field.resignFirstResponder();
        return true;
    }
    void textFieldDidEndEditing(TextField&) override { ++ended; }
    int returns = 0;
    int ended = 0;
};

TEST_F(ControlsTest, TextFieldAsksItsDelegateOnReturn)
{
    auto* field = new TextField({20, 40, 200, 31});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("Device name");
    field->setReturnKeyType(ReturnKeyType::Done);
    m_window.addSubview(field);
    ReturnCounter counter;
    field->setDelegate(&counter);
    EXPECT_EQ(field->placeholder(), "Device name");

    field->becomeFirstResponder();
    EXPECT_TRUE(field->isFirstResponder());
    // The Return key goes through the window to the first responder, which asks its delegate
    // whether to return.
    m_window.pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(counter.returns, 1);
    EXPECT_EQ(counter.ended, 1);
    EXPECT_FALSE(field->isFirstResponder());
}

// A text longer than its field: once nobody types in it, the field reads from the start, whether
// the text was set by the program or typed and the editing ended.
TEST_F(ControlsTest, TextFieldNotEditedShowsTheStartOfALongText)
{
    const std::string text = "I've uploaded an image with Orbisend, and here is why";
    // Each row fills the field in a different way, and both must leave the cursor at 0 so the
    // field shows the start of the text.
    struct Case {
        const char* name;
        std::function<void(TextField&)> fill;
    };
    const std::vector<Case> cases = {
        {"set by the program", [&](TextField& field) { field.setText(text); }},
        {"typed, then Return",
            [&](TextField& field) {
                field.becomeFirstResponder();
                // Key code 0 with the whole text types all of it in one event.
                m_window.pressKey(0, Qt::NoModifier, QString::fromStdString(text));
                field.resignFirstResponder();
            }},
    };
    for (const Case& row : cases) {
        // The field is 120 points wide, far narrower than the text, so its start is only shown if
        // the cursor goes back to 0.
        auto* field = new TextField({20, 40, 120, 31});
        m_window.addSubview(field);
        row.fill(*field);
        EXPECT_EQ(field->text(), text) << row.name;
        EXPECT_EQ(field->lineEdit()->cursorPosition(), 0) << row.name;
    }
}

class SearchListener : public SearchBarDelegate {
public:
    void textDidChange(SearchBar&, const std::string& text) override { texts.push_back(text); }
    void searchBarCancelButtonClicked(SearchBar&) override { ++cancels; }
    std::vector<std::string> texts;
    int cancels = 0;
};

TEST_F(ControlsTest, SearchBarReportsTextChangesAndCancel)
{
    auto* bar = new SearchBar({0, 20, 320, 44});
    m_window.addSubview(bar);
    SearchListener listener;
    bar->setDelegate(&listener);
    bar->setShowsCancelButton(true);
    // The inner line edit is focused directly so the key press lands in it.
    bar->textField()->lineEdit()->setFocus();
    m_window.pressKey(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(listener.texts, std::vector<std::string> {"a"});
    // With the cancel button shown, the text field is shortened so it ends left of the button.
    EXPECT_LT(bar->textField()->frame().maxX(), bar->cancelButton()->frame().x);
    Window::tapView(*bar->cancelButton());
    EXPECT_EQ(listener.cancels, 1);
}

class MoreClient : public MNMBottomPullToRefreshManagerClient {
public:
    void bottomPullToRefreshTriggered(MNMBottomPullToRefreshManager&) override { ++triggered; }
    int triggered = 0;
};

// Twenty rows of one reused cell kind, at 44 points a row, make content 880 points tall.
class FewRows : public TableViewDataSource {
public:
    int numberOfRowsInSection(TableView&, int) override { return 20; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, IndexPath) override
    {
        TableViewCell* cell = table.dequeueReusableCellWithIdentifier("c");
        return cell != nullptr ? cell : new TableViewCell(TableViewCellStyle::Default, "c");
    }
};

TEST_F(ControlsTest, PullingOrWheelingPastTheEndAsksForMore)
{
    FewRows rows;
    MoreClient client;
    auto* table = new TableView({0, 20, 320, 460});
    table->setDataSource(&rows);
    m_window.addSubview(table);
    table->reloadData();
    MNMBottomPullToRefreshManager more(60, table, &client);
    // The manager learns of scrolling and release only through these hooks.
    table->onScroll = [&](ScrollView&) { more.tableViewScrolled(); };
    table->onEndDragging = [&](ScrollView&, bool) { more.tableViewReleased(); };
    EXPECT_EQ(more.text(), "Pull to get more...");
    // The pull view sits just below the last row, at 20 times 44 = 880.
    EXPECT_EQ(more.pullToRefreshView()->frame().y, 20 * 44);

    // To the end, then 80 points further (the content follows at half pace past the end).
    const double end = 20 * 44 - 460;
    // The end is at 880 - 460 = 420, so a drag of 420 reaches it without pulling and the state
    // stays Idle. A further 140 points of finger pulls past the manager's threshold.
    m_window.touchDown({160, 470});
    m_window.touchMove({160, 470 - end});
    EXPECT_EQ(more.state(), MNMBottomPullToRefreshManager::State::Idle);
    m_window.touchMove({160, 470 - end - 140});
    EXPECT_EQ(more.text(), "Release now!");
    m_window.touchUp({160, 470 - end - 140});
    EXPECT_EQ(more.text(), "Loading...");
    // Releasing there starts loading and calls the client exactly once.
    EXPECT_EQ(client.triggered, 1);

    // Finishing the reload puts the text back, ready for the next pull.
    more.tableViewReloadFinished();
    EXPECT_EQ(more.text(), "Pull to get more...");
    advance(1.0); // the table settles back while the client and rows still exist

    // A mouse wheel cannot pull: turned on at the end, it asks for more; before the end and
    // upwards it only scrolls.
    table->onWheelPastEnd = [&](ScrollView&) { more.tableViewWheeledPastEnd(); };
    table->setContentOffset({0, 0}, false);
    // The wheel scrolls 48, then 420 - 48 = 372, landing exactly on the end. Both moves scroll, so
    // both return true and nothing is asked for.
    EXPECT_TRUE(table->scrollWheel({160, 200}, 0, -48, false));
    EXPECT_TRUE(table->scrollWheel({160, 200}, 0, -(end - 48), false));
    EXPECT_EQ(table->contentOffset().y, end);
    EXPECT_EQ(client.triggered, 1);
    // At the end the wheel cannot move, so it returns false, and the past-end hook starts loading.
    EXPECT_FALSE(table->scrollWheel({160, 200}, 0, -48, false));
    EXPECT_EQ(more.text(), "Loading...");
    EXPECT_EQ(client.triggered, 2);
    table->scrollWheel({160, 200}, 0, -48, false); // still loading: asks once
    EXPECT_EQ(client.triggered, 2);
    more.tableViewReloadFinished();

    // The hooks and data source are removed because rows, client and more are locals, while the
    // table lives on in the window.
    table->onScroll = nullptr;
    table->onEndDragging = nullptr;
    table->onWheelPastEnd = nullptr;
    table->setDataSource(nullptr);
}

TEST_F(ControlsTest, ScrollViewZoomsWithinItsLimits)
{
    auto* scroll = new ScrollView({0, 20, 320, 460});
    auto* picture = new ImageView(Rect {0, 0, 320, 460});
    scroll->addSubview(picture);
    scroll->setContentSize({320, 460});
    scroll->setViewForZooming(picture);
    scroll->setMaximumZoomScale(3.0);
    m_window.addSubview(scroll);

    // A zero-size rect at (100, 100) zooms to the 3.0 maximum. The picture grows to 320×3 by 460×3
    // = 960 by 1380, and the point, now at (300, 300), is centred in the 320 by 460 view, giving
    // an offset of (300 - 160, 300 - 230).
    scroll->zoomToRect({100, 100, 0, 0}, false);
    EXPECT_EQ(scroll->zoomScale(), 3.0);
    EXPECT_EQ(picture->frame().size(), (Size {960, 1380}));
    EXPECT_EQ(scroll->contentOffset(), (Point {300 - 160, 300 - 230}));
    // Scales above the maximum are clamped to 3.0.
    scroll->setZoomScale(10.0);
    EXPECT_EQ(scroll->zoomScale(), 3.0);
    // At scale 1 the content fits the view exactly, so the offset returns to (0, 0).
    scroll->setZoomScale(1.0);
    EXPECT_EQ(scroll->contentOffset(), (Point {0, 0}));
}

} // namespace
} // namespace orbisend::ui
