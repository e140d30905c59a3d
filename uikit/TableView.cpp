/*
 * Presents rows from a data source as a scrolling list split into sections, each with optional
 * header and footer views. reloadData rebuilds the sections, and computeLayout turns heights into
 * a running y position for each header, row and footer. updateVisibleCells attaches cells only for
 * rows that overlap the visible window. It moves the rest into a pool keyed by reuse identifier,
 * which dequeueReusableCellWithIdentifier draws from. Scrolling and layout passes call
 * updateVisibleCells again. Selection, pressed-row highlighting, keyboard focus with type-to-find,
 * and the section index column all read the same laid-out positions.
 */
#include "uikit/TableView.h"

#include <QPainter>
#include <string_view>

#include "foundation/RunLoop.h"

namespace orbisend::ui {

namespace {

// Default height of a section title: 22 in plain style and 36 in grouped. indexWidth is the width
// of the index column.
constexpr double plainHeaderHeight = 22;
constexpr double groupedTitleHeight = 36;
constexpr double indexWidth = 18;

// The column of section index titles on the right; a touch picks the title under it.
class SectionIndexView final : public View {
public:
    explicit SectionIndexView(TableView& table)
        : m_table(table)
    { }
    // Copied from the table on each reloadData; an empty list draws nothing and ignores touches.
    std::vector<std::string> titles;

    bool wantsTouches() const override { return true; }
    void touchesBegan(const Touch& touch) override { pick(touch); }
    void touchesMoved(const Touch& touch) override { pick(touch); }
    void draw(QPainter& painter, const Rect& rect) override
    {
        if (titles.empty())
            return;
        const double step = rect.height / static_cast<double>(titles.size());
        QFont font;
        // Each title gets an equal slice, and the font follows the slice size, kept between 6 and
        // 12 pixels. For example, 26 titles in 260 points give 10-point slices and 8-pixel text.
        font.setPixelSize(static_cast<int>(std::clamp(step - 2, 6.0, 12.0)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(90, 100, 120));
        for (std::size_t index = 0; index < titles.size(); ++index)
            painter.drawText(QRectF(rect.x, rect.y + step * static_cast<double>(index), rect.width, step),
                Qt::AlignCenter, QString::fromStdString(titles[index]));
    }

private:
    void pick(const Touch& touch)
    {
        if (titles.empty())
            return;
        const double step = frame().height / static_cast<double>(titles.size());
        // Clamping makes a drag above or below the column pick the first or last title. With 26
        // titles in 260 points, y 95 picks index 9.
        const int index = std::clamp(static_cast<int>(touch.location.y / step), 0, static_cast<int>(titles.size()) - 1);
        m_table.touchSectionIndexTitle(index);
    }
    TableView& m_table;
};

} // namespace

TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame)
    , m_style(style)
{
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::groupTableViewBackgroundColor() : Color::whiteColor());
    m_indexView = new SectionIndexView(*this);
    // Stays hidden until reloadData finds index titles.
    m_indexView->setHidden(true);
    addSubview(m_indexView);
    // Tab reaches the list, and a click gives it the keyboard for Up and Down.
    widget()->setFocusPolicy(Qt::StrongFocus);
}

TableView::~TableView()
{
    // Pooled cells have been taken out of the view tree, so the pool deletes them here.
    for (auto& [identifier, cells] : m_pool)
        for (TableViewCell* cell : cells)
            delete cell;
    m_pool.clear();
}

void TableView::setBackgroundView(View* view)
{
    if (m_backgroundView != nullptr)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = view;
    if (view != nullptr) {
        view->applyFrame(bounds());
        // Index 0 puts this view behind everything. updateVisibleCells inserts cells at index 1
        // when a background exists, so the cells stay in front of it.
        insertSubview(view, 0);
    }
}

void TableView::setTableHeaderView(View* view)
{
    if (m_tableHeader != nullptr)
        m_tableHeader->removeFromSuperview();
    m_tableHeader = view;
    if (view != nullptr)
        addSubview(view);
    // Before the first reloadData nothing is laid out, so only a loaded table queries its data
    // source again.
    if (m_loaded)
        reloadData();
}

