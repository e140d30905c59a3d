/*
 * Runs the address-book screen. People are loaded on a work queue, grouped by letter into a
 * ContactList and shown in a main table with a section index. A second table for search results is
 * laid over the main one. A person with several values opens an AlertTableView chooser, whose
 * answer comes back through didSelectRowAtIndex. Otherwise the person is checked in modal use or
 * sent at once as a vCard. m_alive's weak copies let queued work, main-loop posts and file choices
 * see that the selector is gone. Person previews, edits and deletions return through the
 * SSPersonViewController callbacks and update the list in place.
 */
#include "contacts/screens/SMContactsSelector.h"

#include <algorithm>

#include "common/ApplicationNotifications.h"
#include "common/NotificationObjects.h"
#include "common/screens/ScreenBackdrop.h"
#include "contacts/ArrayAdditions.h"
#include "contacts/screens/ContactsTableView.h"
#include "contacts/screens/SMContactsSelectorCell.h"
#include "contacts/screens/SSPersonViewController.h"
#include "foundation/Files.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "platform/contacts/VCard.h"
#include "platform/contacts/VCardFileImport.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

const ui::Color accent = ui::Color::rgb255(46, 203, 243);
// A vCard file to import: a whole address book with small pictures fits many times over.
constexpr std::uintmax_t maximumImportBytes = 256u << 20;
constexpr double searchBarHeight = 44;
// The section index's column down the right side of the main table.
constexpr double sectionIndexWidth = 16;

// May be null when there is no main window; heightForRowAtIndexPath tests for that.
ui::Window* window() { return ui::Window::mainWindow(); }

// Splits at every comma and keeps empty pieces: "a,,b" gives "a", "", "b", and "" gives one empty
// string.
std::vector<std::string> splitValues(const std::string& joined)
{
    std::vector<std::string> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = joined.find(',', start);
        values.push_back(joined.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return values;
        start = comma + 1;
    }
}

} // namespace

// The services are resolved once here, so every member is filled for the selector's whole life.
SMContactsSelector::SMContactsSelector(ContactsServices services)
    : m_services(services.resolved())
    , m_work(std::make_unique<WorkQueue>("contacts.selector"))
{ }

SMContactsSelector::~SMContactsSelector()
{
    *m_alive = false;
    // Observers go first, so no notification reaches the selector while the rest is torn down.
    m_observers.clear();
    m_work.reset();
    // An open chooser holds this selector as its caller, so it is dismissed without animation
    // through its cancel index.
    if (AlertTableView* chooser = m_alertTable.get())
        chooser->dismissWithClickedButtonIndex(chooser->cancelButtonIndex(), false);
    for (ContactsTableView* table : {m_tableView, m_searchTableView}) {
        if (table == nullptr)
            continue;
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        // The rows call back into the selector: they go with it, not with its view after this.
        table->takeFromSuperview().reset();
    }
}

std::size_t SMContactsSelector::numberOfContacts(const AddressBook& book) { return book.personCount(); }

ui::TableView* SMContactsSelector::tableView() const { return m_tableView; }
ui::TableView* SMContactsSelector::searchResultsTableView() const { return m_searchTableView; }

