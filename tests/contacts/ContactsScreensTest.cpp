// The contacts selector, its value chooser and the person's detail and edit views, on a manual
// run loop in an offscreen window, driven by taps and read through the toolkit's objects.
#include <gtest/gtest.h>

#include <fstream>

#include "ContactFixtures.h"
#include "contacts/screens/AlertTableView.h"
#include "contacts/screens/SMContactsSelector.h"
#include "contacts/screens/SMContactsSelectorCell.h"
#include "contacts/screens/SSEditPersonViewController.h"
#include "contacts/screens/SSPersonViewController.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/contacts/FolderAddressBook.h"
#include "platform/contacts/VCard.h"
#include "platform/contacts/VCardFileImport.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/contacts/InMemoryAddressBook.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "tests/support/TemporaryFolder.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationController.h"
#include "uikit/Toolbar.h"
#include "uikit/Window.h"

namespace orbisend {
namespace {

// Stands in for both the selector's delegate and its parent. Single picks land in one and
// multi-contact sends in several, the Bluetooth state is fixed at disconnected, and each
// cancelImagePicker call is counted in connectionPresses.
struct Picked final : SMContactsSelectorDelegate, SMContactsSelectorParent {
    // Receives the single-contact callback. Only the detail view's right bar button leads here in
    // these tests, so one holds one entry per send from that view.
    void contactsSelector(SMContactsSelector&, const ContactRecord& contact) override { one.push_back(contact); }
    void contactsSelector(SMContactsSelector&, const std::vector<ContactRecord>& contacts) override
    {
        // Each Send appends exactly one vector, even an empty one, so several.size() counts the
        // sends and several.front() is the first send's contacts.
        several.push_back(contacts);
    }
    PeerState bluetoothState() const override { return PeerState::Disconnected; }
    void cancelImagePicker() override { ++connectionPresses; }

    std::vector<ContactRecord> one;
    std::vector<std::vector<ContactRecord>> several;
    int connectionPresses = 0;
};

// Builds a person whose phones all carry the mobile label, in the order given. With no phones the
// person has none, so a tap checks the row directly.
Person person(std::string first, std::string last, std::vector<std::string> phones = {})
{
    Person made;
    made.firstName = std::move(first);
    made.lastName = std::move(last);
    for (std::string& phone : phones)
        made.phones.push_back({std::string(PersonLabel::mobile), std::move(phone)});
    return made;
}

// First and last names of the cards in vCard data, in order.
std::vector<std::string> namesIn(const ContactRecord& card)
{
    std::vector<std::string> names;
    // Parses the card data and joins first and last name with one space, so an empty last name
    // leaves a trailing space, as in "2Pac ".
    for (const Person& read : createPeopleFromVCard(card).people)
        names.push_back(read.firstName + " " + read.lastName);
    return names;
}

class ContactsScreensTest : public testing::Test {
protected:
    // m_installed is built from m_loop, so m_loop must be declared above it. Home is pointed into
    // the temporary folder before the defaults are reset, so each test starts from a fresh home.
    ContactsScreensTest()
        : m_installed(m_loop)
    {
        Paths::setHome(m_home.path() / "home");
        UserDefaults::resetStandardUserDefaults();
        m_window = std::make_unique<ui::Window>(ui::Idiom::Phone);
        m_window->makeKeyAndVisible();
    }

    // Detaches the root and drops the navigation first, then advances ten seconds and drains the
    // loop. Delayed tasks such as the chooser's appearance or a long-press timer then run while
    // the window still exists, not during member destruction.
    ~ContactsScreensTest() override
    {
        m_window->setRootViewController(nullptr);
        m_navigation.reset();
        m_loop.advance(10);
        m_loop.runUntilIdle();
    }

