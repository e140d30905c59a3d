/*
 * Shows one person as a grouped table whose sections and rows come from personSections, with a
 * header and a footer holding the edit and delete buttons. setDisplayedPerson fills the header and
 * sections and may run before the table exists. viewDidLoad builds the table and wires the table
 * callbacks, the buttons and the Send item to this controller. Deleting goes through an action
 * sheet whose answer removes and saves the person before the delegate is told and the screen is
 * popped.
 */
#include "contacts/screens/SSPersonViewController.h"

#include <algorithm>

#include "contacts/screens/SMContactsSelector.h"
#include "contacts/screens/SSEditPersonViewController.h"
#include "contacts/screens/SSPersonAddressTableViewCell.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/contacts/ContactThumbnail.h"
#include "platform/device/URLOpener.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationController.h"

namespace orbisend {

namespace {

const ui::Font addressFont = ui::Font::boldSystemFontOfSize(15);

} // namespace

// The services are resolved once. The header exists before any view does, so the constructor's
// call to setDisplayedPerson can fill it.
SSPersonViewController::SSPersonViewController(Person person, ContactsServices services)
    : m_services(services.resolved())
{
    m_headerView = new SSPersonHeaderView({0, 0, 320, 84});
    setDisplayedPerson(std::move(person));
}

SSPersonViewController::~SSPersonViewController()
{
    // The table's callbacks are cleared so it no longer calls into this controller; the header is
    // deleted here only when viewDidLoad never ran.
    if (m_tableView != nullptr) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    } else {
        delete m_headerView;
    }
    m_parent = nullptr;
}

void SSPersonViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    setTitle(localized("Info"));
    const ui::Rect bounds = view()->bounds();
    m_tableView = new ui::TableView(bounds, ui::TableViewStyle::Grouped);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    m_tableView->setBackgroundColor(ui::Color::groupTableViewBackgroundColor());
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    m_headerView->setFrame({0, 0, bounds.width, 84});
    m_tableView->setTableHeaderView(m_headerView);
    m_footerView = new SSPersonFooterView({0, 0, bounds.width, 74});
    m_footerView->editButton()->addTarget(ui::TouchUpInside, [this](ui::Control&) { editPerson(); });
    m_footerView->deleteButton()->addTarget(ui::TouchUpInside, [this](ui::Control&) { deletePerson(); });
    m_tableView->setTableFooterView(m_footerView);
    view()->addSubview(m_tableView);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle(
        localized("Send"), ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { sendContact(); }));
    // Reloads so the rows built by setDisplayedPerson in the constructor appear.
    m_tableView->reloadData();
}

void SSPersonViewController::setDisplayedPerson(Person person)
{
    m_displayedPerson = std::move(person);
    // A thumbnail, never the whole picture: a received card may carry a photo of many megapixels.
    const Data thumbnail = m_displayedPerson.hasImageData() ? contactThumbnail(m_displayedPerson.imageData) : Data();
    // An empty thumbnail gives a null image, so the header falls back to its person or
    // organization placeholder.
    m_headerView->setImage(thumbnail.empty() ? ui::Image() : ui::Image::fromData(thumbnail.data(), thumbnail.size()));
    const PersonHeader header = personHeader(m_displayedPerson);
    m_headerView->setPersonName(header.personName);
    m_headerView->setOrganizationName(header.organizationName);
    m_headerView->setOrganization(header.organization);
    // Sections depend on the person and on the map-search host; the table reloads only once it has
    // been built.
    m_sections = personSections(m_displayedPerson, m_services.hosts->mapSearch);
    if (m_tableView != nullptr)
        m_tableView->reloadData();
}

const PersonRow& SSPersonViewController::cellData(ui::IndexPath indexPath) const
{
    // at() throws std::out_of_range for a section or row outside the built sections.
    return m_sections.at(static_cast<std::size_t>(indexPath.section)).at(static_cast<std::size_t>(indexPath.row));
}

int SSPersonViewController::numberOfRowsInSection(ui::TableView&, int section)
{
    return static_cast<int>(m_sections.at(static_cast<std::size_t>(section)).size());
}

bool SSPersonViewController::canOpen(const PersonRow& row) const
{
    return row.url.has_value() && m_services.urls->canOpenURL(*row.url);
}

