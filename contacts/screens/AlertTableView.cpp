/*
 * Builds the value chooser: an alert whose message is padded with blank lines so a table of one
 * person's values can sit over it. The constructor sizes that table from the value count. It makes
 * the chooser the table's data source and delegate and the alert's own delegate. show reveals the
 * alert after appearDelay. A row tap stores the row in the item, dismisses the alert and reports
 * the row. The buttons report "-1" or "-2" instead, and every report goes through answer to the
 * caller.
 */
#include "contacts/screens/AlertTableView.h"

#include <cstdlib>

#include "foundation/Localization.h"
#include "uikit/ImageView.h"

namespace orbisend {

namespace {

// Only the first set variable counts, and only its first colon-separated entry:
// LANGUAGE="es_ES:en" gives true, while no LANGUAGE and LANG="en_US.UTF-8" gives false.
bool prefersSpanish()
{
    // The first preferred language: LANGUAGE lists them in order, else the locale's.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        const std::string first = std::string(value).substr(0, std::string(value).find(':'));
        // "es" anywhere in that entry counts.
        return first.find("es") != std::string::npos;
    }
    return false;
}

constexpr double tableX = 11;
constexpr double tableY = 50;
constexpr double tableWidth = 261;

} // namespace

std::string AlertTableView::cancelTitle() { return prefersSpanish() ? "Cancelar" : "Cancel"; }
std::string AlertTableView::uncheckTitle() { return prefersSpanish() ? "Desmarcar" : "Uncheck"; }

// Each value adds two line ends to a base of one, capped at ten: 3 values give 7, and 6 or more
// give 10. This makes room for the table under the title.
std::string AlertTableView::messageFor(std::size_t values)
{
    if (values > 5)
        return std::string(10, '\n');
    return std::string(1 + 2 * values, '\n');
}

// The table is 48 points per row up to five rows, so 3 values give 144, and a fixed 207 beyond
// five.
AlertTableView::AlertTableView(const std::string& title, AlertTableViewDelegate* caller, ui::TableView* context,
    std::vector<std::string> data, std::shared_ptr<ContactItem> itemValue, int sectionSelected, int selectedRow,
    bool isModal)
    : ui::AlertView(title, messageFor(data.size()), nullptr, cancelTitle(),
        isModal ? std::vector<std::string> {uncheckTitle()} : std::vector<std::string> {})
    , m_caller(caller)
    , m_context(context)
    , m_data(std::move(data))
    , m_itemValue(std::move(itemValue))
    , m_sectionSelected(sectionSelected)
    , m_selectedRow(selectedRow)
    , m_isModal(isModal)
    , m_tableHeight(m_data.size() > 5 ? 207 : 48.0 * static_cast<double>(m_data.size()))
{
    setDelegate(this);
    m_tableView = new ui::TableView({tableX, tableY, tableWidth, m_tableHeight});
    m_tableView->setRowHeight(48);
    // Scrolling starts at five rows, where 5 × 48 = 240 already exceeds the 207 cap.
    m_tableView->setScrollEnabled(m_data.size() > 4);
    m_tableView->setBackgroundColor(ui::Color::whiteColor());
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    addSubview(m_tableView);
    m_top = new ui::ImageView(ui::Rect {tableX, tableY, tableWidth, 4});
    m_top->setImage(ui::Image::named("top"));
    addSubview(m_top);
    // Because 46 is tableY minus 4, the bottom edge image covers the table's last four points.
    m_bottom = new ui::ImageView(ui::Rect {tableX, m_tableHeight + 46, tableWidth, 4});
    m_bottom->setImage(ui::Image::named("bottom"));
    addSubview(m_bottom);
    m_tableView->reloadData();
}

AlertTableView::~AlertTableView()
{
    // The table is unhooked so it no longer calls back into the chooser as it is destroyed.
    m_tableView->setDataSource(nullptr);
    m_tableView->setDelegate(nullptr);
}

void AlertTableView::show()
{
    ui::AlertView::show();
    // Lower than the centre, clear of the navigation bar.
    setFrame(frame().offsetBy(0, 10));
    // The alert is shown first so it lays itself out, then kept hidden until the timer fires
    // appearDelay seconds later.
    setHidden(true);
    // The lifetime token is weak, so a chooser destroyed within that delay is not touched by the
    // timer.
    m_appearTimer = Timer::once(RunLoop::main(), appearDelay, [alive = lifetime(), this] {
        if (alive.expired())
            return;
        setHidden(false);
        m_tableView->flashScrollIndicators();
    });
}

void AlertTableView::layoutSubviews()
{
    ui::AlertView::layoutSubviews();
    if (m_tableView == nullptr)
        return;
    // The base layout may move subviews, so the table and its two edge images are put back at
    // their fixed places every time.
    m_tableView->setFrame({tableX, tableY, tableWidth, m_tableHeight});
    m_top->setFrame({tableX, tableY, tableWidth, 4});
    m_bottom->setFrame({tableX, m_tableHeight + 46, tableWidth, 4});
}

ui::TableViewCell* AlertTableView::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier("ABC");
    if (cell == nullptr)
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, "ABC");
    cell->textLabel()->setFont(ui::Font::boldSystemFontOfSize(14));
    cell->textLabel()->setText(m_data.at(static_cast<std::size_t>(indexPath.row)));
    // Only the row named by the item's rowSelected gets the check mark, and "-1" marks none:
    // rowSelected "2" checks the third row.
    const bool chosen
        = m_itemValue && m_itemValue->rowSelected != "-1" && m_itemValue->rowSelected == std::to_string(indexPath.row);
    cell->setAccessoryType(chosen ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    return cell;
}

void AlertTableView::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath)
{
    const std::string text = m_data.at(static_cast<std::size_t>(indexPath.row));
    if (m_itemValue)
        m_itemValue->rowSelected = std::to_string(indexPath.row);
    std::shared_ptr<ContactItem> item = m_itemValue;
    ui::TableView* context = m_context;
    // The alert is dismissed through its cancel index, but the tapped row, not that index, is what
    // the caller hears.
    dismissWithClickedButtonIndex(cancelButtonIndex(), true);
    answer(indexPath.row, context, text, std::move(item));
}

void AlertTableView::clickedButtonAtIndex(ui::AlertView&, int buttonIndex)
{
    // Cancel reports "-1" with the opening table and no item; the other button, "Uncheck", reports
    // "-2" with the item and no table.
    if (buttonIndex == cancelButtonIndex())
        answer(buttonIndex, m_context, "-1", nullptr);
    else
        answer(buttonIndex, nullptr, "-2", m_itemValue);
}

void AlertTableView::answer(int row, ui::TableView* context, const std::string& text, std::shared_ptr<ContactItem> item)
{
    // With no caller the answer is dropped; the section and row passed along are those the chooser
    // was opened from.
    if (m_caller != nullptr)
        m_caller->didSelectRowAtIndex(row, m_sectionSelected, context, text, item, m_selectedRow);
}

} // namespace orbisend