void SMContactsSelector::viewDidLoad()
{
    ViewController::viewDidLoad();
    const ui::Rect bounds = view()->bounds();
    auto* background = new ui::ImageView(bounds);
    background->setImage(ui::Image::named("bkg_1.jpg"));
    background->setAutoresizingMask(ui::FlexibleSize);
    view()->addSubview(background);

    // Both tables use this selector as data source and delegate; each data-source method tells
    // them apart by comparing with m_searchTableView.
    m_tableView = new ContactsTableView(bounds);
    m_tableView->setAutoresizingMask(ui::FlexibleSize);
    m_tableView->setBackgroundColor(ui::Color::clearColor());
    m_tableView->setSeparatorColor(ui::Color::clearColor());
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    view()->addSubview(m_tableView);
    if (ui::NavigationController* navigation = navigationController())
        navigation->toolbar()->setBarStyle(ui::BarStyle::Black);
    setTitle(localized("Address Book"));

    addSwipeBack(*this, *view());

    m_searchBar = new ui::SearchBar({0, 0, bounds.width, searchBarHeight});
    m_searchBar->setBarStyle(ui::BarStyle::Black);
    m_searchBar->setPlaceholder(localized("Search"));
    m_searchBar->setDelegate(this);
    m_searchBar->textField()->setAccessibilityLabel("Search");
    // As the main table's header the bar scrolls with it; layoutSearchResults scrolls back to the
    // top so the bar shows during a search.
    m_tableView->setTableHeaderView(m_searchBar);

    m_searchTableView = new ContactsTableView(bounds);
    m_searchTableView->setBackgroundColor(ui::Color::clearColor());
    m_searchTableView->setSeparatorColor(ui::Color::clearColor());
    auto* searchBackground = new ui::ImageView(bounds);
    searchBackground->setImage(ui::Image::named("bkg_1.jpg"));
    m_searchTableView->setBackgroundView(searchBackground);
    m_searchTableView->setDataSource(this);
    m_searchTableView->setDelegate(this);
    // layoutSearchResults decides when this table shows.
    m_searchTableView->setHidden(true);
    view()->addSubview(m_searchTableView);
    // A search that finds nobody says so, instead of leaving an empty area.
    m_noResultsLabel = new ui::Label({0, searchBarHeight, bounds.width, 44});
    m_noResultsLabel->setText(localized("No results"));
    m_noResultsLabel->setTextAlignment(ui::TextAlignment::Center);
    m_noResultsLabel->setTextColor(ui::Color::whiteColor());
    m_noResultsLabel->setBackgroundColor(ui::Color::clearColor());
    m_noResultsLabel->setFont(ui::Font::boldSystemFontOfSize(17));
    m_noResultsLabel->setAutoresizingMask(ui::FlexibleWidth);
    m_noResultsLabel->setHidden(true);
    view()->addSubview(m_noResultsLabel);

    // An unknown request code stops the setup here, leaving no selection buttons, no observer and
    // no load. m_loadError then keeps the toolbar hidden and makes reloadContactsData return at
    // once.
    const Result<DataRequest> request = dataRequestForCode(m_requestData);
    if (!request) {
        m_loadError = request.error();
        Log::write("%s", request.error().c_str());
        return;
    }
    m_request = *request;
    m_searchBar->setShowsCancelButton(false);

    m_selection.install(
        *this, accent, {[this] { acceptAction(); }, [this] { selectAll(); }, [this] { deselectAll(); }});
    m_importButton = ui::BarButtonItem::withTitle(
        localized("Import…"), ui::BarButtonItemStyle::Bordered, [this](ui::BarButtonItem&) { importContacts(); });

    NotificationCenter& center = *m_services.center;
    // The observer is added before the current state is posted below, so that post can reach
    // bluetoothDidChanged and set up the navigation buttons.
    m_observers.emplace_back(center, std::string(StateNot),
        [this](const Notification& note) { bluetoothDidChanged(peerStateOf(note.object)); });
    m_connected = false;
    // Without a parent the link counts as disconnected.
    const PeerState state = m_parent != nullptr ? m_parent->bluetoothState() : PeerState::Disconnected;
    center.post(StateNot, stateNotObject(state), this);
    reloadContactsData();
}

void SMContactsSelector::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    controlSelectDeselectButtons();
    // The progress display shows only while a load runs and nothing has been loaded yet.
    // m_loaded_contacts is set so that a later appearance does not add a second one.
    if (!m_loaded_contacts && m_loading && !m_loadError) {
        if (ui::NavigationController* navigation = navigationController()) {
            ui::MBProgressHUD* hud = ui::MBProgressHUD::showHUDAddedTo(navigation->view(), true);
            hud->setMode(ui::MBProgressHUDMode::Determinate);
            hud->setLabelText(localized("Load Contacts"));
            m_hud = hud;
        }
        m_loaded_contacts = true;
    }
}

void SMContactsSelector::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (ui::NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(m_loadError.has_value(), true);
}

void SMContactsSelector::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // The navigation controller's toolbar is shared, so it is hidden on leaving this screen.
    if (ui::NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(true, true);
}