void TableView::setTableFooterView(View* view)
{
    if (m_tableFooter != nullptr)
        m_tableFooter->removeFromSuperview();
    m_tableFooter = view;
    if (view != nullptr)
        addSubview(view);
    if (m_loaded)
        reloadData();
}

View* TableView::makeTitleView(const std::string& title, bool header) const
{
    // An empty title gives no view, and computeLayout then sizes the section as having no title.
    if (title.empty())
        return nullptr;
    auto* label = new Label;
    label->setText(title);
    if (m_style == TableViewStyle::Plain) {
        label->setFont(Font::boldSystemFontOfSize(18));
        label->setTextColor(Color::whiteColor());
        label->setShadowColor(Color::white(0, 0.4));
        label->setBackgroundColor(Color::rgb255(144, 159, 170, 0.92));
    } else {
        label->setFont(header ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(15));
        label->setTextColor(Color::rgb255(76, 86, 108));
        label->setShadowColor(Color::whiteColor());
        label->setShadowOffset({0, 1});
        label->setTextAlignment(header ? TextAlignment::Left : TextAlignment::Center);
        label->setNumberOfLines(0);
    }
    return label;
}

void TableView::clearSections()
{
    // Visible cells go back to the pool before the sections that locate them are dropped.
    for (auto& [path, cell] : m_visible)
        recycle(cell);
    m_visible.clear();
    for (Section& section : m_sections) {
        if (section.header != nullptr)
            section.header->removeFromSuperview();
        if (section.footer != nullptr)
            section.footer->removeFromSuperview();
    }
    m_sections.clear();
}

void TableView::reloadData()
{
    // Marked as loaded first, so that layoutSubviews and header or footer changes rebuild from now
    // on, even with no data source.
    m_loaded = true;
    clearSections();
    if (m_dataSource == nullptr)
        return;
    // A negative section count from the data source is treated as zero.
    const int sections = std::max(0, m_dataSource->numberOfSectionsInTableView(*this));
    m_sections.resize(static_cast<std::size_t>(sections));
    for (int index = 0; index < sections; ++index) {
        Section& section = m_sections[static_cast<std::size_t>(index)];
        // A view from the delegate takes precedence; only when it gives none is a label built from
        // the data source's title.
        section.header = m_delegate != nullptr ? m_delegate->viewForHeaderInSection(*this, index) : nullptr;
        if (section.header == nullptr)
            section.header = makeTitleView(m_dataSource->titleForHeaderInSection(*this, index), true);
        section.footer = m_delegate != nullptr ? m_delegate->viewForFooterInSection(*this, index) : nullptr;
        if (section.footer == nullptr)
            section.footer = makeTitleView(m_dataSource->titleForFooterInSection(*this, index), false);
        if (section.header != nullptr)
            addSubview(section.header);
        if (section.footer != nullptr)
            addSubview(section.footer);
    }
    // The index column shows only when the data source returns titles.
    m_indexTitles = m_dataSource->sectionIndexTitlesForTableView(*this);
    static_cast<SectionIndexView*>(m_indexView)->titles = m_indexTitles;
    m_indexView->setHidden(m_indexTitles.empty());
    std::erase_if(m_selected, [&](const IndexPath& path) {
        return path.section >= sections || path.row >= numberOfRowsInSection(path.section);
    });
    if (m_focusedRow
        && (m_focusedRow->section >= sections || m_focusedRow->row >= numberOfRowsInSection(m_focusedRow->section)))
        m_focusedRow.reset();
    // Layout must come before cells, because cells are placed at the positions it computes.
    computeLayout();
    updateVisibleCells();
}

int TableView::numberOfRowsInSection(int section) const
{
    // Counts come from the last layout, not from the data source; a section out of range counts
    // zero rows.
    if (section < 0 || section >= numberOfSections())
        return 0;
    return static_cast<int>(m_sections[static_cast<std::size_t>(section)].rowY.size());
}

