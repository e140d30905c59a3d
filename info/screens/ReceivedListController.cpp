/*
 * Shows the received history as a grouped table. viewDidLoad reads the history file once into
 * m_entries, reversed so the newest transfer is section 0, and every data source method then
 * indexes that vector by section. An empty history still yields one section with a single
 * placeholder row. A transfer whose items were partly left out gets one extra closing row that
 * says how many more there were.
 */
#include "info/screens/ReceivedListController.h"

#include <algorithm>
#include <ctime>

#include "common/screens/ScreenBackdrop.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "uikit/Label.h"
#include "uikit/TableViewCell.h"

namespace orbisend {

ReceivedListController::ReceivedListController(std::filesystem::path historyFile)
    : m_historyFile(std::move(historyFile))
{ }

// Detaches the table from this controller so the table no longer calls back into an object being
// destroyed.
ReceivedListController::~ReceivedListController()
{
    if (m_tableView != nullptr) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void ReceivedListController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_entries = ReceivedHistory(m_historyFile).entries();
    // Reversing turns the last entry of the history into section 0, so the list reads newest
    // first.
    std::reverse(m_entries.begin(), m_entries.end());
    m_tableView = new ui::TableView(view()->bounds());
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    setBackdrop(*m_tableView);
    view()->addSubview(m_tableView);
    addSwipeBack(*this, *m_tableView);
    setTitle(localized("Received"));
    m_tableView->reloadData();
}

int ReceivedListController::numberOfSectionsInTableView(ui::TableView&)
{
    // With no entries there is still one section, holding the placeholder row; three entries give
    // three sections.
    return std::max(1, static_cast<int>(m_entries.size()));
}

int ReceivedListController::numberOfRowsInSection(ui::TableView&, int section)
{
    if (m_entries.empty())
        return 1;
    const ReceivedHistory::Entry& entry = m_entries.at(static_cast<std::size_t>(section));
    // Five items with twelve left out give six rows, the sixth being "and 12 more".
    return static_cast<int>(entry.items.size()) + (entry.itemsLeftOut > 0 ? 1 : 0);
}

std::string ReceivedListController::titleForHeaderInSection(ui::TableView&, int section)
{
    if (m_entries.empty())
        return {};
    const ReceivedHistory::Entry& entry = m_entries.at(static_cast<std::size_t>(section));
    const std::time_t seconds = static_cast<std::time_t>(entry.time);
    std::tm local {};
    char when[32] = "";
    // If the local time cannot be worked out, when stays empty and the header keeps only the empty
    // date and the peer; the 16-character date fits the 32-byte buffer.
    if (::localtime_r(&seconds, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return stringWithFormat(localized("%@ from %@"), {std::string(when), entry.peer});
}

ui::TableViewCell* ReceivedListController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier("Received");
    if (cell == nullptr)
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, "Received");
    if (m_entries.empty()) {
        cell->textLabel()->setText(localized("Nothing received yet"));
        cell->detailTextLabel()->setText("");
        return cell;
    }
    const ReceivedHistory::Entry& entry = m_entries.at(static_cast<std::size_t>(indexPath.section));
    const auto row = static_cast<std::size_t>(indexPath.row);
    // Rows past the item list exist only when itemsLeftOut is above zero, so this is the summary
    // row.
    if (row >= entry.items.size()) {
        cell->textLabel()->setText(localizedFormat("and %d more", {static_cast<std::int64_t>(entry.itemsLeftOut)}));
        cell->detailTextLabel()->setText("");
        return cell;
    }
    const ReceivedHistory::Item& item = entry.items[row];
    // An item without a name shows its kind, translated.
    cell->textLabel()->setText(item.name.empty() ? localized(item.kind) : item.name);
    cell->detailTextLabel()->setText(item.place);
    return cell;
}

} // namespace orbisend