void SMContactsSelector::reloadContactsData()
{
    // After a failed setup there is nothing to load.
    if (m_loadError)
        return;
    m_loading = true;
    setTitle(localized("Loading..."));
    m_alertTitle = localized("Select");
    const std::weak_ptr<bool> alive = m_alive;
    // The task captures the address book, request and record identifiers by value. Its results
    // reach the selector only through main-loop posts that first check alive.
    m_work->async([this, alive, book = m_services.addressBook, request = m_request, recordIDs = m_recordIDs] {
        const std::vector<std::string> letters = createList(alphabet());
        std::size_t shown = 0;
        // Progress is posted only when the whole percent changes, or for the last person. With 250
        // people, done 1 and 2 give 0 and post nothing, done 3 gives 1 and posts, and done 250
        // always posts.
        std::vector<ContactItem> items
            = readContactItems(*book, request, recordIDs, [&](std::size_t done, std::size_t total) {
                  // A hundred steps at most: each one is a trip to the main loop.
                  if (done * 100 / total == shown && done != total)
                      return;
                  shown = done * 100 / total;
                  RunLoop::main().post([this, alive, done, total] {
                      if (!alive.expired())
                          showLoadingProgress(done, total);
                  });
              });
        // Grouping by letter also runs on the work queue, so the main loop receives a finished
        // list.
        ContactList list(std::move(items), letters);
        RunLoop::main().post([this, alive, list = std::move(list)]() mutable {
            if (!alive.expired())
                listLoaded(std::move(list));
        });
    });
}

void SMContactsSelector::showLoadingProgress(std::size_t done, std::size_t total)
{
    if (ui::MBProgressHUD* hud = m_hud.get()) {
        hud->setLabelText(
            localizedFormat("%d/%ld", {static_cast<std::int64_t>(done), static_cast<std::int64_t>(total)}));
        // The bar shows the people finished before this one: done 3 of 250 gives 2/250 = 0.008. A
        // zero total fills it.
        hud->setProgress(total == 0 ? 1.0 : static_cast<double>(done - 1) / static_cast<double>(total));
    }
}

void SMContactsSelector::listLoaded(ContactList list)
{
    m_list = std::move(list);
    setTitle(localized("Address Book"));
    // The search results and search-picked items belong to the replaced list, so they are cleared.
    // An active search is then run again on the new list.
    m_filteredListContent.clear();
    m_selectedRow.clear();
    m_tableView->reloadData();
    if (isSearching())
        filterContentForSearchText(m_searchBar->text());
    if (ui::MBProgressHUD* hud = m_hud.get())
        hud->hide(true);
    m_loading = false;
    m_loaded_contacts = true;
    controlSelectDeselectButtons();
}

std::vector<std::string> SMContactsSelector::sectionLetters() const { return m_list.arrayLetters(); }

// Search rows index the flat filtered list, and main rows index the items of the section's letter.
// at() throws on an index out of range.
const std::shared_ptr<ContactItem>& SMContactsSelector::itemAt(ui::TableView& tableView, ui::IndexPath indexPath) const
{
    if (&tableView == m_searchTableView)
        return m_filteredListContent.at(static_cast<std::size_t>(indexPath.row));
    return m_list.itemsForLetter(static_cast<std::size_t>(indexPath.section))
        .at(static_cast<std::size_t>(indexPath.row));
}

int SMContactsSelector::numberOfSectionsInTableView(ui::TableView& tableView)
{
    return &tableView == m_searchTableView ? 1 : static_cast<int>(m_list.arrayLetters().size());
}

int SMContactsSelector::numberOfRowsInSection(ui::TableView& tableView, int section)
{
    if (&tableView == m_searchTableView)
        return static_cast<int>(m_filteredListContent.size());
    return static_cast<int>(m_list.itemsForLetter(static_cast<std::size_t>(section)).size());
}

std::string SMContactsSelector::titleForHeaderInSection(ui::TableView& tableView, int section)
{
    return &tableView == m_searchTableView ? std::string()
                                           : m_list.arrayLetters().at(static_cast<std::size_t>(section));
}

std::vector<std::string> SMContactsSelector::sectionIndexTitlesForTableView(ui::TableView& tableView)
{
    return &tableView == m_searchTableView ? std::vector<std::string>() : sectionLetters();
}

double SMContactsSelector::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath)
{
    // Rows are 75 points high in a pad window and 57 otherwise, including when there is no window.
    return window() != nullptr && window()->isPad() ? 75 : 57;
}

ui::TableViewCell* SMContactsSelector::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    auto* cell = dynamic_cast<SMContactsSelectorCell*>(
        tableView.dequeueReusableCellWithIdentifier(SMContactsSelectorCell::reuseIdentifier));
    if (cell == nullptr) {
        // A new row takes the view's width and the row height at the moment it is created; its
        // check button leads to checkButtonTapped.
        cell = new SMContactsSelectorCell(this, view()->bounds().width, heightForRowAtIndexPath(tableView, indexPath));
        cell->setCheckAction([this](SMContactsSelectorCell& row) { checkButtonTapped(row); });
    }
    const ContactItem& item = *itemAt(tableView, indexPath);
    cell->textLabel()->setText(item.name);
    cell->detailTextLabel()->setText(item.subtitle());
    cell->setChecked(item.checked);
    cell->setCheckButtonShown(m_showCheckButton, &tableView != m_searchTableView);
    // Only the main table has the section index, so only its rows leave room for that column.
    cell->setIndexInset(&tableView == m_tableView ? sectionIndexWidth : 0);
    return cell;
}