void TableView::computeLayout()
{
    double y = 0;
    if (m_tableHeader != nullptr) {
        m_tableHeader->applyFrame({0, 0, frame().width, m_tableHeader->frame().height});
        y += m_tableHeader->frame().height;
    }
    const bool grouped = m_style == TableViewStyle::Grouped;
    for (int index = 0; index < numberOfSections(); ++index) {
        Section& section = m_sections[static_cast<std::size_t>(index)];
        // A negative height from the delegate, or no delegate at all, means the default is used.
        double header = m_delegate != nullptr ? m_delegate->heightForHeaderInSection(*this, index) : -1;
        // Defaults: a grouped section keeps a 10-point gap even without a title, and a plain one
        // keeps none. A title view gets 36 in grouped style or 22 in plain.
        if (header < 0)
            header
                = section.header == nullptr ? (grouped ? 10 : 0) : (grouped ? groupedTitleHeight : plainHeaderHeight);
        double footer = m_delegate != nullptr ? m_delegate->heightForFooterInSection(*this, index) : -1;
        if (footer < 0)
            footer
                = section.footer == nullptr ? (grouped ? 10 : 0) : (grouped ? groupedTitleHeight : plainHeaderHeight);
        section.headerY = y;
        section.headerHeight = header;
        y += header;
        const int rows = std::max(0, m_dataSource->numberOfRowsInSection(*this, index));
        section.rowY.assign(static_cast<std::size_t>(rows), 0);
        section.rowHeight.assign(static_cast<std::size_t>(rows), m_rowHeight);
        // Example in grouped style with a titled header, three rows of height 44 and no footer,
        // starting at y 0: the header spans 0 to 36 and the rows start at 36, 80 and 124. footerY
        // is 168 with a 10-point gap, so the next section begins at 178.
        for (int row = 0; row < rows; ++row) {
            double height = m_delegate != nullptr ? m_delegate->heightForRowAtIndexPath(*this, {index, row}) : -1;
            if (height < 0)
                height = m_rowHeight;
            section.rowY[static_cast<std::size_t>(row)] = y;
            section.rowHeight[static_cast<std::size_t>(row)] = height;
            y += height;
        }
        section.footerY = y;
        section.footerHeight = footer;
        y += footer;
        // Header and footer views sit 10 points in from each side in grouped style; rows take
        // their inset from rowInset instead.
        const double inset = grouped ? 10 : 0;
        if (section.header != nullptr)
            section.header->applyFrame({inset, section.headerY, frame().width - 2 * inset, header});
        if (section.footer != nullptr)
            section.footer->applyFrame({inset, section.footerY, frame().width - 2 * inset, footer});
    }
    if (m_tableFooter != nullptr) {
        m_tableFooter->applyFrame({0, y, frame().width, m_tableFooter->frame().height});
        y += m_tableFooter->frame().height;
    }
    // The content height is the final running y, with headers, footers and the table header and
    // footer included.
    setContentSize({frame().width, y});
    placeIndex();
}

Rect TableView::rectForRowAtIndexPath(IndexPath path) const
{
    // Any path out of range gives an empty rect at the origin, which callers treat as no such row.
    if (path.section < 0 || path.section >= numberOfSections() || path.row < 0
        || path.row >= numberOfRowsInSection(path.section))
        return {};
    const Section& section = m_sections[static_cast<std::size_t>(path.section)];
    const double inset = rowInset();
    return {inset, section.rowY[static_cast<std::size_t>(path.row)], frame().width - 2 * inset,
        section.rowHeight[static_cast<std::size_t>(path.row)]};
}

Rect TableView::rectForHeaderInSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section& entry = m_sections[static_cast<std::size_t>(section)];
    // Spans the full width, unlike a grouped header view, which is inset.
    return {0, entry.headerY, frame().width, entry.headerHeight};
}

View* TableView::headerViewForSection(int section) const
{
    return section >= 0 && section < numberOfSections() ? m_sections[static_cast<std::size_t>(section)].header
                                                        : nullptr;
}

View* TableView::footerViewForSection(int section) const
{
    return section >= 0 && section < numberOfSections() ? m_sections[static_cast<std::size_t>(section)].footer
                                                        : nullptr;
}

