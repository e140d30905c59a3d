/*
 * Tests the AddressBook interface on two implementations, an in-memory book and a folder of vCard
 * files, and then the folder book's file handling and its vCard import. The parameterised contract
 * suite builds either book in SetUp and checks order, identifiers, validation and pictures on
 * both. The folder tests change and save one book, then open another on the same folder to see
 * what reached disk, and use snapshot to compare the folder's bytes before and after. A
 * fault-injecting file system fails each file operation of one save in turn to check that a failed
 * save changes nothing.
 */
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/ContactThumbnail.h"
#include "platform/contacts/FolderAddressBook.h"
#include "platform/contacts/VCard.h"
#include "platform/contacts/VCardFileImport.h"
#include "platform/media/Image.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "testing/platform/contacts/InMemoryAddressBook.h"
#include "tests/contacts/ContactFixtures.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

using testing::HasSubstr;

// Builds a minimal valid person: a first and last name plus one mobile phone.
Person named(std::string first, std::string last)
{
    Person person;
    person.firstName = std::move(first);
    person.lastName = std::move(last);
    person.phones = {{std::string(PersonLabel::mobile), "+1 555 0100"}};
    return person;
}

// Lists each person's first name in the book's order, falling back to the organisation so
// organisation-only entries still show up.
std::vector<std::string> firstNames(const AddressBook& book)
{
    std::vector<std::string> names;
    for (const Person& person : book.allPeople())
        names.push_back(person.firstName.empty() ? person.organization : person.firstName);
    return names;
}

// Every file of a folder with its content, to compare a folder before and after.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto bytes = readFile(entry.path());
        // An unreadable file is recorded as "?" so it still takes part in the comparison instead
        // of vanishing.
        files[entry.path().filename().string()] = bytes ? std::string(bytes->begin(), bytes->end()) : "?";
    }
    return files;
}

// The behaviour both books share, run on each.
class AddressBookContractTest : public testing::TestWithParam<const char*> {
protected:
    // GetParam picks the book: "memory" builds an InMemoryAddressBook, any other value a
    // FolderAddressBook in a Contacts subfolder of the temporary folder.
    void SetUp() override
    {
        if (std::string(GetParam()) == "memory")
            m_book = std::make_unique<InMemoryAddressBook>();
        else
            m_book = std::make_unique<FolderAddressBook>(m_folder.path() / "Contacts");
    }

    TemporaryFolder m_folder;
    std::unique_ptr<AddressBook> m_book;
};

TEST_P(AddressBookContractTest, KeepsPeopleInCreationOrderUnderDistinctIdentifiers)
{
    // Names are added out of alphabetical order, so the order check below proves creation order
    // and not name order.
    const RecordID zed = m_book->addPerson(named("Zed", "Last")).value();
    const RecordID amy = m_book->addPerson(named("Amy", "First")).value();
    const RecordID kim = m_book->addPerson(named("Kim", "Middle")).value();
    EXPECT_EQ(m_book->personCount(), 3u);
    EXPECT_EQ(firstNames(*m_book), (std::vector<std::string> {"Zed", "Amy", "Kim"}));
    // Identifiers start above zero.
    EXPECT_GT(zed, 0);
    EXPECT_NE(zed, amy);
    EXPECT_NE(amy, kim);
    EXPECT_EQ(m_book->personWithRecordID(amy)->lastName, "First");
    EXPECT_EQ(m_book->personWithRecordID(amy)->recordID, amy);

    ASSERT_TRUE(m_book->removePerson(zed).ok());
    EXPECT_FALSE(m_book->personWithRecordID(zed).ok());
    // Removing the same identifier again fails.
    EXPECT_FALSE(m_book->removePerson(zed).ok());
    EXPECT_EQ(firstNames(*m_book), (std::vector<std::string> {"Amy", "Kim"}));

    Person changed = *m_book->personWithRecordID(kim);
    changed.note = "changed";
    ASSERT_TRUE(m_book->updatePerson(changed).ok());
    EXPECT_EQ(m_book->personWithRecordID(kim)->note, "changed");
    // Pointing the update at the removed record's identifier must fail, since no person carries it
    // any more.
    changed.recordID = zed;
    EXPECT_FALSE(m_book->updatePerson(changed).ok());
    EXPECT_TRUE(m_book->save().ok());
}