std::string SMContactsSelector::keyboardSearchTextForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    return itemAt(tableView, indexPath)->searchKey;
}

void SMContactsSelector::didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    m_services.playSound(Sound::ItemSelected);
    accessoryButtonTappedForRowWithIndexPath(tableView, indexPath);
    tableView.deselectRowAtIndexPath(indexPath, true);
    controlSelectDeselectButtons();
}

void SMContactsSelector::checkButtonTapped(SMContactsSelectorCell& cell)
{
    // The cell is looked up in the main table only; a cell not found there does nothing.
    if (const std::optional<ui::IndexPath> path = m_tableView->indexPathForCell(cell))
        accessoryButtonTappedForRowWithIndexPath(*m_tableView, *path);
}

void SMContactsSelector::accessoryButtonTappedForRowWithIndexPath(ui::TableView& tableView, ui::IndexPath indexPath)
{
    const std::shared_ptr<ContactItem> item = itemAt(tableView, indexPath);
    // The chooser needs each value whole: a phone number may itself hold a comma.
    const std::vector<std::string> values
        = m_request == DataRequest::RecordIdentifiers ? splitValues(item->recordID) : item->values;
    // With more than one value the chooser opens. didSelectRowAtIndex later works on the item kept
    // here in m_selectedItem, not on the item the chooser passes back.
    if (values.size() > 1) {
        m_selectedItem = item;
        m_currentTable = &tableView;
        auto* chooser = new AlertTableView(
            m_alertTitle, this, &tableView, values, item, indexPath.section, indexPath.row, m_showModal);
        m_alertTable = chooser;
        chooser->show();
        return;
    }
    // In modal use, a person with one value or none toggles the check directly. On the search
    // table the person is also added to m_selectedRow.
    if (m_showModal) {
        item->checked = !item->checked;
        showChecked(*item);
        if (&tableView == m_searchTableView) {
            m_searchTableView->reloadData();
            m_selectedRow.push_back(item);
        }
        controlSelectDeselectButtons();
        return;
    }
    // In non-modal use the person is sent at once as a vCard.
    if (m_delegate != nullptr)
        m_delegate->contactsSelector(*this, getVCardDataFromRecord(addressBook(), item->personRef));
}

void SMContactsSelector::didSelectRowAtIndex(
    int, int, ui::TableView* withContext, const std::string& text, const std::shared_ptr<ContactItem>& andItem, int)
{
    const std::shared_ptr<ContactItem> item = m_selectedItem;
    // Cancel ("-1"), or no item kept from the opening, ends the choice with nothing changed.
    if (text == "-1" || !item) {
        m_selectedItem.reset();
        return;
    }
    std::string& chosen = m_request == DataRequest::EmailAddresses ? item->telephoneSelected : item->emailSelected;
    // Uncheck ("-2") clears the chosen value, the check and the remembered row, so the chooser
    // shows no mark when it opens again.
    if (text == "-2") {
        chosen.clear();
        item->checked = false;
        item->rowSelected = "-1";
    } else {
        chosen = text;
        item->checked = true;
        if (withContext == m_searchTableView && withContext != nullptr) {
            m_searchTableView->reloadData();
            m_selectedRow.push_back(item);
        }
    }
    (void)andItem;
    showChecked(*item);
    m_selectedItem.reset();
    controlSelectDeselectButtons();
    // In non-modal use the choice is sent right away as the person's vCard.
    if (!m_showModal && m_delegate != nullptr)
        m_delegate->contactsSelector(*this, getVCardDataFromRecord(addressBook(), item->personRef));
}

void SMContactsSelector::showChecked(const ContactItem& item)
{
    // Only visible rows are updated here; other rows take item.checked from cellForRowAtIndexPath
    // when they appear. Items are matched by address, so two people of the same name stay apart.
    for (ContactsTableView* table : {m_tableView, m_searchTableView}) {
        for (ui::TableViewCell* cell : table->visibleCells()) {
            const std::optional<ui::IndexPath> path = table->indexPathForCell(*cell);
            if (path && itemAt(*table, *path).get() == &item)
                static_cast<SMContactsSelectorCell*>(cell)->setChecked(item.checked);
        }
    }
}

