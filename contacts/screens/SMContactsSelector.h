#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/screens/SMContactsSelectorDelegate.h"
#include "common/screens/SelectionToolbar.h"
#include "contacts/ContactList.h"
#include "contacts/screens/AlertTableView.h"
#include "contacts/screens/ContactsServices.h"
#include "contacts/screens/SSPersonViewControllerDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/WorkQueue.h"
#include "platform/peer/PeerSession.h"
#include "uikit/Label.h"
#include "uikit/MBProgressHUD.h"
#include "uikit/SearchBar.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class ContactsTableView;
class SMContactsSelectorCell;

// The contacts selector: the people of the address book by initial letter, with a section index,
// a search, check buttons, "Select All" and "Send". For the vCard request (the product's) "Send"
// hands every checked person's vCard to the delegate in letter order; the other requests hand
// back one chosen value per person, asked for with the value chooser when a person has several.
// Holding a row opens the person's detail view; "Import…" adds the people of a vCard file.
// The book is read off the main thread; everything else runs on the main thread.
class SMContactsSelector final : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::SearchBarDelegate,
                                 public AlertTableViewDelegate,
                                 public SSPersonViewControllerDelegate {
public:
    explicit SMContactsSelector(ContactsServices services = {});
    ~SMContactsSelector() override;

    // The number of people in the address book (the source list's row detail).
    static std::size_t numberOfContacts(const AddressBook& book);

    SMContactsSelectorDelegate* delegate() const { return m_delegate; }
    void setDelegate(SMContactsSelectorDelegate* delegate) { m_delegate = delegate; }
    SMContactsSelectorParent* parent() const { return m_parent; }
    void setParent(SMContactsSelectorParent* parent) { m_parent = parent; }
    void setRequestData(int code) { m_requestData = code; }
    void setRecordIDs(std::vector<std::string> recordIDs) { m_recordIDs = std::move(recordIDs); }
    void setShowModal(bool modal) { m_showModal = modal; }
    void setShowCheckButton(bool shown) { m_showCheckButton = shown; }

    AddressBook& addressBook() const { return *m_services.addressBook; }
    const ContactsServices& services() const { return m_services; }
    const ContactList& list() const { return m_list; }
    const ContactItems& selectedRow() const { return m_selectedRow; }
    const std::vector<std::string>& arrayLetters() const { return m_list.arrayLetters(); }
    // Why the selector did not load ("Undefined data request: ..."), or nothing.
    const std::optional<std::string>& loadError() const { return m_loadError; }
    bool loadedContacts() const { return m_loaded_contacts; }
    bool isLoading() const { return m_loading; }
    bool connected() const { return m_connected; }
    bool isSearching() const { return !m_searchBar->text().empty(); }
    ui::TableView* tableView() const;
    ui::TableView* searchResultsTableView() const;
    ui::SearchBar* searchBar() const { return m_searchBar; }
    ui::Label* counterLabel() const { return m_selection.label(); }
    ui::Label* noResultsLabel() const { return m_noResultsLabel; }
    AlertTableView* alertTable() const { return m_alertTable.get(); }
    std::shared_ptr<ui::BarButtonItem> importButton() const { return m_importButton; }
    // Waits for the reads under way (tests); their results arrive on the main loop.
    void waitForWork() { m_work->waitUntilIdle(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void reloadContactsData();
    void acceptAction();
    void selectAll();
    void deselectAll();
    void controlSelectDeselectButtons();
    int totalSelectedContacts() const { return m_list.totalSelectedContacts(); }
    // The tap logic of a row of table (the main table or the search results).
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView& tableView, ui::IndexPath indexPath);
    void checkButtonTapped(SMContactsSelectorCell& cell);
    void previewContact(SMContactsSelectorCell& cell);
    void filterContentForSearchText(const std::string& searchText);
    void bluetoothDidChanged(PeerState state);
    // "Import…": the people of a vCard file join the book, which is saved at once.
    void importContacts();
    void importContactsFromFile(const std::string& path);

    // The chooser's answer.
    void didSelectRowAtIndex(int row, int section, ui::TableView* withContext, const std::string& text,
        const std::shared_ptr<ContactItem>& andItem, int openedRow) override;
    // The detail view's reports.
    void personViewController(SSPersonViewController& controller, const Person& didDeleteContact) override;
    void personWasEdited(const Person& person) override;
    void sendPerson(RecordID person) override;

    // Both tables.
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::string titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView& tableView) override;
    std::string keyboardSearchTextForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    // The search bar.
    void textDidChange(ui::SearchBar& searchBar, const std::string& text) override;
    void searchBarTextDidBeginEditing(ui::SearchBar& searchBar) override;
    void searchBarSearchButtonClicked(ui::SearchBar& searchBar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& searchBar) override;

private:
    void listLoaded(ContactList list);
    void showLoadingProgress(std::size_t done, std::size_t total);
    const std::shared_ptr<ContactItem>& itemAt(ui::TableView& tableView, ui::IndexPath indexPath) const;
    void showChecked(const ContactItem& item);
    void layoutSearchResults();
    void showAlert(const std::string& message);
    std::vector<std::string> sectionLetters() const;

    ContactsServices m_services;
    SMContactsSelectorDelegate* m_delegate = nullptr;
    SMContactsSelectorParent* m_parent = nullptr;
    int m_requestData = static_cast<int>(DataRequest::VCards);
    DataRequest m_request = DataRequest::VCards;
    std::vector<std::string> m_recordIDs;
    bool m_showModal = true;
    bool m_showCheckButton = true;

    ContactList m_list;
    ContactItems m_filteredListContent;
    ContactItems m_selectedRow;
    std::shared_ptr<ContactItem> m_selectedItem;
    ui::WeakView<AlertTableView> m_alertTable;
    std::string m_alertTitle;
    ui::TableView* m_currentTable = nullptr;
    bool m_loaded_contacts = false;
    bool m_loading = false;
    bool m_connected = false;
    std::optional<std::string> m_loadError;

    ContactsTableView* m_tableView = nullptr;
    ContactsTableView* m_searchTableView = nullptr;
    ui::Label* m_noResultsLabel = nullptr;
    ui::SearchBar* m_searchBar = nullptr;
    SelectionToolbar m_selection;
    ui::WeakView<ui::MBProgressHUD> m_hud;
    std::shared_ptr<ui::BarButtonItem> m_importButton;
    std::vector<ScopedObserver> m_observers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Last, so its thread is joined before what its blocks use goes.
    std::unique_ptr<WorkQueue> m_work;
};

} // namespace orbisend