    // Builds the selector around the given book and the fixture's fakes. requestData 3 is the
    // request the tests call the vCard request, 1 makes a row with several phones open the
    // chooser, and 7 yields a load error.
    SMContactsSelector& open(AddressBook& book, int requestData = 3, bool modal = true)
    {
        ContactsServices services;
        services.addressBook = &book;
        services.center = &m_center;
        services.urls = &urls;
        // Sounds are dropped so that nothing plays during tests.
        services.playSound = [](Sound) {};
        // The file chooser answers at once with chosenFile. That stays empty unless a test sets a
        // path first, as the import test does.
        services.chooseFile
            = [this](const std::string&, const std::string&, ui::FileChosen chosen) { chosen(chosenFile); };
        auto hosts = std::make_shared<ContactServiceHosts>();
        hosts->mapSearch = "https://maps.example";
        services.hosts = hosts;
        m_selector = std::make_shared<SMContactsSelector>(services);
        // The same Picked object serves as both delegate and parent, so its counters see every
        // callback.
        m_selector->setDelegate(&picked);
        m_selector->setParent(&picked);
        m_selector->setRequestData(requestData);
        m_selector->setShowModal(modal);
        // The selector is the navigation root, so pushed detail and edit views sit above it and
        // topViewController tells which one shows. settle() lets the first load finish before the
        // reference is returned.
        m_navigation = std::make_shared<ui::NavigationController>(m_selector);
        m_window->setRootViewController(m_navigation);
        settle();
        return *m_selector;
    }

    // Work started by the selector can post new tasks and tasks can start new work, so draining
    // alternates with waitForWork for up to twenty rounds. It stops early once a round leaves
    // nothing pending.
    void settle(double seconds = 1.0)
    {
        for (int round = 0; round < 20; ++round) {
            m_loop.runUntilIdle();
            if (m_selector)
                m_selector->waitForWork();
            m_loop.runUntilIdle();
            if (m_loop.pendingTaskCount() == 0)
                break;
        }
        // Virtual time moves only here. Advancing by seconds fires timers due within that span,
        // such as the chooser's appearDelay, and the final drain runs what they post.
        m_loop.advance(seconds);
        m_loop.runUntilIdle();
    }

    // The row of the table showing name, scrolled into view.
    SMContactsSelectorCell* row(ui::TableView& table, const std::string& name)
    {
        // Walks every section and row, scrolling each one into view before asking for its cell, so
        // rows beyond the first screen are found too. The first cell whose label matches exactly
        // wins.
        for (int section = 0; section < table.numberOfSections(); ++section) {
            for (int index = 0; index < table.numberOfRowsInSection(section); ++index) {
                table.scrollToRowAtIndexPath({section, index}, ui::TableViewScrollPosition::Middle, false);
                auto* cell = dynamic_cast<SMContactsSelectorCell*>(table.cellForRowAtIndexPath({section, index}));
                if (cell != nullptr && cell->textLabel()->text() == name)
                    return cell;
            }
        }
        // Records a failure without aborting the test and returns null. tapRow checks for null,
        // while other callers dereference or assert on the result.
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }

    void tapRow(ui::TableView& table, const std::string& name)
    {
        // A missing row still records a failure in row() and skips the tap, but the settle still
        // runs.
        if (SMContactsSelectorCell* cell = row(table, name))
            ui::Window::tapView(*cell->contentView());
        settle(0.5);
    }

    void holdRow(ui::TableView& table, const std::string& name)
    {
        // ASSERT_NE in a void helper returns only from this helper, so the calling test goes on,
        // with the failure recorded.
        SMContactsSelectorCell* cell = row(table, name);
        ASSERT_NE(cell, nullptr);
        // Touches take window coordinates, so the cell's centre is converted with a null target
        // view.
        const ui::Point at = cell->convertPointTo(cell->bounds().center(), nullptr);
        m_window->touchDown(at);
        // Holding for 0.1 s past longPressSeconds while the finger is down lets the long-press
        // timer fire before touchUp. A release at longPressSeconds or sooner would count as a tap.
        m_loop.advance(SMContactsSelectorCell::longPressSeconds + 0.1);
        m_window->touchUp(at);
        settle();
    }

    // Looks the item up by title and taps the view the toolbar shows for it. The ASSERT returns
    // from this helper only if the toolbar has no view for the item.
    void tapToolbarItem(const std::string& title)
    {
        for (const auto& item : m_selector->toolbarItems())
            if (item->title() == title) {
                ui::View* shown = m_navigation->toolbar()->viewForItem(*item);
                ASSERT_NE(shown, nullptr) << title;
                ui::Window::tapView(*shown);
                settle(0.5);
                return;
            }
        ADD_FAILURE() << "no toolbar item " << title;
    }

    // The last toolbar item toggles between "Select All" and "Deselect All" as the tests below
    // show.
    std::string lastToolbarTitle() const { return m_selector->toolbarItems().back()->title(); }