void SMContactsSelector::controlSelectDeselectButtons()
{
    // The selected count and the list's row count set the state of the selection buttons.
    m_selection.update(totalSelectedContacts(), static_cast<int>(m_list.rowCount()));
}

void SMContactsSelector::selectAll()
{
    m_list.setAllChecked(true);
    m_tableView->reloadData();
    // The search table reloads only during a search, and it shows the same items as the list.
    if (isSearching())
        m_searchTableView->reloadData();
    controlSelectDeselectButtons();
}

void SMContactsSelector::deselectAll()
{
    m_list.setAllChecked(false);
    m_tableView->reloadData();
    if (isSearching())
        m_searchTableView->reloadData();
    controlSelectDeselectButtons();
}

void SMContactsSelector::acceptAction()
{
    std::vector<ContactRecord> result;
    // For vCards, people whose card is empty are left out. Other requests send the item's value
    // for the request as bytes, skipping empty values.
    for (const std::shared_ptr<ContactItem>& item : m_list.checkedItems()) {
        if (m_request == DataRequest::VCards) {
            Data card = getVCardDataFromRecord(addressBook(), item->personRef);
            if (!card.empty())
                result.push_back(std::move(card));
            continue;
        }
        const std::string value = item->returnedValue(m_request);
        if (!value.empty())
            result.emplace_back(value.begin(), value.end());
    }
    if (m_delegate != nullptr)
        m_delegate->contactsSelector(*this, result);
}

void SMContactsSelector::filterContentForSearchText(const std::string& searchText)
{
    m_filteredListContent = m_list.filterContentForSearchText(searchText);
    layoutSearchResults();
    m_searchTableView->reloadData();
}

void SMContactsSelector::layoutSearchResults()
{
    const bool searching = isSearching();
    if (searching) {
        // The bar stays where it is, at the top of the main table; the results fill the rest.
        m_tableView->setContentOffset({0, 0});
        const ui::Rect bounds = view()->bounds();
        m_searchTableView->setFrame({0, searchBarHeight, bounds.width, bounds.height - searchBarHeight});
    }
    m_searchTableView->setHidden(!searching);
    // "No results" shows only during a search whose result list is empty.
    m_noResultsLabel->setHidden(!searching || !m_filteredListContent.empty());
}

void SMContactsSelector::textDidChange(ui::SearchBar&, const std::string& text)
{
    filterContentForSearchText(text);
    // Emptied search text reloads the main table, so checks made while searching show there.
    if (text.empty())
        m_tableView->reloadData();
}

void SMContactsSelector::searchBarTextDidBeginEditing(ui::SearchBar& searchBar)
{
    // m_selectedRow starts over each time search editing begins.
    m_selectedRow.clear();
    searchBar.setShowsCancelButton(false);
}

void SMContactsSelector::searchBarSearchButtonClicked(ui::SearchBar& searchBar) { searchBar.resignFirstResponder(); }

void SMContactsSelector::searchBarCancelButtonClicked(ui::SearchBar& searchBar)
{
    searchBar.setText("");
    searchBar.resignFirstResponder();
    m_filteredListContent.clear();
    layoutSearchResults();
    // The main table reloads so checks made in the search results show in it.
    m_tableView->reloadData();
}

void SMContactsSelector::previewContact(SMContactsSelectorCell& cell)
{
    // The item of the row itself, not the first one of the same name: two people called alike
    // must not open, edit or delete each other.
    ContactsTableView* table = isSearching() ? m_searchTableView : m_tableView;
    const std::optional<ui::IndexPath> path = table->indexPathForCell(cell);
    if (!path)
        return;
    // The person is read again from the address book by the row's record identifier; no such
    // person, or no navigation controller, opens nothing.
    const Result<Person> person = addressBook().personWithRecordID(itemAt(*table, *path)->personRef);
    ui::NavigationController* navigation = navigationController();
    if (!person || navigation == nullptr)
        return;
    auto detail = std::make_shared<SSPersonViewController>(*person, m_services);
    detail->setParent(this);
    detail->setDelegate(this);
    navigation->pushViewController(detail, true);
    table->reloadData();
}

