#pragma once

#include <map>
#include <utility>
#include <vector>

#include "contacts/PersonDetails.h"
#include "contacts/screens/ContactsServices.h"
#include "contacts/screens/SSPersonFooterView.h"
#include "contacts/screens/SSPersonHeaderView.h"
#include "contacts/screens/SSPersonViewControllerDelegate.h"
#include "uikit/ActionSheet.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

class SMContactsSelector;

// The person's detail view: picture, name and organization, then the phone numbers, e-mail
// addresses, web addresses, postal addresses and note. A row opens its address on the desktop
// (call, mail, map search, web page) when something can open it; others cannot be selected.
// "Send" hands the person's vCard to the selector's delegate; "Edit Contact" and "Delete
// Contact" change the book, which is saved at once. Main thread only.
class SSPersonViewController final : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    static constexpr int deleteSheetTag = 987;

    SSPersonViewController(Person person, ContactsServices services);
    ~SSPersonViewController() override;

    const Person& displayedPerson() const { return m_displayedPerson; }
    // Rebuilds the header, the sections and their rows, and reloads the table.
    void setDisplayedPerson(Person person);
    AddressBook& addressBook() const { return *m_services.addressBook; }
    SMContactsSelector* parent() const { return m_parent; }
    void setParent(SMContactsSelector* parent) { m_parent = parent; }
    SSPersonViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(SSPersonViewControllerDelegate* delegate) { m_delegate = delegate; }

    SSPersonHeaderView* headerView() const { return m_headerView; }
    SSPersonFooterView* footerView() const { return m_footerView; }
    ui::TableView* tableView() const { return m_tableView; }
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    const std::vector<std::vector<PersonRow>>& sections() const { return m_sections; }
    const PersonRow& cellData(ui::IndexPath indexPath) const;
    ui::ActionSheet* deleteSheet() const { return m_deleteSheet.get(); }

    void viewDidLoad() override;
    void sendContact();
    void editPerson();
    void deletePerson();
    void actionSheetDidDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex);
    static std::string _formatLabel(std::string_view label) { return formatLabel(label); }

    int numberOfSectionsInTableView(ui::TableView&) override { return numberOfSections(); }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

private:
    bool canOpen(const PersonRow& row) const;

    ContactsServices m_services;
    Person m_displayedPerson;
    SMContactsSelector* m_parent = nullptr;
    SSPersonViewControllerDelegate* m_delegate = nullptr;
    std::vector<std::vector<PersonRow>> m_sections;
    SSPersonHeaderView* m_headerView = nullptr;
    SSPersonFooterView* m_footerView = nullptr;
    ui::TableView* m_tableView = nullptr;
    ui::WeakView<ui::ActionSheet> m_deleteSheet;
};

} // namespace orbisend