    void search(const std::string& text)
    {
        // Setting the text alone does not refresh the results; the settle lets the search run
        // before tests read searchResultsTableView.
        m_selector->searchBar()->setText(text);
        settle(0.5);
    }

    // Null whenever the top view is not a person view, for example after Backspace or after an
    // edit returns to the selector.
    SSPersonViewController* detail() const
    {
        return dynamic_cast<SSPersonViewController*>(m_navigation->topViewController());
    }

    // Members are destroyed in reverse order, so the temporary home outlives everything above it
    // that may write there.
    TemporaryFolder m_home;
    ManualRunLoop m_loop;
    ScopedMainRunLoop m_installed;
    NotificationCenter m_center;
    std::unique_ptr<ui::Window> m_window;
    std::shared_ptr<SMContactsSelector> m_selector;
    std::shared_ptr<ui::NavigationController> m_navigation;
    Picked picked;
    FakeURLOpener urls;
    // Empty means the fake file chooser hands back no file.
    std::optional<std::string> chosenFile;
};

// With no people there are no sections or index letters. Send still calls the delegate, with an
// empty list.
TEST_F(ContactsScreensTest, AnEmptyBookListsNothingAndCountsZero)
{
    InMemoryAddressBook book;
    SMContactsSelector& selector = open(book);
    // Zero sections, not one empty section, is what an empty book yields.
    EXPECT_EQ(selector.tableView()->numberOfSections(), 0);
    EXPECT_TRUE(selector.tableView()->sectionIndexTitles().empty());
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 0");
    EXPECT_EQ(lastToolbarTitle(), "Select All");
    EXPECT_EQ(selector.title(), "Address Book");
    tapToolbarItem("Send");
    ASSERT_EQ(picked.several.size(), 1u);
    EXPECT_TRUE(picked.several.front().empty());
}

TEST_F(ContactsScreensTest, ChecksSelectAllAndSendInLetterOrder)
{
    InMemoryAddressBook book({person("Zoe", "Young", {"1", "2", "3"}), person("Anna", "Smith"), person("Émile", "Zola"),
        person("2Pac", ""), person("Bob", "Stone")});
    SMContactsSelector& selector = open(book);
    // "Émile" is filed under E and "2Pac", with a leading digit, under "#", which sorts after all
    // letters.
    EXPECT_EQ(selector.tableView()->sectionIndexTitles(), (std::vector<std::string> {"A", "B", "E", "Z", "#"}));

    // Three phone numbers, the vCard request: a tap checks directly.
    tapRow(*selector.tableView(), "Zoe Young");
    // At request 3 a row with three phones is checked directly and no chooser is made.
    EXPECT_EQ(selector.alertTable(), nullptr);
    tapRow(*selector.tableView(), "Émile Zola");
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 2");
    EXPECT_EQ(row(*selector.tableView(), "Zoe Young")->checkButton()->accessibilityLabel(), "checked");

    // Select All checks all five people and turns the item into "Deselect All". Unchecking any
    // single row turns it back.
    tapToolbarItem("Select All");
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 5");
    EXPECT_EQ(lastToolbarTitle(), "Deselect All");
    tapRow(*selector.tableView(), "Bob Stone");
    EXPECT_EQ(lastToolbarTitle(), "Select All");

    tapToolbarItem("Send");
    ASSERT_EQ(picked.several.size(), 1u);
    std::vector<std::string> sent;
    for (const ContactRecord& card : picked.several.front())
        for (const std::string& name : namesIn(card))
            sent.push_back(name);
    // Bob was unchecked. The order follows the index sections A, E, Z, # rather than the order of
    // the taps, and each card parses to one name.
    EXPECT_EQ(sent, (std::vector<std::string> {"Anna Smith", "Émile Zola", "Zoe Young", "2Pac "}));

    // With four checked the item reads "Select All" again; pressing it then "Deselect All" clears
    // every check.
    tapToolbarItem("Select All");
    tapToolbarItem("Deselect All");
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 0");
}

TEST_F(ContactsScreensTest, ChecksMadeWhileSearchingStay)
{
    InMemoryAddressBook book({person("Anna", "Smith"), person("Andrew", "Lee"), person("Bob", "Stone")});
    SMContactsSelector& selector = open(book);
    // "an" matches Anna and Andrew but not Bob; the results table replaces the main list while the
    // query is set.
    search("an");
    ASSERT_FALSE(selector.searchResultsTableView()->isHidden());
    EXPECT_EQ(selector.searchResultsTableView()->numberOfRowsInSection(0), 2);
    tapRow(*selector.searchResultsTableView(), "Anna Smith");
    // The check made in the results table is recorded in selectedRow, which the main list shares.
    EXPECT_EQ(selector.selectedRow().size(), 1u);
    search("annas");
    EXPECT_EQ(selector.searchResultsTableView()->numberOfRowsInSection(0), 1);
    // Cancelling hides the results and clears the search. The check made there must still show in
    // the main table and in the counter.
    selector.searchBarCancelButtonClicked(*selector.searchBar());
    settle();
    EXPECT_TRUE(selector.searchResultsTableView()->isHidden());
    EXPECT_EQ(row(*selector.tableView(), "Anna Smith")->checkButton()->accessibilityLabel(), "checked");
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 1");
}

TEST_F(ContactsScreensTest, TheChooserPicksOneValueOfSeveral)
{
    InMemoryAddressBook book(
        {person("Zoe", "Young", {"555 0100", "555 0101", "555, 0102"}), person("Al", "Bo", {"1"})});
    // Request 1 makes a row with several phone numbers open the chooser instead of checking at
    // once.
    SMContactsSelector& selector = open(book, 1);
    tapRow(*selector.tableView(), "Zoe Young");
    AlertTableView* chooser = selector.alertTable();
    ASSERT_NE(chooser, nullptr);
    // The chooser exists right after the tap but stays hidden until appearDelay passes.
    EXPECT_TRUE(chooser->isHidden()) << "it appears after a second";
    settle(AlertTableView::appearDelay);
    EXPECT_FALSE(chooser->isHidden());
    // The values are listed as stored, the comma in "555, 0102" included.
    EXPECT_EQ(chooser->data(), (std::vector<std::string> {"555 0100", "555 0101", "555, 0102"}));
    EXPECT_EQ(chooser->buttonTitleAtIndex(1), "Uncheck");
    // The row is selected in the table and the selection callback is also called directly, so the
    // chooser acts on row 2.
    chooser->tableView()->selectRowAtIndexPath({0, 2}, false);
    chooser->didSelectRowAtIndexPath(*chooser->tableView(), {0, 2});
    settle();
    // Al Bo has a single phone and is checked directly without a chooser.
    tapRow(*selector.tableView(), "Al Bo");
    tapToolbarItem("Send");
    ASSERT_EQ(picked.several.size(), 1u);
    std::vector<std::string> values;
    for (const ContactRecord& value : picked.several.front())
        values.emplace_back(value.begin(), value.end());
    // Only the chosen values are sent, as raw bytes rather than cards: Al's "1" comes first
    // because A sorts before Z.
    EXPECT_EQ(values, (std::vector<std::string> {"1", "555, 0102"}));

    // Opened again it marks the chosen row; "Uncheck" takes the check away, "Cancel" changes nothing.
    tapRow(*selector.tableView(), "Zoe Young");
    chooser = selector.alertTable();
    ASSERT_NE(chooser, nullptr);
    // Reopening the chooser marks the earlier choice, row 2, with a checkmark.
    EXPECT_EQ(chooser->tableView()->cellForRowAtIndexPath({0, 2})->accessoryType(),
        ui::TableViewCellAccessoryType::Checkmark);
    settle(AlertTableView::appearDelay);
    // Button 0 is "Cancel": the chooser goes away and both checks remain.
    ui::Window::tapView(*chooser->buttonAtIndex(0));
    settle();
    EXPECT_EQ(selector.alertTable(), nullptr);
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 2");
    tapRow(*selector.tableView(), "Zoe Young");
    settle(AlertTableView::appearDelay);
    ASSERT_NE(selector.alertTable(), nullptr);
    // Button 1 is "Uncheck": Zoe's check is taken away, leaving Al's.
    ui::Window::tapView(*selector.alertTable()->buttonAtIndex(1));
    settle();
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 1");
}

TEST_F(ContactsScreensTest, AnUndefinedRequestDoesNotLoad)
{
    InMemoryAddressBook book({person("Anna", "Smith")});
    // 7 is neither of the defined requests, so loading stops with the message below and the list
    // stays empty.
    SMContactsSelector& selector = open(book, 7);
    ASSERT_TRUE(selector.loadError());
    EXPECT_EQ(*selector.loadError(), "Undefined data request: Define requestData variable (EMAIL or TELEPHONE)");
    EXPECT_EQ(selector.tableView()->numberOfSections(), 0);
}

TEST_F(ContactsScreensTest, HoldingARowOpensTheDetailViewWhichOpensAndSends)
{
    // The spaces, brackets and dashes in this number are dropped in the tel URL, while the leading
    // plus is kept.
    Person ida = person("Ida", "Lee", {"+49 (170) 123-45 67"});
    ida.emails = {{"Private", "ida@example.org"}};
    ida.urls = {{std::string(PersonLabel::homePage), "file:///etc/passwd"}};
    // The empty fields add nothing to the map query: it holds street, a line break, then city and
    // postcode, percent-encoded.
    ida.addresses = {{std::string(PersonLabel::home), "1 Main St", "Springfield", "", "62701", ""}};
    InMemoryAddressBook book({ida, person("Bob", "Stone")});
    SMContactsSelector& selector = open(book);
    holdRow(*selector.tableView(), "Ida Lee");
    SSPersonViewController* shown = detail();
    ASSERT_NE(shown, nullptr);
    // A long press opens the person without changing the check count.
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 0") << "a long press checks nothing";
    EXPECT_EQ(shown->title(), "Info");
    EXPECT_EQ(shown->headerView()->personName(), "Ida Lee");
    // One section each for phones, e-mails, web addresses and addresses; the "Private" label shows
    // in lower case.
    ASSERT_EQ(shown->numberOfSections(), 4);
    EXPECT_EQ(shown->cellData({0, 0}).label, "mobile");
    EXPECT_EQ(shown->cellData({1, 0}).label, "private");

    ui::TableView& table = *shown->tableView();
    // Taps the first row of each section in order. The web address is a file URL and is the one
    // tap that opens nothing.
    for (const ui::IndexPath path :
        {ui::IndexPath {0, 0}, ui::IndexPath {1, 0}, ui::IndexPath {2, 0}, ui::IndexPath {3, 0}}) {
        table.scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        ui::Window::tapView(*table.cellForRowAtIndexPath(path));
        settle(0.5);
    }
    EXPECT_EQ(urls.opened,
        (std::vector<std::string> {"tel://+491701234567", "mailto:ida@example.org",
            "https://maps.example/maps?q=1%20Main%20St%0ASpringfield%2062701"}))
        << "the file address is not opened";

    {
        // The detail view's right bar button sends the person shown, through the single-contact
        // callback, as card data that namesIn can parse.
        auto send = shown->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(send);
        send->trigger();
    }
    ASSERT_EQ(picked.one.size(), 1u);
    EXPECT_EQ(namesIn(picked.one.front()), (std::vector<std::string> {"Ida Lee"}));
}

// The desktop's ways into the list: a click checks and nothing opens a second later, a right
// click shows the person at once, Backspace comes back, typed letters ring the first name that
// starts with them and Return checks it; the index leaves the search bar its whole width.
TEST_F(ContactsScreensTest, AClickChecksARightClickShowsAndLettersFindAPerson)
{
    InMemoryAddressBook book({person("Anna", "Smith"), person("Bob", "Stone"), person("Ida", "Lee"),
        person("Idris", "Bell"), person("Zoe", "Young")});
    SMContactsSelector& selector = open(book);
    ui::TableView& table = *selector.tableView();
    // The section index starts at or below the search bar's bottom edge, so the bar keeps its
    // whole width.
    EXPECT_GE(table.sectionIndexView()->frame().y, selector.searchBar()->frame().maxY());

    tapRow(table, "Bob Stone");
    // Waiting past the long-press time after a click must neither open the person nor undo the
    // check.
    settle(SMContactsSelectorCell::longPressSeconds + 1);
    EXPECT_EQ(detail(), nullptr);
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 1");

    SMContactsSelectorCell* ida = row(table, "Ida Lee");
    ASSERT_NE(ida, nullptr);
    // A right click opens the person at once and leaves the check count at one.
    m_window->rightClick(ida->convertPointTo(ida->bounds().center(), nullptr));
    settle();
    ASSERT_NE(detail(), nullptr);
    EXPECT_EQ(detail()->headerView()->personName(), "Ida Lee");
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 1");
    m_window->pressKey(Qt::Key_Backspace);
    settle();
    EXPECT_EQ(detail(), nullptr);

    // "idr" rules out Ida Lee, so the focused row is Idris Bell, whom Return then checks.
    m_window->pressKey(Qt::Key_I, Qt::NoModifier, "i");
    m_window->pressKey(Qt::Key_D, Qt::NoModifier, "d");
    m_window->pressKey(Qt::Key_R, Qt::NoModifier, "r");
    ASSERT_TRUE(table.keyboardFocusedRow().has_value());
    m_window->pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
    settle(0.5);
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 2");
    EXPECT_EQ(row(table, "Idris Bell")->checkButton()->accessibilityLabel(), "checked");
    EXPECT_EQ(detail(), nullptr);
}

TEST_F(ContactsScreensTest, HoldingOneOfTwoNamesakesOpensThatOne)
{
    Person first = person("Sam", "Lee", {"111"});
    Person second = person("Sam", "Lee", {"222"});
    InMemoryAddressBook book({first, second});
    SMContactsSelector& selector = open(book);
    ui::TableView& table = *selector.tableView();
    // Row 1 is taken by index, not by name, since both rows show "Sam Lee"; both fit on screen, so
    // no scroll is needed.
    auto* cell = dynamic_cast<SMContactsSelectorCell*>(table.cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(cell, nullptr);
    const ui::Point at = cell->convertPointTo(cell->bounds().center(), nullptr);
    m_window->touchDown(at);
    m_loop.advance(SMContactsSelectorCell::longPressSeconds + 0.1);
    m_window->touchUp(at);
    settle();
    ASSERT_NE(detail(), nullptr);
    // The person opened must be the one behind row 1 of the first letter, not merely someone with
    // the same name.
    EXPECT_EQ(detail()->displayedPerson().recordID, selector.list().itemsForLetter(0).at(1)->personRef);
}

TEST_F(ContactsScreensTest, EditingAndDeletingGoThroughTheFiles)
{
    const auto folder = m_home.path() / "Contacts";
    {
        FolderAddressBook seed(folder);
        ASSERT_TRUE(seed.addPerson(person("Ida", "Lee", {"555 0100"})));
        ASSERT_TRUE(seed.addPerson(person("Bob", "Stone")));
        ASSERT_TRUE(seed.save());
    }
    FolderAddressBook book(folder);
    SMContactsSelector& selector = open(book);
    row(*selector.tableView(), "Ida Lee");
    // Ida is checked first so that the test can see the check survive the rename.
    tapRow(*selector.tableView(), "Ida Lee");
    holdRow(*selector.tableView(), "Ida Lee");
    ASSERT_NE(detail(), nullptr);
    ui::Window::tapView(*detail()->footerView()->editButton());
    settle();
    auto* edit = dynamic_cast<SSEditPersonViewController*>(m_navigation->topViewController());
    ASSERT_NE(edit, nullptr);
    edit->field("First")->setText("Ada");
    // Clearing the only existing phone and filling the next phone field drops the old number. The
    // new number is saved with the mobile label, as the reread below shows.
    edit->field("Phone", 0)->setText("");
    edit->field("Phone", 1)->setText("+1 555 0199");
    edit->field("E-mail")->setText("ada@example.org");
    edit->field("City")->setText("Springfield");
    // done() returning true saves and leaves the editor; the navigation then goes back past the
    // detail view to the selector.
    ASSERT_TRUE(edit->done());
    settle();
    EXPECT_EQ(m_navigation->topViewController(), &selector) << "back to the selector, past the detail view";
    EXPECT_NE(row(*selector.tableView(), "Ada Lee"), nullptr);
    EXPECT_EQ(selector.counterLabel()->text(), "Selected: 1") << "the check stays";

    // A fresh book over the same folder shows what reached the files; Ada comes first in its list.
    const std::vector<Person> reread = FolderAddressBook(folder).allPeople();
    ASSERT_EQ(reread.size(), 2u);
    const Person& ada = reread.front();
    EXPECT_EQ(ada.firstName, "Ada");
    EXPECT_EQ(ada.phones, (std::vector<LabeledValue> {{std::string(PersonLabel::mobile), "+1 555 0199"}}));
    EXPECT_EQ(ada.emails.at(0).value, "ada@example.org");
    EXPECT_EQ(ada.addresses.at(0).city, "Springfield");

    holdRow(*selector.tableView(), "Bob Stone");
    ASSERT_NE(detail(), nullptr);
    ui::Window::tapView(*detail()->footerView()->deleteButton());
    settle();
    ui::ActionSheet* sheet = detail()->deleteSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->tag(), SSPersonViewController::deleteSheetTag);
    // Only the sheet's destructive button deletes, and the person view then closes back to the
    // selector.
    ui::Window::tapView(*sheet->buttonAtIndex(sheet->destructiveButtonIndex()));
    settle();
    EXPECT_EQ(m_navigation->topViewController(), &selector);
    // With Bob gone, only the A section is left for Ada Lee.
    EXPECT_EQ(selector.arrayLetters(), (std::vector<std::string> {"A"}));
    EXPECT_EQ(FolderAddressBook(folder).personCount(), 1u);
}

TEST_F(ContactsScreensTest, ImportAddsTheCardsOfAFile)
{
    InMemoryAddressBook book({person("Anna", "Smith")});
    SMContactsSelector& selector = open(book);
    const auto file = m_home.path() / "people.vcf";
    const Data bytes = fixture("phone-2.1.vcf");
    // Writes the fixture to a real file, whose path the fake chooser will return when the import
    // button asks for a file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    chosenFile = file.string();
    selector.importButton()->trigger();
    settle();
    // The fixture holds more than one card, so the book must have gained people. The list must
    // then show every person the book counts.
    EXPECT_GT(book.savedPeople().size(), 1u);
    EXPECT_EQ(selector.list().rowCount(), book.personCount());
}

TEST_F(ContactsScreensTest, ASearchThatFindsNobodySaysSo)
{
    InMemoryAddressBook book({person("Anna", "Smith"), person("Ben", "Müller")});
    SMContactsSelector& selector = open(book);
    // "mu" finds Müller by the start of the last name, the ü matched by a plain u.
    search("mu");
    EXPECT_EQ(selector.searchResultsTableView()->numberOfRowsInSection(0), 1) << "the start of the last name";
    EXPECT_TRUE(selector.noResultsLabel()->isHidden());
    // With no matches the "No results" label shows, and an empty query hides it again.
    search("zz");
    EXPECT_EQ(selector.searchResultsTableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(selector.noResultsLabel()->isHidden());
    EXPECT_EQ(selector.noResultsLabel()->text(), "No results");
    search("");
    EXPECT_TRUE(selector.noResultsLabel()->isHidden());
}

// The editor over a card with fields it does not show: one phone changed and saved, the card's
// file keeps every other line as it was; the new fields and labels edit; bad input is refused.
TEST_F(ContactsScreensTest, TheEditorKeepsWhatItDoesNotShowAndRefusesBadInput)
{
    const auto folder = m_home.path() / "Contacts";
    const Data original = fixture("everything-3.0.vcf");
    {
        FolderAddressBook seed(folder);
        // The card is imported straight into the files, so its file holds fields the editor never
        // shows.
        ASSERT_TRUE(importPeopleFromVCard(seed, original).ok());
    }
    FolderAddressBook book(folder);
    const std::filesystem::path file = book.fileOf(book.allPeople().at(0).recordID);
    SMContactsSelector& selector = open(book);
    // The first touch of the window checks the row; holding it then opens the person.
    tapRow(*selector.tableView(), "Ben Müller");
    // Opens the person by holding the row, scrolls down to the footer and taps "Edit". It returns
    // null when no detail or editor appears.
    const auto openEditor = [&]() -> SSEditPersonViewController* {
        holdRow(*selector.tableView(), "Ben Müller");
        if (detail() == nullptr)
            return nullptr;
        // This card's rows run past the screen: the footer with "Edit" comes into view first.
        ui::TableView& rows = *detail()->tableView();
        // Scrolls to the bottom: content height minus visible height, floored at zero for a table
        // shorter than the screen.
        rows.setContentOffset({0, std::max(0.0, rows.contentSize().height - rows.bounds().height)});
        settle();
        ui::Window::tapView(*detail()->footerView()->editButton());
        settle();
        return dynamic_cast<SSEditPersonViewController*>(m_navigation->topViewController());
    };
    SSEditPersonViewController* edit = openEditor();
    ASSERT_NE(edit, nullptr);
    // The editor fills its extra fields from the card, including custom phone labels such as
    // "Boat" at index 2.
    EXPECT_EQ(edit->field("Nickname")->text(), "Benni");
    EXPECT_EQ(edit->field("Birthday (YYYY-MM-DD)")->text(), "1985-04-12");
    EXPECT_EQ(edit->field("Prefix")->text(), "Dr.");
    EXPECT_EQ(edit->field("Suffix")->text(), "PhD");
    EXPECT_EQ(edit->field("Web address")->text(), "https://mueller.test/ben");
    EXPECT_EQ(edit->field("Phone Label", 0)->text(), "mobile");
    EXPECT_EQ(edit->field("Phone Label", 2)->text(), "Boat");
    edit->field("Phone", 1)->setText("+49 30 5550199");
    ASSERT_TRUE(edit->done());
    settle();
    std::string expected(original.begin(), original.end());
    // The only expected change is the second phone number, whose old text is 14 characters long;
    // every other line of the file must stay byte for byte the same.
    expected.replace(expected.find("+49 30 5550102"), 14, "+49 30 5550199");
    const Data written = readFile(file).value();
    EXPECT_EQ(std::string(written.begin(), written.end()), expected);

    // Each case must be refused: an e-mail without "@", a 30th of February and a birthday that is
    // not a date.
    struct Refused {
        const char* field;
        const char* text;
    };
    for (const Refused row : {Refused {"E-mail", "ben.mueller.test"}, Refused {"Birthday (YYYY-MM-DD)", "1985-02-30"},
             Refused {"Birthday (YYYY-MM-DD)", "next spring"}}) {
        SCOPED_TRACE(row.text);
        edit = openEditor();
        ASSERT_NE(edit, nullptr);
        edit->field(row.field)->setText(row.text);
        // done() returning false leaves the file untouched and shows exactly one alert. The
        // alert's message starts with the first six characters of the field name, for example
        // "Birthd".
        EXPECT_FALSE(edit->done());
        EXPECT_EQ(readFile(file).value(), written) << "nothing saved";
        const std::vector<ui::AlertView*> alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message().rfind(std::string(row.field).substr(0, 6), 0), 0u) << "names the field";
        alerts[0]->dismissWithClickedButtonIndex(0, false);
        settle();
        // Dismissing, cancelling and popping to the selector means the next openEditor starts
        // again from the list.
        edit->cancel();
        settle();
        m_navigation->popToViewController(&selector, false);
        settle();
    }

    edit = openEditor();
    ASSERT_NE(edit, nullptr);
    edit->field("Nickname")->setText("Bee");
    // A birthday without a year, in the "--MM-DD" form, is accepted and stored as typed.
    edit->field("Birthday (YYYY-MM-DD)")->setText("--04-12");
    // "Work" is stored as the standard work label, while an unknown label such as "Club" is kept
    // as typed.
    edit->field("Phone Label", 0)->setText("Work");
    edit->field("E-mail Label", 1)->setText("Club");
    // Filling the second web address field adds a second URL to the card.
    edit->field("Web address", 1)->setText("https://bees.test");
    ASSERT_TRUE(edit->done());
    // The book is reread right after done() without settling, so the save must be finished by the
    // time done() returns.
    const Person ben = FolderAddressBook(folder).allPeople().at(0);
    EXPECT_EQ(ben.nickname, "Bee");
    EXPECT_EQ(ben.birthday, "--04-12");
    EXPECT_EQ(ben.phones.at(0).label, PersonLabel::work);
    EXPECT_EQ(ben.emails.at(1).label, "Club");
    EXPECT_EQ(ben.urls.size(), 2u);
    const Data after = readFile(file).value();
    // The X-JABBER line, which the editor never shows, must still be in the file after this second
    // save.
    EXPECT_NE(std::string(after.begin(), after.end()).find("X-JABBER;TYPE=HOME:ben@chat.mueller.test\r\n"),
        std::string::npos);
}

} // namespace
} // namespace orbisend