TEST_P(AddressBookContractTest, RefusesAPersonWithoutNameOrOrganization)
{
    // A prefix and a phone alone are not a name: without a name or an organisation the book
    // refuses the person and stays empty.
    Person nobody;
    nobody.prefix = "Dr.";
    nobody.phones = {{std::string(PersonLabel::mobile), "1"}};
    const Result<RecordID> added = m_book->addPerson(nobody);
    ASSERT_FALSE(added.ok());
    EXPECT_THAT(added.error(), HasSubstr("name or an organization"));
    EXPECT_EQ(m_book->personCount(), 0u);

    Person company;
    // An organisation with no personal name is accepted.
    company.kind = Person::Kind::Organization;
    company.organization = "Acme";
    EXPECT_TRUE(m_book->addPerson(company).ok());
}

TEST_P(AddressBookContractTest, GivesThePictureWholeOrAsASquarePNGThumbnail)
{
    Person withPicture = named("Pia", "Picture");
    withPicture.imageData = fixture("face.jpg");
    const RecordID pia = m_book->addPerson(withPicture).value();
    const RecordID without = m_book->addPerson(named("Nils", "None")).value();

    EXPECT_EQ(m_book->imageData(pia, false), fixture("face.jpg"));
    // The thumbnail request yields PNG bytes of a square image contactThumbnailSide pixels wide
    // and high, made from the stored JPEG.
    const Data thumbnail = m_book->imageData(pia, true);
    ASSERT_GE(thumbnail.size(), 8u);
    // The second byte of the PNG signature is 'P'; it tells the thumbnail apart from the stored
    // JPEG bytes.
    EXPECT_EQ(thumbnail[1], 'P'); // PNG signature
    const Result<Image> decoded = decodeImage(thumbnail);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->width, contactThumbnailSide);
    EXPECT_EQ(decoded->height, contactThumbnailSide);

    EXPECT_TRUE(m_book->imageData(without, false).empty());
    EXPECT_TRUE(m_book->imageData(without, true).empty());
    // An identifier no person has gives empty data, not an error.
    EXPECT_TRUE(m_book->imageData(12345, true).empty());
}

// Runs each contract test once per book, with the strings that SetUp reads.
INSTANTIATE_TEST_SUITE_P(Books, AddressBookContractTest, testing::Values("memory", "folder"));