void TableView::recycle(TableViewCell* cell)
{
    // takeFromSuperview hands back ownership, and release() keeps the cell alive. The pool then
    // owns it until it is dequeued or the table is destroyed.
    cell->takeFromSuperview().release();
    m_pool[cell->reuseIdentifier()].push_back(cell);
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto found = m_pool.find(identifier);
    if (found == m_pool.end() || found->second.empty())
        return nullptr;
    // The most recently recycled cell is reused first, and prepareForReuse lets it reset before
    // the caller sets it up. With no pooled cell for the identifier, the result is nullptr.
    TableViewCell* cell = found->second.back();
    found->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::size_t TableView::reusableCellCount() const
{
    std::size_t count = 0;
    for (const auto& [identifier, cells] : m_pool)
        count += cells.size();
    return count;
}

void TableView::updateVisibleCells()
{
    if (m_dataSource == nullptr)
        return;
    const double top = contentOffset().y;
    // The visible window in content coordinates: rows that overlap [top, bottom) get cells.
    const double bottom = top + frame().height;
    std::map<IndexPath, TableViewCell*> keep;
    for (auto& [path, cell] : m_visible) {
        const Rect rect = rectForRowAtIndexPath(path);
        // A row that no longer exists has an empty rect and is recycled as well.
        if (!rect.isEmpty() && rect.maxY() > top && rect.y < bottom)
            keep.emplace(path, cell);
        else
            recycle(cell);
    }
    m_visible = std::move(keep);
    for (int index = 0; index < numberOfSections(); ++index) {
        const Section& section = m_sections[static_cast<std::size_t>(index)];
        // Sections that lie wholly above or below the window are skipped.
        if (section.footerY < top || section.headerY > bottom)
            continue;
        // Rows lie in order: start at the last one that begins above the top (a long list
        // would otherwise be walked whole on every step of a scroll).
        const auto first = std::upper_bound(section.rowY.begin(), section.rowY.end(), top);
        // With rows at 0, 44, 88 and 132 and top at 100, upper_bound finds 132 at index 3, so
        // start is 2, the row spanning 88 to 132.
        const int start = std::max(0, static_cast<int>(first - section.rowY.begin()) - 1);
        for (int row = start; row < static_cast<int>(section.rowY.size()); ++row) {
            const IndexPath path {index, row};
            const Rect rect = rectForRowAtIndexPath(path);
            // Rows are sorted, so the first row that starts at or below the bottom ends the
            // section.
            if (rect.y >= bottom)
                break;
            if (rect.maxY() <= top || m_visible.count(path) != 0)
                continue;
            TableViewCell* cell = m_dataSource->cellForRowAtIndexPath(*this, path);
            // A data source may return no cell; that row stays empty and is asked for again on the
            // next pass.
            if (cell == nullptr)
                continue;
            cell->applyFrame(rect);
            cell->setSeparatorColor(m_separatorColor);
            // Selection and focus are set from the table's own state, because a reused cell may
            // still carry marks from another row.
            cell->setSelected(std::find(m_selected.begin(), m_selected.end(), path) != m_selected.end());
            cell->setKeyboardFocused(m_focusedRow == path);
            if (m_delegate != nullptr)
                m_delegate->willDisplayCell(*this, *cell, path);
            insertSubview(cell, m_backgroundView != nullptr ? 1 : 0);
            m_visible.emplace(path, cell);
        }
    }
    // Runs last so the index is brought in front of the cells just inserted.
    placeIndex();
}

void TableView::placeIndex()
{
    // The index and background stay put while the rows scroll under them.
    const Point offset = contentOffset();
    if (m_backgroundView != nullptr)
        m_backgroundView->applyFrame({offset.x, offset.y, frame().width, frame().height});
    if (!m_indexTitles.empty()) {
        // Below the table's header while it shows (a search bar there keeps its whole width).
        const double header = m_tableHeader != nullptr ? std::max(0.0, m_tableHeader->frame().maxY() - offset.y) : 0;
        // For example, a 44-point header with offset 20 leaves 24 points showing. The column then
        // starts 28 points below the offset and is the frame height minus 32 tall.
        m_indexView->applyFrame({offset.x + frame().width - indexWidth, offset.y + header + 4, indexWidth,
            std::max(0.0, frame().height - header - 8)});
        bringSubviewToFront(m_indexView);
    }
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation)
{
    for (const IndexPath& path : indexPaths) {
        auto found = m_visible.find(path);
        if (found == m_visible.end())
            continue;
        // Only visible rows need dropping; updateVisibleCells then asks the data source for fresh
        // cells at those paths.
        recycle(found->second);
        m_visible.erase(found);
    }
    // Layout runs again because reloaded rows may change height.
    computeLayout();
    updateVisibleCells();
    if (animation == TableViewRowAnimation::None)
        return;
    for (const IndexPath& path : indexPaths)
        if (TableViewCell* cell = cellForRowAtIndexPath(path)) {
            // Only rows that got a cell back fade in, from fully transparent to opaque over 0.3
            // seconds.
            cell->applyAlpha(0.0);
            View::animate(0.3, [cell] { cell->setAlpha(1.0); });
        }
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    std::vector<IndexPath> paths;
    // The paths are collected first, because reloadRowsAtIndexPaths changes m_visible.
    for (auto& [path, cell] : m_visible)
        if (std::find(sections.begin(), sections.end(), path.section) != sections.end())
            paths.push_back(path);
    reloadRowsAtIndexPaths(paths, animation);
    // Rows may have come or gone: lay out again and fill in.
    for (int section : sections)
        if (section >= 0 && section < numberOfSections()) {
            const std::size_t count
                = static_cast<std::size_t>(std::max(0, m_dataSource->numberOfRowsInSection(*this, section)));
            if (count != m_sections[static_cast<std::size_t>(section)].rowY.size()) {
                reloadData();
                return;
            }
        }
}

TableViewCell* TableView::cellForRowAtIndexPath(IndexPath path) const
{
    const auto found = m_visible.find(path);
    return found == m_visible.end() ? nullptr : found->second;
}

std::vector<TableViewCell*> TableView::visibleCells() const
{
    std::vector<TableViewCell*> cells;
    for (const auto& [path, cell] : m_visible)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : m_visible)
        paths.push_back(path);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const
{
    // A linear search over visible cells; a cell not currently shown gives nullopt.
    for (const auto& [path, shown] : m_visible)
        if (shown == &cell)
            return path;
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const
{
    // A linear scan by y only. Points in header or footer gaps, or past the end, give nullopt.
    for (int index = 0; index < numberOfSections(); ++index) {
        const Section& section = m_sections[static_cast<std::size_t>(index)];
        for (std::size_t row = 0; row < section.rowY.size(); ++row)
            if (point.y >= section.rowY[row] && point.y < section.rowY[row] + section.rowHeight[row])
                return IndexPath {index, static_cast<int>(row)};
    }
    return std::nullopt;
}

void TableView::scrollToRowAtIndexPath(IndexPath path, TableViewScrollPosition position, bool animated)
{
    const Rect rect = rectForRowAtIndexPath(path);
    // A path out of range gives the empty rect at y 0, and the method stops here.
    if (rect.isEmpty() && rect.y == 0)
        return;
    double y = contentOffset().y;
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible(rect, animated);
        return;
    case TableViewScrollPosition::Top:
        y = rect.y;
        break;
    case TableViewScrollPosition::Middle:
        // Middle centers the row: a row at 400 that is 44 tall, in a 300-point frame, gives 422 -
        // 150 = 272 before clamping.
        y = rect.midY() - frame().height / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = rect.maxY() - frame().height;
        break;
    }
    // clampedOffset keeps Top, Middle and Bottom from scrolling past either end of the content.
    setContentOffset(clampedOffset({contentOffset().x, y}), animated);
}

void TableView::selectRowAtIndexPath(IndexPath path, bool animated, TableViewScrollPosition position)
{
    // Iterates over a copy because deselectRowAtIndexPath erases from m_selected.
    if (!m_allowsMultipleSelection)
        for (const IndexPath& old : std::vector<IndexPath>(m_selected))
            if (old != path)
                deselectRowAtIndexPath(old, animated);
    // No path is stored twice; a path already selected only has its cell marked again. No delegate
    // calls happen here, only in selectRowAsUser.
    if (std::find(m_selected.begin(), m_selected.end(), path) == m_selected.end())
        m_selected.push_back(path);
    if (TableViewCell* cell = cellForRowAtIndexPath(path))
        cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(path, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool animated)
{
    std::erase(m_selected, path);
    if (TableViewCell* cell = cellForRowAtIndexPath(path))
        cell->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected.empty())
        return std::nullopt;
    // Gives the earliest path that is still selected, in the order of selection.
    return m_selected.front();
}

void TableView::touchSectionIndexTitle(int index)
{
    if (m_dataSource == nullptr || index < 0 || index >= static_cast<int>(m_indexTitles.size()))
        return;
    // The data source maps the title to a section; an answer out of range is ignored.
    const int section
        = m_dataSource->sectionForSectionIndexTitle(*this, m_indexTitles[static_cast<std::size_t>(index)], index);
    if (section < 0 || section >= numberOfSections())
        return;
    // Jumps without animation so that dragging along the index keeps up.
    setContentOffset(clampedOffset({contentOffset().x, rectForHeaderInSection(section).y}), false);
}

void TableView::layoutSubviews()
{
    // Nothing is laid out before the first reloadData; after that, a resize recomputes widths and
    // cells.
    if (!m_loaded)
        return;
    computeLayout();
    updateVisibleCells();
}

void TableView::didScroll()
{
    // Cells are filled in before the base class reacts to the new offset.
    updateVisibleCells();
    ScrollView::didScroll();
}

void TableView::touchesBegan(const Touch& touch)
{
    ScrollView::touchesBegan(touch);
    // With selection off no row counts as pressed, so nothing is highlighted or selected.
    m_pressed = m_allowsSelection ? indexPathForRowAtPoint(touch.location) : std::nullopt;
    if (m_pressed)
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_pressed);
            cell != nullptr && cell->selectionStyle() != TableViewCellSelectionStyle::None)
            cell->setHighlighted(true);
}

