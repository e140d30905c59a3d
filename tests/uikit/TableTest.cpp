/*
 * Exercises the table view with one object acting as both data source and delegate. It supplies
 * three sections of fifty rows, section headers and an index, has row 1 of each section refuse
 * selection, and counts cells made and rows selected and deselected. The fixture adds a 320 by 460
 * table below the 20-point top strip and reloads it. tapRow converts a row's centre into window
 * coordinates so taps travel the same hit-testing path as real touches. Tests cover reuse while
 * scrolling, the index, single selection, drags, mouse presses, keyboard navigation and
 * type-to-find, animated reloads and cell styles.
 */
#include <gtest/gtest.h>

#include "UIKitFixture.h"
#include "uikit/TableView.h"

namespace orbisend::ui {
namespace {

// Fifty rows in each of three lettered sections, with an index; counts the cells it makes.
class Letters : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSectionsInTableView(TableView&) override { return 3; }
    // Every section reads the same count from rows, so a test can change it and then reload.
    int numberOfRowsInSection(TableView&, int) override { return rows; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, IndexPath path) override
    {
        // Takes a cell from the reuse pool when one has the identifier and only otherwise makes
        // one, counting it in made. That count is what the reuse test checks.
        TableViewCell* cell = table.dequeueReusableCellWithIdentifier("cell");
        if (cell == nullptr) {
            cell = new TableViewCell(TableViewCellStyle::Subtitle, "cell");
            ++made;
        }
        // Text is the section letter plus the row number, so section 2 row 40 reads "C40".
        cell->textLabel()->setText(std::string(1, char('A' + path.section)) + std::to_string(path.row));
        cell->detailTextLabel()->setText("detail");
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int section) override
    {
        return std::string(1, char('A' + section));
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B", "C"}; }
    std::string keyboardSearchTextForRowAtIndexPath(TableView&, IndexPath path) override
    {
        // Search text is the section letter followed by "row " and the number, so section 2 row 3
        // reads "Crow 3", which the type-to-find test spells out.
        return std::string(1, char('A' + path.section)) + "row " + std::to_string(path.row);
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath path) override
    {
        if (path.row == 1)
            return std::nullopt; // row 1 of every section refuses selection
        return path;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath path) override { selected.push_back(path); }
    void didDeselectRowAtIndexPath(TableView&, IndexPath path) override { deselected.push_back(path); }

    // rows is public so a test can grow a section before reloading it; made, selected and
    // deselected are only appended to or counted here.
    int rows = 50;
    int made = 0;
    std::vector<IndexPath> selected;
    std::vector<IndexPath> deselected;
};

class TableTest : public UIKitTest {
protected:
    TableTest()
    {
        // The frame starts at y 20 and fills the remaining 460 points of the 480-point phone
        // window.
        m_table = new TableView({0, 20, 320, 460});
        m_table->setDataSource(&m_letters);
        m_table->setDelegate(&m_letters);
        m_window.addSubview(m_table);
        // Reloading after both the data source and the delegate are set means the first load
        // already sees sections, headers and cells.
        m_table->reloadData();
    }
    void tapRow(IndexPath path)
    {
        const Rect rect = m_table->rectForRowAtIndexPath(path);
        // The row rect is in table coordinates. Converting its centre with nullptr as the target
        // gives a window point, so the tap reaches the table through hit-testing.
        m_window.tap(m_table->convertPointTo({rect.midX(), rect.midY()}, nullptr));
    }
    Letters m_letters;
    TableView* m_table;
};

TEST_F(TableTest, OnlyVisibleRowsHaveCellsAndScrolledOffCellsAreReused)
{
    const std::size_t visible = m_table->visibleCells().size();
    // Fewer than 15 cells exist for 150 rows in a 460-point table, and made equals that number, so
    // no cell was created beyond the visible ones.
    EXPECT_LT(visible, 15u);
    EXPECT_EQ(m_letters.made, static_cast<int>(visible));
    EXPECT_EQ(m_table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "A0");

    // Jumping without animation to section 2 row 40 takes section 0 row 0 off screen and brings
    // the target row on.
    m_table->scrollToRowAtIndexPath({2, 40}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(m_table->cellForRowAtIndexPath({0, 0}), nullptr);
    ASSERT_NE(m_table->cellForRowAtIndexPath({2, 40}), nullptr);
    EXPECT_EQ(m_table->cellForRowAtIndexPath({2, 40})->textLabel()->text(), "C40");
    EXPECT_LE(m_letters.made, static_cast<int>(visible) + 2); // the rest came from the pool
}

TEST_F(TableTest, SectionsHaveHeadersAndTheIndexScrollsToThem)
{
    ASSERT_EQ(m_table->numberOfSections(), 3);
    // dynamic_cast yields null unless the header for section 1 is a Label, which must show the
    // title from titleForHeaderInSection.
    auto* header = dynamic_cast<Label*>(m_table->headerViewForSection(1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "B");
    // A section's first row starts exactly where its header ends.
    EXPECT_EQ(m_table->rectForRowAtIndexPath({1, 0}).y, m_table->rectForHeaderInSection(1).maxY());
    EXPECT_EQ(m_table->sectionIndexTitles(), (std::vector<std::string> {"A", "B", "C"}));
    EXPECT_FALSE(m_table->sectionIndexView()->isHidden());

    // Tapping "B" on the index, in the middle third of its column.
    const Rect index = m_table->sectionIndexView()->frame();
    // With three titles, the centre of the index column falls in its middle third, which is "B".
    // The table must then scroll so section 1's header is at the top.
    m_window.tap(m_table->convertPointTo({index.midX(), index.midY()}, nullptr));
    EXPECT_EQ(m_table->contentOffset().y, m_table->rectForHeaderInSection(1).y);
    // Row 0 of section 1 now has a cell because it is on screen.
    EXPECT_NE(m_table->cellForRowAtIndexPath({1, 0}), nullptr);
}

TEST_F(TableTest, TapsSelectOneRowAtATimeAndRefusedRowsStayUnselected)
{
    tapRow({0, 0});
    EXPECT_EQ(m_table->indexPathForSelectedRow(), (IndexPath {0, 0}));
    EXPECT_TRUE(m_table->cellForRowAtIndexPath({0, 0})->isSelected());

    // Selecting a second row deselects the first and reports that to the delegate, keeping a
    // single selection.
    tapRow({0, 2});
    EXPECT_EQ(m_table->indexPathsForSelectedRows(), (std::vector<IndexPath> {IndexPath {0, 2}}));
    EXPECT_FALSE(m_table->cellForRowAtIndexPath({0, 0})->isSelected());
    EXPECT_EQ(m_letters.deselected, (std::vector<IndexPath> {IndexPath {0, 0}}));

    // Row 1 is refused by willSelectRowAtIndexPath, so the selection stays on row 2 and didSelect
    // is not called again.
    tapRow({0, 1});
    EXPECT_EQ(m_table->indexPathForSelectedRow(), (IndexPath {0, 2}));
    EXPECT_EQ(m_letters.selected, (std::vector<IndexPath> {{0, 0}, {0, 2}}));

    m_table->deselectRowAtIndexPath({0, 2}, true);
    EXPECT_FALSE(m_table->indexPathForSelectedRow().has_value());
    EXPECT_FALSE(m_table->cellForRowAtIndexPath({0, 2})->isSelected());

    // With selection turned off, a tap that would select row 3 leaves nothing selected.
    m_table->setAllowsSelection(false);
    tapRow({0, 3});
    EXPECT_FALSE(m_table->indexPathForSelectedRow().has_value());
}

TEST_F(TableTest, ADragScrollsInsteadOfSelecting)
{
    m_window.touchDown({100, 300});
    m_window.touchMove({100, 250});
    m_window.touchMove({100, 100});
    m_window.touchUp({100, 100});
    // The finger moves 200 points up, from y 300 to y 100, so the content scrolls by exactly 200
    // and the touch ends as a scroll with no selection.
    EXPECT_EQ(m_table->contentOffset().y, 200);
    EXPECT_TRUE(m_letters.selected.empty());
}

// Presses as a mouse makes them: the press lands on a row's label, which takes no touches, and
// whatever the outcome no row stays lit.
TEST_F(TableTest, AMousePressOnARowsLabelSelectsAndNoHighlightStays)
{
    // Counts highlighted visible cells, so a highlight left on any row shows up as a nonzero
    // count.
    auto lit = [&] {
        int count = 0;
        for (TableViewCell* cell : m_table->visibleCells())
            count += cell->isHighlighted() ? 1 : 0;
        return count;
    };
    TableViewCell& cell = *m_table->cellForRowAtIndexPath({0, 4});
    const Label& label = *cell.textLabel();
    // The press point is the label's centre in window coordinates. The assertion below checks that
    // hit testing lands on the cell or one of its descendants.
    const Point middle = label.convertPointTo(label.bounds().center(), nullptr);
    View* under = m_window.hitTest(middle);
    ASSERT_TRUE(under != nullptr && under->isDescendantOf(&cell));

    m_window.touchDown(middle);
    // The press alone lights exactly one row; lifting at the same point then selects row 4 and
    // clears the light.
    EXPECT_EQ(lit(), 1);
    m_window.touchUp(middle);
    EXPECT_EQ(m_letters.selected, (std::vector<IndexPath> {{0, 4}}));
    EXPECT_EQ(lit(), 0);

    // Dragged off far enough for the pressed row's cell to be reused: a scroll, no selection.
    m_window.touchDown(middle);
    // Dragging up to y 30 scrolls the table far enough that the pressed row's cell may serve
    // another row. The press must end as a scroll, with the selection list unchanged and no row
    // lit.
    m_window.touchMove({middle.x, middle.y - 100});
    m_window.touchMove({middle.x, 30});
    m_window.touchUp({middle.x, 30});
    EXPECT_GT(m_table->contentOffset().y, 0);
    EXPECT_EQ(m_letters.selected.size(), 1u);
    EXPECT_EQ(lit(), 0);

    // The label under the press hides before the lift: Qt forgets the press, the table does not.
    m_table->setContentOffset({0, 0}, false);
    m_window.touchDown(middle);
    // Hiding the label between down and up must not lose the press, so row 4 is selected a second
    // time.
    m_table->cellForRowAtIndexPath({0, 4})->textLabel()->setHidden(true);
    m_window.touchUp(middle);
    EXPECT_EQ(m_letters.selected, (std::vector<IndexPath> {{0, 4}, {0, 4}}));
    EXPECT_EQ(lit(), 0);
}

TEST_F(TableTest, TheKeyboardMovesAFocusThroughRowsSelectsAndFindsByLetters)
{
    // The first Down with no focused row focuses section 0 row 0; two more Downs move the focus to
    // row 2.
    m_window.pressKey(Qt::Key_Down);
    EXPECT_EQ(m_table->keyboardFocusedRow(), (IndexPath {0, 0}));
    EXPECT_TRUE(m_table->cellForRowAtIndexPath({0, 0})->isKeyboardFocused());
    m_window.pressKey(Qt::Key_Down);
    m_window.pressKey(Qt::Key_Down);
    EXPECT_EQ(m_table->keyboardFocusedRow(), (IndexPath {0, 2}));
    EXPECT_FALSE(m_table->cellForRowAtIndexPath({0, 0})->isKeyboardFocused());
    // Return, with "\r" as its text, selects the focused row through the delegate.
    m_window.pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(m_letters.selected, (std::vector<IndexPath> {{0, 2}}));

    // Down past a section's last row goes on into the next one, and the list follows the focus.
    m_table->setKeyboardFocusedRow(IndexPath {0, 49});
    // Section 0 has 50 rows, so from row 49 Down moves to section 1 row 0. The content offset must
    // then keep that row wholly inside the table's frame.
    m_window.pressKey(Qt::Key_Down);
    EXPECT_EQ(m_table->keyboardFocusedRow(), (IndexPath {1, 0}));
    const Rect focused = m_table->rectForRowAtIndexPath({1, 0});
    EXPECT_LE(m_table->contentOffset().y, focused.y);
    EXPECT_GE(m_table->contentOffset().y + m_table->frame().height, focused.maxY());

    // Letters typed together spell the start of a row's text; case and blanks aside.
    m_window.pressKey(Qt::Key_C, Qt::NoModifier, "c");
    // The typed "cRow 3" matches "Crow 3" once case and blanks are ignored, which is section 2 row
    // 3.
    m_window.pressKey(Qt::Key_R, Qt::NoModifier, "R");
    m_window.pressKey(Qt::Key_O, Qt::NoModifier, "o");
    m_window.pressKey(Qt::Key_W, Qt::NoModifier, "w");
    m_window.pressKey(Qt::Key_Space, Qt::NoModifier, " ");
    m_window.pressKey(Qt::Key_3, Qt::NoModifier, "3");
    EXPECT_EQ(m_table->keyboardFocusedRow(), (IndexPath {2, 3}));
    // Two seconds is enough for the typed prefix to be dropped, so a lone "b" starts a new search
    // and finds section 1 row 0.
    advance(2);
    m_window.pressKey(Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(m_table->keyboardFocusedRow(), (IndexPath {1, 0}));

    // Home scrolls to 0, and PageDown scrolls by the frame height less 40 points, 420 for this
    // 460-point table. End goes to the last full page, content height minus frame height.
    m_window.pressKey(Qt::Key_Home);
    EXPECT_EQ(m_table->contentOffset().y, 0);
    m_window.pressKey(Qt::Key_PageDown);
    EXPECT_EQ(m_table->contentOffset().y, m_table->frame().height - 40);
    m_window.pressKey(Qt::Key_End);
    EXPECT_EQ(m_table->contentOffset().y, m_table->contentSize().height - m_table->frame().height);
}

TEST_F(TableTest, ReloadingRowsFadesTheNewCellsInAndKeepsSelection)
{
    // The row is selected before the section grows to 60 rows, so the reload must keep the
    // selection on a row that still exists.
    m_table->selectRowAtIndexPath({0, 3}, false);
    m_letters.rows = 60;
    m_table->reloadSections({0}, TableViewRowAnimation::Fade);
    EXPECT_EQ(m_table->numberOfRowsInSection(0), 60);
    // Reloading row 3 with Fade gives a cell that starts below full alpha and still shows as
    // selected. After 0.31 seconds the fade has completed.
    m_table->reloadRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::Fade);
    TableViewCell* cell = m_table->cellForRowAtIndexPath({0, 3});
    ASSERT_NE(cell, nullptr);
    EXPECT_LT(cell->alpha(), 1.0);
    EXPECT_TRUE(cell->isSelected());
    advance(0.31);
    EXPECT_EQ(cell->alpha(), 1.0);
}

// Cells are laid out without a table. Subtitle puts the detail label below the title and Value2
// puts the title left of the detail. Default hides the detail label and, with a checkmark
// accessory, keeps the text label ending before x 300.
TEST(TableViewCellLayout, StylesPlaceTheirLabels)
{
    TableViewCell subtitle(TableViewCellStyle::Subtitle, "s");
    subtitle.applyFrame({0, 0, 320, 60});
    EXPECT_LT(subtitle.textLabel()->frame().maxY(), subtitle.detailTextLabel()->frame().maxY());
    EXPECT_FALSE(subtitle.detailTextLabel()->isHidden());

    TableViewCell value2(TableViewCellStyle::Value2, "v");
    value2.applyFrame({0, 0, 320, 44});
    EXPECT_LT(value2.textLabel()->frame().maxX(), value2.detailTextLabel()->frame().x);

    TableViewCell plain(TableViewCellStyle::Default, "d");
    EXPECT_TRUE(plain.detailTextLabel()->isHidden());
    plain.setAccessoryType(TableViewCellAccessoryType::Checkmark);
    plain.applyFrame({0, 0, 320, 44});
    EXPECT_LT(plain.textLabel()->frame().maxX(), 300);
}

} // namespace
} // namespace orbisend::ui