TEST(InMemoryAddressBookTest, InjectedFailuresLeaveTheSavedStateAlone)
{
    // The book starts with one saved person, Ann.
    InMemoryAddressBook book({named("Ann", "Saved")});
    // While an add failure is set, addPerson returns that text as its error; clearing it with
    // nullopt restores normal adds.
    book.setAddFailure("disk full");
    const Result<RecordID> refused = book.addPerson(named("Bob", "Refused"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "disk full");
    book.setAddFailure(std::nullopt);

    ASSERT_TRUE(book.addPerson(named("Cid", "Pending")).ok());
    book.setSaveFailure("read-only");
    EXPECT_FALSE(book.save().ok());
    // A failed save keeps the last saved state (Ann alone), keeps the changes pending and is not
    // counted as a save.
    EXPECT_EQ(book.savedPeople().size(), 1u);
    EXPECT_TRUE(book.hasUnsavedChanges());
    EXPECT_EQ(book.saveCount(), 0);

    book.setSaveFailure(std::nullopt);
    EXPECT_TRUE(book.save().ok());
    // With the failure cleared, the pending Cid is saved beside Ann.
    EXPECT_EQ(book.savedPeople().size(), 2u);
    EXPECT_FALSE(book.hasUnsavedChanges());
    EXPECT_EQ(book.saveCount(), 1);
}

class FolderAddressBookTest : public testing::Test {
protected:
    std::filesystem::path folder() const { return m_temporary.path() / "Contacts"; }
    // Each call opens a new book on the same folder, which is how tests read back what an earlier
    // book saved.
    std::unique_ptr<FolderAddressBook> open() const { return std::make_unique<FolderAddressBook>(folder()); }

    TemporaryFolder m_temporary;
};

TEST_F(FolderAddressBookTest, SavedPeopleComeBackWithTheirIdentifiersAndOrder)
{
    std::vector<Person> people;
    // People come from three fixtures in three vCard versions, and each fixture may hold several
    // cards.
    for (const char* name : {"desktop-3.0.vcf", "phone-2.1.vcf", "rfc-4.0.vcf"})
        for (Person& person : createPeopleFromVCard(fixture(name)).people)
            people.push_back(std::move(person));
    std::vector<RecordID> ids;
    {
        auto book = open();
        for (const Person& person : people)
            ids.push_back(book->addPerson(person).value());
        ASSERT_TRUE(book->save().ok());
    }
    auto reopened = open();
    const std::vector<Person> loaded = reopened->allPeople();
    ASSERT_EQ(loaded.size(), people.size());
    for (std::size_t index = 0; index < people.size(); ++index) {
        SCOPED_TRACE(index);
        // Reopened people keep the identifiers given when they were added, in the order they were
        // added.
        EXPECT_EQ(loaded[index].recordID, ids[index]);
        EXPECT_TRUE(loaded[index].sameContentAs(people[index]));
    }

    // One vCard file per person, named after its UID, which other contact tools read.
    const std::filesystem::path file = reopened->fileOf(ids[0]);
    EXPECT_EQ(file.parent_path(), folder());
    const auto text = readFile(file);
    ASSERT_TRUE(text.ok());
    const VCardReadResult card = readVCards(*text);
    ASSERT_EQ(card.cards.size(), 1u);
    // The file's name is the card's UID followed by .vcf.
    EXPECT_EQ(file.filename().string(), card.cards[0].uid + ".vcf");
}

TEST_F(FolderAddressBookTest, NothingReachesTheFolderBeforeSave)
{
    {
        auto book = open();
        ASSERT_TRUE(book->addPerson(named("Una", "Unsaved")).ok());
    }
    // A book destroyed without save writes nothing, so the reopened book is empty.
    EXPECT_EQ(open()->personCount(), 0u);
}

TEST_F(FolderAddressBookTest, RemovingDeletesTheFileAndKeepsTheOtherIdentifiers)
{
    RecordID first, second, third;
    {
        auto book = open();
        first = book->addPerson(named("One", "A")).value();
        second = book->addPerson(named("Two", "B")).value();
        third = book->addPerson(named("Three", "C")).value();
        ASSERT_TRUE(book->save().ok());
        const std::filesystem::path removedFile = book->fileOf(second);
        ASSERT_TRUE(book->removePerson(second).ok());
        // Removal is pending until save: the file is still there after removePerson and gone after
        // the next save.
        EXPECT_TRUE(std::filesystem::exists(removedFile));
        ASSERT_TRUE(book->save().ok());
        EXPECT_FALSE(std::filesystem::exists(removedFile));
    }
    auto book = open();
    EXPECT_EQ(firstNames(*book), (std::vector<std::string> {"One", "Three"}));
    // The people on either side keep their identifiers after the middle one is gone.
    EXPECT_EQ(book->personWithRecordID(first)->firstName, "One");
    EXPECT_EQ(book->personWithRecordID(third)->firstName, "Three");
}

TEST_F(FolderAddressBookTest, FilesOfOtherToolsJoinAtTheEndWithStableIdentifiers)
{
    {
        auto book = open();
        ASSERT_TRUE(book->addPerson(named("Own", "Entry")).ok());
        ASSERT_TRUE(book->save().ok());
    }
    // Four files as another tool might leave them: a card with a UID, a version 2.1 card with no
    // UID and an upper-case .VCF extension, text that is no card, and a .txt file.
    ASSERT_TRUE(writeFileAtomically(folder() / "from-another-tool.vcf",
        std::string_view("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Tool;Tia;;;\r\n"
                         "UID:from-another-tool\r\nEND:VCARD\r\n"))
                    .ok());
    ASSERT_TRUE(writeFileAtomically(
        folder() / "no-uid.VCF", std::string_view("BEGIN:VCARD\nVERSION:2.1\nN:Bare;Ben\nEND:VCARD\n"))
                    .ok());
    ASSERT_TRUE(writeFileAtomically(folder() / "broken.vcf", std::string_view("not a card")).ok());
    ASSERT_TRUE(writeFileAtomically(folder() / "notes.txt", std::string_view("BEGIN:VCARD")).ok());

    std::map<std::string, RecordID> ids;
    {
        LogCapture log;
        auto book = open();
        // Three people: the own entry plus the two readable foreign cards, while broken.vcf is
        // logged and notes.txt is ignored.
        EXPECT_EQ(book->personCount(), 3u);
        // The book's own entry stays first; foreign files join after it.
        EXPECT_EQ(firstNames(*book).front(), "Own");
        for (const Person& person : book->allPeople())
            ids[person.firstName] = person.recordID;
        EXPECT_TRUE(log.contains("broken.vcf"));
    }
    // Compares each person's identifier with the first load, keyed by first name, which works
    // because Own, Tia and Ben all differ.
    const auto sameIdentifiers = [&](const FolderAddressBook& book) {
        for (const Person& person : book.allPeople())
            EXPECT_EQ(person.recordID, ids[person.firstName]) << person.firstName;
    };
    sameIdentifiers(*open());
    // Without the index the identifiers come from the UIDs again.
    std::filesystem::remove(folder() / FolderAddressBook::indexFileName);
    // Without the index file the identifiers are rebuilt from the UIDs and must still match the
    // first load.
    sameIdentifiers(*open());

    // A save leaves files it could not read as they were.
    auto book = open();
    ASSERT_TRUE(book->addPerson(named("New", "Person")).ok());
    ASSERT_TRUE(book->save().ok());
    // The unreadable file is still byte for byte as it was written.
    EXPECT_EQ(readFile(folder() / "broken.vcf").value(), Data({'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'r', 'd'}));
}

TEST_F(FolderAddressBookTest, TheSameCardAddedTwiceBecomesTwoFiles)
{
    const VCardReadResult read = readVCards(fixture("rfc-4.0.vcf"));
    // The fixture's card has a UID, so both adds carry the same UID.
    ASSERT_FALSE(read.cards[0].uid.empty());
    auto book = open();
    const RecordID first = book->addPerson(read.cards[0].person).value();
    const RecordID second = book->addPerson(read.cards[0].person).value();
    ASSERT_TRUE(book->save().ok());
    // Two people with one UID cannot share a file name; each gets its own file, and both load
    // again.
    EXPECT_NE(book->fileOf(first), book->fileOf(second));
    EXPECT_EQ(open()->personCount(), 2u);
}

TEST_F(FolderAddressBookTest, AFailedSaveLeavesTheFolderAsItWas)
{
    using Operation = FaultInjectingFileSystem::Operation;
    // Given nullptr the disk injects no fault, as the first save succeeding shows; the hook set in
    // the loop decides which call fails.
    FaultInjectingFileSystem disk(nullptr);
    auto book = std::make_unique<FolderAddressBook>(folder(), disk);
    const RecordID kept = book->addPerson(named("Kept", "Same")).value();
    const RecordID removed = book->addPerson(named("Removed", "Later")).value();
    const RecordID changed = book->addPerson(named("Changed", "Later")).value();
    ASSERT_TRUE(book->save().ok());
    // The folder as saved with three people, which every failed save below must leave unchanged.
    const auto before = snapshot(folder());

    ASSERT_TRUE(book->removePerson(removed).ok());
    Person update = *book->personWithRecordID(changed);
    update.note = "new note";
    ASSERT_TRUE(book->updatePerson(update).ok());
    ASSERT_TRUE(book->addPerson(named("Added", "Now")).ok());
    ASSERT_TRUE(book->addPerson(named("Added", "Too")).ok());

    // Fail each file operation of the save in turn: every failure must leave the folder untouched
    // and the changes pending, until the save that meets no failure.
    int failAt = 0;
    std::map<Operation, int> failedKinds;
    // Each pass lets failAt file calls through and fails the next one, then raises failAt. Because
    // a failed save keeps the changes pending, every pass redoes the whole save: failAt 0 fails
    // its first call, failAt 1 its second, and so on. The loop ends at the first save that has
    // fewer calls than failAt plus one.
    while (true) {
        int calls = 0;
        std::optional<Operation> failed;
        disk.setHook([&](const FaultInjectingFileSystem::Call& call) {
            // calls counts every file operation of this save; only the one at index failAt returns
            // the injected fault.
            if (calls++ != failAt)
                return std::error_code {};
            failed = call.operation;
            return FaultInjectingFileSystem::injectedFault();
        });
        const Status saved = book->save();
        if (saved.ok())
            break;
        SCOPED_TRACE(failAt);
        ASSERT_TRUE(failed.has_value());
        ++failedKinds[*failed];
        EXPECT_THAT(saved.error(), HasSubstr("injected failure"));
        // Every failed attempt must leave the folder's files and bytes exactly as in the snapshot.
        EXPECT_EQ(snapshot(folder()), before);
        ++failAt;
    }
    disk.setHook(nullptr);
    // Writing the new contents, keeping the old (a hard link), replacing and removing each failed.
    for (const Operation kind : {Operation::Write, Operation::Link, Operation::Rename, Operation::Remove})
        EXPECT_TRUE(failedKinds.contains(kind)) << static_cast<int>(kind);
    // The save makes at least ten file operations, and each was failed once.
    EXPECT_GE(failAt, 10);

    auto reopened = open();
    // The save that met no failure applied every change: Removed is gone, Changed has its note,
    // and both Added people follow in adding order.
    EXPECT_EQ(firstNames(*reopened), (std::vector<std::string> {"Kept", "Changed", "Added", "Added"}));
    EXPECT_EQ(reopened->personWithRecordID(changed)->note, "new note");
    EXPECT_EQ(reopened->personWithRecordID(kept)->firstName, "Kept");
    // No temporary or backup file stays behind.
    EXPECT_EQ(snapshot(folder()).size(), 5u);
}

TEST_F(FolderAddressBookTest, LeftoversOfAnInterruptedSaveAreCleared)
{
    std::filesystem::create_directories(folder());
    // Files named like a temporary copy and a backup of a vCard; opening the book deletes both and
    // reads neither as a person.
    ASSERT_TRUE(writeFileAtomically(folder() / ".abc.vcf.tmp-123", std::string_view("BEGIN:VCARD")).ok());
    ASSERT_TRUE(writeFileAtomically(folder() / ".abc.vcf.bak-456", std::string_view("BEGIN:VCARD")).ok());
    auto book = open();
    EXPECT_EQ(book->personCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder() / ".abc.vcf.tmp-123"));
    EXPECT_FALSE(std::filesystem::exists(folder() / ".abc.vcf.bak-456"));
}

TEST(DefaultAddressBookTest, AnInstalledBookIsTheDefaultAndReplacedOnesStayValid)
{
    // The first book is installed as the default, and a reference to it is taken before it is
    // replaced.
    auto first = std::make_shared<InMemoryAddressBook>(std::vector<Person> {named("First", "Book")});
    setDefaultAddressBook(first);
    AddressBook& held = defaultAddressBook();
    EXPECT_EQ(&held, first.get());
    setDefaultAddressBook(std::make_shared<InMemoryAddressBook>());
    first.reset();
    // The reference still reads the first book's one person after that book was replaced and the
    // test's own pointer was reset.
    EXPECT_EQ(held.personCount(), 1u);
    EXPECT_EQ(defaultAddressBook().personCount(), 0u);
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

// Copies text into Data byte for byte, so rows can give cards as strings.
Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// Importing what the book already holds updates those people instead of adding them again:
// the same UID, or the same name with the same first phone or first mail.
TEST_F(FolderAddressBookTest, ImportingKnownCardsUpdatesThemAndSaysSo)
{
    auto book = open();
    const Data everything = fixture("everything-3.0.vcf");
    // Importing the same fixture twice: the first import adds one person, the second recognises
    // that person and updates instead.
    const VCardFileImport first = importPeopleFromVCard(*book, everything).value();
    EXPECT_EQ(first.added, 1);
    EXPECT_EQ(first.updated, 0);
    const VCardFileImport again = importPeopleFromVCard(*book, everything).value();
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.updated, 1);
    ASSERT_EQ(book->personCount(), 1u);

    // Each row imports one card into a fresh folder that already holds the fixture person; same
    // says whether the card should match that person.
    struct Row {
        const char* name;
        std::string card;
        bool same;
    };
    const auto card = [](std::string_view lines) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + std::string(lines) + "END:VCARD\r\n";
    };
    // The same UID matches whatever else differs. The same name with the first phone written with
    // a hyphen, and with a prefix and suffix added, matches. So does the same name with the first
    // mail in other case. A different phone, or the same phone under a different first name, adds
    // a new person.
    const Row rows[] = {
        {"same UID, new nickname",
            card("UID:8c1e2a44-1b0f-4a8e-9d3c-0a5f2d6e7b11\r\nN:Müller;Ben;;;\r\nNICKNAME:Bee\r\n"), true},
        {"same name and first phone written otherwise",
            card("N:Müller;Ben;;Dr.;PhD\r\nORG:Müller & Söhne\r\nTEL:+49 170 555-0101\r\n"), true},
        {"same name and first mail in other case",
            card("N:Müller;Ben;;;\r\nORG:Müller & Söhne\r\nEMAIL:Ben@Mueller.test\r\n"), true},
        {"same name, other phone", card("N:Müller;Ben;;;\r\nORG:Müller & Söhne\r\nTEL:+49 170 5550999\r\n"), false},
        {"same phone, other name", card("N:Müller;Anna;;;\r\nORG:Müller & Söhne\r\nTEL:+49 170 5550101\r\n"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A separate folder per row, named after the row, keeps each row from seeing another's
        // imports.
        auto fresh = std::make_unique<FolderAddressBook>(m_temporary.path() / row.name);
        ASSERT_TRUE(importPeopleFromVCard(*fresh, everything).ok());
        const VCardFileImport imported = importPeopleFromVCard(*fresh, bytesOf(row.card)).value();
        EXPECT_EQ(imported.updated, row.same ? 1 : 0);
        EXPECT_EQ(imported.added, row.same ? 0 : 1);
        EXPECT_EQ(fresh->personCount(), row.same ? 1u : 2u);
    }
}

// An imported card keeps its birthday and the lines the book does not read in its file, and
// its UID names the file while nobody else has it.
TEST_F(FolderAddressBookTest, AnImportedCardKeepsItsFieldsInItsFile)
{
    auto book = open();
    ASSERT_TRUE(importPeopleFromVCard(*book, fixture("everything-3.0.vcf")).ok());
    const Person ben = book->allPeople().at(0);
    const std::filesystem::path file = book->fileOf(ben.recordID);
    // The card's UID names the file, since no other person in the book has that UID.
    EXPECT_EQ(file.filename(), "8c1e2a44-1b0f-4a8e-9d3c-0a5f2d6e7b11.vcf");
    const Data written = readFile(file).value();
    // The file holds exactly the imported bytes, so lines the book does not read are kept.
    EXPECT_EQ(written, fixture("everything-3.0.vcf"));
    const Person back = open()->allPeople().at(0);
    // A fresh book reads the birthday and the nickname back from that file.
    EXPECT_EQ(back.birthday, "1985-04-12");
    EXPECT_EQ(back.nickname, "Benni");
}

// An import says what it could not take or took in spite of something: data with no card at
// all is an error, a card of an unknown VERSION is read as 3.0 with a word naming it, and a NUL
// byte never reaches a stored value.
TEST_F(FolderAddressBookTest, AnImportSaysWhatItSkippedAndWhy)
{
    // fails says whether the import returns an error; added and warnings are checked only when it
    // succeeds.
    const struct {
        const char* name;
        std::string data;
        bool fails;
        int added;
        std::size_t warnings;
    } rows[] = {
        {"empty file", "", true, 0, 0},
        {"blank lines", "\r\n\r\n", true, 0, 0},
        {"no card in it", "hello\r\n", true, 0, 0},
        {"unknown VERSION", "BEGIN:VCARD\r\nVERSION:9.1\r\nFN:Ada Nine\r\nN:Nine;Ada;;;\r\nEND:VCARD\r\n", false, 1, 1},
        {"NUL in a note",
            std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Null;Nora;;;\r\nFN:Nora Null\r\nNOTE:a") + '\0'
                + "b\r\nEND:VCARD\r\n",
            false, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto book = std::make_unique<FolderAddressBook>(m_temporary.path() / row.name);
        const Result<VCardFileImport> imported = importPeopleFromVCard(*book, bytesOf(row.data));
        // !imported is true for an error result, so this compares failure with the row's
        // expectation.
        ASSERT_EQ(!imported, row.fails);
        if (row.fails)
            continue;
        EXPECT_EQ(imported->added, row.added);
        EXPECT_EQ(imported->warnings.size(), row.warnings);
        // The NUL byte inside the note must not reach any stored note.
        for (const Person& person : book->allPeople())
            EXPECT_EQ(person.note.find('\0'), std::string::npos);
    }
}

} // namespace
} // namespace orbisend