void TableView::touchesEnded(const Touch& touch)
{
    ScrollView::touchesEnded(touch);
    const std::optional<IndexPath> pressed = m_pressed;
    // Cleared before any callbacks, so a delegate reaction cannot see a stale press.
    m_pressed.reset();
    if (!pressed)
        return;
    if (TableViewCell* cell = cellForRowAtIndexPath(*pressed))
        cell->setHighlighted(false);
    // A touch that turned into a scroll removes the highlight but does not select.
    if (movedDuringTouch())
        return;
    selectRowAsUser(*pressed);
}

void TableView::selectRowAsUser(IndexPath pressed)
{
    // The delegate may redirect the selection to another path or veto it with nullopt.
    std::optional<IndexPath> chosen
        = m_delegate != nullptr ? m_delegate->willSelectRowAtIndexPath(*this, pressed) : pressed;
    if (!chosen)
        return;
    // With multiple selection, tapping a selected row toggles it off.
    if (m_allowsMultipleSelection && std::find(m_selected.begin(), m_selected.end(), *chosen) != m_selected.end()) {
        deselectRowAtIndexPath(*chosen, false);
        if (m_delegate != nullptr)
            m_delegate->didDeselectRowAtIndexPath(*this, *chosen);
        return;
    }
    // The snapshot shows which rows single selection dropped. With {0,1} selected, tapping {0,3}
    // reports didDeselect for {0,1} and then didSelect for {0,3}.
    const std::vector<IndexPath> before = m_selected;
    selectRowAtIndexPath(*chosen, false);
    if (m_delegate != nullptr) {
        for (const IndexPath& old : before)
            if (old != *chosen && std::find(m_selected.begin(), m_selected.end(), old) == m_selected.end())
                m_delegate->didDeselectRowAtIndexPath(*this, old);
        m_delegate->didSelectRowAtIndexPath(*this, *chosen);
    }
}