void SMContactsSelector::personViewController(SSPersonViewController&, const Person& didDeleteContact)
{
    // The deleted person is removed from the list, the search results and the search-picked items,
    // each matched by record identifier.
    m_list.removePerson(didDeleteContact.recordID);
    std::erase_if(
        m_filteredListContent, [&](const auto& item) { return item->personRef == didDeleteContact.recordID; });
    std::erase_if(m_selectedRow, [&](const auto& item) { return item->personRef == didDeleteContact.recordID; });
    m_tableView->reloadData();
    m_searchTableView->reloadData();
    controlSelectDeselectButtons();
}

void SMContactsSelector::personWasEdited(const Person& person)
{
    // Regrouped at once, since the name may have moved the person to another letter; the checks
    // made so far stay.
    std::vector<ContactItem> items;
    // One extra place for a person who is not in the list yet.
    items.reserve(m_list.data().size() + 1);
    bool listed = false;
    for (const std::shared_ptr<ContactItem>& item : m_list.data()) {
        if (item->personRef != person.recordID) {
            items.push_back(*item);
            continue;
        }
        ContactItem edited = makeContactItem(person, m_request);
        edited.checked = item->checked;
        items.push_back(std::move(edited));
        listed = true;
    }
    // An edited person missing from the list is added to it.
    if (!listed)
        items.push_back(makeContactItem(person, m_request));
    m_list = ContactList(std::move(items), createList(alphabet()));
    m_tableView->reloadData();
    if (isSearching())
        filterContentForSearchText(m_searchBar->text());
    controlSelectDeselectButtons();
}

void SMContactsSelector::sendPerson(RecordID person)
{
    if (m_delegate != nullptr)
        m_delegate->contactsSelector(*this, getVCardDataFromRecord(addressBook(), person));
}

void SMContactsSelector::bluetoothDidChanged(PeerState state)
{
    // Only PeerState::Connected counts as connected.
    m_connected = state == PeerState::Connected;
    if (m_services.showConnectionButton)
        m_services.showConnectionButton(navigationItem(), state, [this] {
            if (m_parent != nullptr)
                m_parent->cancelImagePicker();
        });
    ui::BarButtonItems items = navigationItem().rightBarButtonItems();
    // The import button is appended once; later state changes find it already on the bar.
    if (m_importButton && std::find(items.begin(), items.end(), m_importButton) == items.end()) {
        items.push_back(m_importButton);
        navigationItem().setRightBarButtonItems(std::move(items), true);
    }
}

void SMContactsSelector::importContacts()
{
    const std::weak_ptr<bool> alive = m_alive;
    m_services.chooseFile(
        localized("Import Contacts"), "vCard (*.vcf *.vcard *.VCF)", [this, alive](std::optional<std::string> path) {
            if (path && !alive.expired())
                importContactsFromFile(*path);
        });
}

void SMContactsSelector::importContactsFromFile(const std::string& path)
{
    // The read takes maximumImportBytes as its limit. Any read failure is logged with its reason
    // and shown to the user as one message.
    const Result<Data> bytes = readFile(path, maximumImportBytes);
    if (!bytes) {
        Log::write("import of %s failed: %s", path.c_str(), bytes.error().c_str());
        showAlert(localized("The file could not be read."));
        return;
    }
    const Result<VCardFileImport> imported = importPeopleFromVCard(addressBook(), *bytes);
    if (!imported) {
        showAlert(localizedFormat("The contacts could not be saved: %@", {imported.error()}));
        return;
    }
    Log::write("imported %d and updated %d contacts from %s, %zu left out", imported->added, imported->updated,
        path.c_str(), imported->skipped.size());
    // With 0 added and 0 updated the file is said to hold no contact. With 3 added and none
    // updated the message is "Imported contacts: 3". Any update shows both counts. Skipped records
    // appear only in the log.
    if (imported->added == 0 && imported->updated == 0)
        showAlert(localized("The file holds no contact."));
    else if (imported->updated == 0)
        showAlert(localizedFormat("Imported contacts: %d", {imported->added}));
    else
        showAlert(localizedFormat("Imported contacts: %d, updated: %d", {imported->added, imported->updated}));
    // A full reload from the address book brings in the imported and updated people.
    reloadContactsData();
}

void SMContactsSelector::showAlert(const std::string& message)
{
    // The alert has one OK button and no delegate, and the selector keeps no pointer to it.
    auto* alert = new ui::AlertView(localized("Program"), message, nullptr, localized("OK"));
    alert->show();
}

} // namespace orbisend