ui::TableViewCell* SSPersonViewController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    const PersonRow& row = cellData(indexPath);
    const bool address = row.property == PersonProperty::Address;
    // Address rows use the wrapping cell type under their own identifier, so a dequeued cell is
    // always of the right kind.
    const char* identifier = address ? SSPersonAddressTableViewCell::reuseIdentifier : "valueCellIdentifier";
    ui::TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (cell == nullptr)
        cell = address ? new SSPersonAddressTableViewCell()
                       : new ui::TableViewCell(ui::TableViewCellStyle::Value2, identifier);
    cell->textLabel()->setText(row.label);
    cell->detailTextLabel()->setText(row.value);
    // Only rows that something can open highlight; willSelectRowAtIndexPath blocks selection of
    // the rest.
    cell->setSelectionStyle(
        canOpen(row) ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None);
    return cell;
}

double SSPersonViewController::heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    const PersonRow& row = cellData(indexPath);
    if (row.property != PersonProperty::Address)
        return 44;
    // The address height follows its wrapped text at the table width less 113 points, plus 23
    // points of padding: text measuring 54 gives 77, and the height is never less than 44.
    const ui::Size text = ui::sizeWithFont(row.value, addressFont, {tableView.frame().width - 113, 1000});
    return std::max(44.0, text.height + 23);
}

std::optional<ui::IndexPath> SSPersonViewController::willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath)
{
    if (!canOpen(cellData(indexPath)))
        return std::nullopt;
    return indexPath;
}

void SSPersonViewController::didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    // Deselects at once so the row only flashes; canOpen is checked again before openURL, and a
    // failed open is only logged.
    tableView.deselectRowAtIndexPath(indexPath, true);
    const PersonRow& row = cellData(indexPath);
    if (canOpen(row) && !m_services.urls->openURL(*row.url))
        Log::write("could not open %s", row.url->c_str());
}

void SSPersonViewController::sendContact()
{
    if (m_delegate != nullptr)
        m_delegate->sendPerson(m_displayedPerson.recordID);
}

void SSPersonViewController::editPerson()
{
    ui::NavigationController* navigation = navigationController();
    // Editing needs a navigation stack to push onto; without one the tap does nothing.
    if (navigation == nullptr)
        return;
    // The edit screen gets its own copy of the displayed person, plus the same services, parent
    // and delegate.
    auto edit = std::make_shared<SSEditPersonViewController>(m_displayedPerson, m_services);
    edit->setParent(m_parent);
    edit->setDelegate(m_delegate);
    navigation->pushViewController(edit, true);
}

void SSPersonViewController::deletePerson()
{
    auto* sheet = new ui::ActionSheet("", localized("Cancel"), localized("Delete Contact"), {},
        [this, alive = std::weak_ptr<int>(view()->lifetime())](ui::ActionSheet& shown, int index) {
            if (!alive.expired())
                actionSheetDidDismissWithButtonIndex(shown, index);
        });
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    sheet->setTag(deleteSheetTag);
    m_deleteSheet = sheet;
    sheet->showInView(view());
}

void SSPersonViewController::actionSheetDidDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex)
{
    // Only the destructive button of this controller's own sheet deletes; Cancel and other sheets
    // return with nothing changed.
    if (sheet.tag() != deleteSheetTag || buttonIndex != sheet.destructiveButtonIndex())
        return;
    // Removed and saved before anyone is told: what the selector drops is gone from the disk.
    if (const Status removed = addressBook().removePerson(m_displayedPerson.recordID); !removed) {
        // A failed removal is only logged, and the person stays shown.
        Log::write("contact not deleted: %s", removed.error().c_str());
        return;
    }
    if (const Status saved = addressBook().save(); !saved) {
        // A failed save alerts the user and keeps the screen open without telling the delegate.
        auto* alert = new ui::AlertView(localized("Program"),
            localizedFormat("The contact could not be deleted: %@", {saved.error()}), nullptr, localized("OK"));
        alert->show();
        return;
    }
    // The delegate learns of the deleted person before the screen is popped.
    if (m_delegate != nullptr)
        m_delegate->personViewController(*this, m_displayedPerson);
    if (ui::NavigationController* navigation = navigationController())
        navigation->popViewController(true);
}

} // namespace orbisend