void TableView::touchesCancelled(const Touch& touch)
{
    ScrollView::touchesCancelled(touch);
    // Cancelled touches only remove the highlight; nothing is selected.
    if (m_pressed)
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_pressed))
            cell->setHighlighted(false);
    m_pressed.reset();
}

void TableView::setKeyboardFocusedRow(std::optional<IndexPath> indexPath)
{
    // The old focused cell, if it is on screen, loses its mark first.
    if (m_focusedRow)
        if (TableViewCell* cell = cellForRowAtIndexPath(*m_focusedRow))
            cell->setKeyboardFocused(false);
    m_focusedRow = indexPath;
    if (!m_focusedRow)
        return;
    // Scrolls the row into view. Cells made later by updateVisibleCells take their focus mark from
    // m_focusedRow.
    scrollRectToVisible(rectForRowAtIndexPath(*m_focusedRow), false);
    if (TableViewCell* cell = cellForRowAtIndexPath(*m_focusedRow))
        cell->setKeyboardFocused(true);
}

namespace {

// Drops spaces and lowercases ASCII letters only, so "New York" becomes "newyork"; other bytes
// pass through unchanged.
std::string foldedForTyping(std::string_view text)
{
    std::string folded;
    for (const char character : text)
        if (character != ' ')
            folded += static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
    return folded;
}

} // namespace

