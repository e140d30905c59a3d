#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "uikit/Label.h"
#include "uikit/ScrollView.h"
#include "uikit/TableViewCell.h"

namespace orbisend::ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewRowAnimation { None, Fade, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// Where a table's rows come from. The table owns the cells it is given.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual TableViewCell* cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) = 0;
    virtual std::string titleForHeaderInSection(TableView&, int) { return {}; }
    virtual std::string titleForFooterInSection(TableView&, int) { return {}; }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    // What letters typed on the keyboard find the row by (a person's name); empty: nothing.
    virtual std::string keyboardSearchTextForRowAtIndexPath(TableView&, IndexPath) { return {}; }
    // The section an index title leads to; by default the title's position.
    virtual int sectionForSectionIndexTitle(TableView&, const std::string&, int index) { return index; }
};

// Sizes, header and footer views and the answers to taps. Returned views are owned by the table.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // Negative: use the table's rowHeight (or the header/footer default).
    virtual double heightForRowAtIndexPath(TableView&, IndexPath) { return -1; }
    virtual double heightForHeaderInSection(TableView&, int) { return -1; }
    virtual double heightForFooterInSection(TableView&, int) { return -1; }
    virtual View* viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual View* viewForFooterInSection(TableView&, int) { return nullptr; }
    // Return nullopt to refuse the selection, or another index path to select instead.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) { }
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) { }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) { }
};

// A vertical list of rows in sections, plain or grouped. Only the rows on screen have cells;
// cells that scroll off go to a pool by reuse identifier (dequeueReusableCellWithIdentifier).
// Sections have title or custom headers and footers, and an optional index of titles down the
// right side that scrolls to a section when tapped.
class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }
    void setDataSource(TableViewDataSource* dataSource) { m_dataSource = dataSource; }
    void setDelegate(TableViewDelegate* delegate) { m_delegate = delegate; }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    void setSeparatorColor(const Color& color) { m_separatorColor = color; }
    // Takes ownership; shown behind the rows, not scrolling.
    void setBackgroundView(View* view);
    // Takes ownership; shown above the first section / below the last.
    void setTableHeaderView(View* view);
    void setTableFooterView(View* view);

    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);

    TableViewCell* dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell showing the row, or null when the row is off screen.
    TableViewCell* cellForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    Rect rectForHeaderInSection(int section) const;
    View* headerViewForSection(int section) const;
    View* footerViewForSection(int section) const;
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);

    void selectRowAtIndexPath(
        IndexPath indexPath, bool animated, TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    const std::vector<IndexPath>& indexPathsForSelectedRows() const { return m_selected; }

    const std::vector<std::string>& sectionIndexTitles() const { return m_indexTitles; }
    View* sectionIndexView() const { return m_indexView; }
    // What tapping the index title at position does.
    void touchSectionIndexTitle(int index);
    // Cells waiting in the reuse pool, for tests and diagnostics.
    std::size_t reusableCellCount() const;

    void layoutSubviews() override;
    AccessibilityRole accessibilityRole() const override { return AccessibilityRole::List; }
    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    // Up and Down move a visible focus through the rows, Return or Space selects the focused row,
    // letters jump to the first row whose search text starts with them.
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text) override;
    std::optional<IndexPath> keyboardFocusedRow() const { return m_focusedRow; }
    void setKeyboardFocusedRow(std::optional<IndexPath> indexPath);
    // Selects the row as a tap would, telling the delegate.
    void selectRowAsUser(IndexPath indexPath);

protected:
    void didScroll() override;

private:
    struct Section {
        double headerY = 0, headerHeight = 0, footerHeight = 0, footerY = 0;
        std::vector<double> rowY;
        std::vector<double> rowHeight;
        View* header = nullptr;
        View* footer = nullptr;
    };
    void computeLayout();
    void updateVisibleCells();
    void recycle(TableViewCell* cell);
    void clearSections();
    void placeIndex();
    double rowInset() const { return m_style == TableViewStyle::Grouped ? 10 : 0; }
    View* makeTitleView(const std::string& title, bool header) const;

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource = nullptr;
    TableViewDelegate* m_delegate = nullptr;
    double m_rowHeight = 44;
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    Color m_separatorColor = Color::white(0.88);
    std::vector<Section> m_sections;
    std::map<IndexPath, TableViewCell*> m_visible;
    std::map<std::string, std::vector<TableViewCell*>> m_pool;
    std::vector<IndexPath> m_selected;
    std::vector<std::string> m_indexTitles;
    View* m_indexView = nullptr;
    View* m_backgroundView = nullptr;
    View* m_tableHeader = nullptr;
    View* m_tableFooter = nullptr;
    std::optional<IndexPath> m_pressed;
    std::optional<IndexPath> m_focusedRow;
    std::string m_typed;
    double m_typedAt = -1e9;
    bool m_loaded = false;
};

} // namespace orbisend::ui