bool TableView::keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text)
{
    // Shortcuts with Control, Alt or Meta, and any key when there is no data source, go to the
    // scroll view.
    if (m_dataSource == nullptr || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
        return ScrollView::keyPressed(key, modifiers, text);
    // The row by rows away, across the sections.
    auto step = [&](IndexPath from, int by) -> std::optional<IndexPath> {
        int section = from.section;
        int row = from.row + by;
        // Empty sections are passed over, because stepping back into one sets row to -1 and the
        // loop moves on. From {0,2} in a three-row section, stepping down gives {1,0}.
        while (section >= 0 && section < numberOfSections()) {
            if (row >= 0 && row < numberOfRowsInSection(section))
                return IndexPath {section, row};
            section += by;
            if (section < 0 || section >= numberOfSections())
                break;
            row = by > 0 ? 0 : numberOfRowsInSection(section) - 1;
        }
        return std::nullopt;
    };
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        std::optional<IndexPath> next;
        if (m_focusedRow) {
            next = step(*m_focusedRow, key == Qt::Key_Down ? 1 : -1);
        } else {
            const std::vector<IndexPath> visible = indexPathsForVisibleRows();
            // With no focus yet, the first visible row gets it (m_visible is ordered by path), or
            // else the first row of the first non-empty section.
            next = visible.empty() ? step({0, -1}, 1) : std::optional<IndexPath>(visible.front());
        }
        if (next)
            setKeyboardFocusedRow(next);
        // Up and Down are used up here even at the ends of the list.
        return true;
    }
    const double now = RunLoop::hasMain() ? RunLoop::main().now() : 0;
    // Letters typed within a second of each other spell one name, blanks included.
    const bool typing = now - m_typedAt <= 1.0 && !m_typed.empty();
    // Space selects only outside a typing run; within one, it counts as part of the name.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Space && !typing)) {
        // Returning false leaves Return and Space to other handlers when no row is focused or
        // selection is off.
        if (!m_focusedRow || !m_allowsSelection)
            return false;
        selectRowAsUser(*m_focusedRow);
        return true;
    }
    // Printable means the first byte is neither a control character nor DEL.
    const bool letter = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f;
    if (letter) {
        // A pause of more than a second starts a new name.
        if (!typing)
            m_typed.clear();
        m_typedAt = now;
        m_typed += foldedForTyping(text);
        // Input that folds to nothing, such as a lone space, matches no row.
        if (m_typed.empty())
            return false;
        // Walks every row from the first and focuses the first one whose folded search text starts
        // with the typed prefix; typing "ne" reaches a row named "New York".
        for (std::optional<IndexPath> row = step({0, -1}, 1); row; row = step(*row, 1)) {
            const std::string name = foldedForTyping(m_dataSource->keyboardSearchTextForRowAtIndexPath(*this, *row));
            if (name.starts_with(m_typed)) {
                setKeyboardFocusedRow(row);
                return true;
            }
        }
        return false;
    }
    // All other keys fall through to the scroll view.
    return ScrollView::keyPressed(key, modifiers, text);
}

} // namespace orbisend::ui
