// The contacts screens' engine: grouping and ordering, search, labels and addresses of the detail
// view, request codes, the string and list helpers, and the outside lookups against a local server.
#include <gtest/gtest.h>

#include "contacts/ArrayAdditions.h"
#include "contacts/ContactItem.h"
#include "contacts/ContactList.h"
#include "contacts/PersonDetails.h"
#include "contacts/StringAdditions.h"
#include "contacts/WebLookups.h"
#include "platform/net/URLLoader.h"
#include "testing/platform/contacts/InMemoryAddressBook.h"
#include "tests/net/TestHttpServer.h"
#include "tests/support/QtWait.h"

namespace orbisend {
namespace {

// Builds a person from up to three name parts, with no phone or mail unless a test adds them.
Person named(std::string first, std::string last = {}, std::string organization = {})
{
    Person person;
    person.firstName = std::move(first);
    person.lastName = std::move(last);
    person.organization = std::move(organization);
    return person;
}

// The sections used by every list: Latin A to Z, then some Cyrillic letters, with # added at the
// end by createList, as the helpers test shows for a one-letter alphabet.
const std::vector<std::string> letters = createList(alphabetFromText("A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,"
                                                                     "Y,Z,А,Б,В,Г,Д,Е,Ж,З,И,К,Л,М,Н,О,П"));

// Numbers people from 1 in the given order before making items, so record identifiers are
// predictable.
ContactList listOf(const std::vector<Person>& people, DataRequest request = DataRequest::VCards)
{
    std::vector<ContactItem> items;
    RecordID next = 1;
    // Each person is taken by value, so setting recordID leaves the caller's vector unchanged.
    for (Person person : people) {
        person.recordID = next++;
        items.push_back(makeContactItem(person, request));
    }
    return ContactList(std::move(items), letters);
}

using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Turns the list into (letter, names) pairs in section order. Only letters that have items appear,
// as the empty book giving no sections and the removal test show.
Sections sectionsOf(const ContactList& list)
{
    Sections sections;
    for (std::size_t index = 0; index < list.arrayLetters().size(); ++index) {
        std::vector<std::string> names;
        for (const auto& item : list.itemsForLetter(index))
            names.push_back(item->name);
        sections.emplace_back(list.arrayLetters()[index], names);
    }
    return sections;
}

TEST(ContactListTest, GroupsByInitialLetterInNameOrder)
{
    Person organization;
    organization.kind = Person::Kind::Organization;
    organization.organization = "Acme Tools";
    Person onlyPhone;
    onlyPhone.phones = {{std::string(PersonLabel::mobile), "+1 555 0100"}};
    struct Case {
        const char* name;
        std::vector<Person> people;
        Sections expected;
    };
    // Expected names are as the items show them: the first and last names joined by a blank, or
    // the last name or the company when there is no first name.
    const std::vector<Case> cases = {
        {"empty book", {}, {}},
        {"digits go under # after the letters, null among them is left out",
            {named("2Pac"), named("1 null"), named("Zed"), named("007", "Bond")},
            {{"Z", {"Zed"}}, {"#", {"007 Bond", "2Pac"}}}},
        {"null only matters under #", {named("Nullová", "Jana")}, {{"N", {"Nullová Jana"}}}},
        {"accents and case neither split letters nor order",
            {named("Emma"), named("émile"), named("Emil"), named("anna"), named("Ádám")},
            {{"A", {"Ádám", "anna"}}, {"E", {"Emil", "émile", "Emma"}}}},
        {"cards without a first name keep their last name or company",
            {named("", "Young"), organization, named("", "", "Bakery")},
            {{"A", {"Acme Tools"}}, {"B", {"Bakery"}}, {"Y", {"Young"}}}},
        {"a card with no name at all is listed nowhere", {onlyPhone, named("Bo")}, {{"B", {"Bo"}}}},
        {"other scripts: letters of the alphabet, the rest under #",
            {named("Иван", "Петров"), named("王", "小明"), named("Boris")},
            {{"B", {"Boris"}}, {"И", {"Иван Петров"}}, {"#", {"王 小明"}}}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(sectionsOf(listOf(test.people)), test.expected) << test.name;
}

TEST(ContactListTest, SearchMatchesTheStartOfTheNameOrOfAnyOfItsWords)
{
    const ContactList list = listOf({named("Anna", "Smith"), named("ANDREW"), named("Ánh"), named("Bob", "Anders"),
        named("An"), named("Ann-Marie", "Lee"), named("Ben", "Müller"), named("Ida", "Lee", "Ölwerk Nord")});
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // Search ignores case and accents. It matches the start of the whole name with blanks skipped
    // ('annas' and 'anna s' find Anna Smith) or the start of any word, including the parts of a
    // hyphenated name and the organisation's words. 'ler' occurs only inside a word, so it finds
    // nothing, and an empty text finds nothing.
    const std::vector<Case> cases = {
        {"an", {"An", "ANDREW", "Ánh", "Ann-Marie Lee", "Anna Smith", "Bob Anders"}},
        {"AN", {"An", "ANDREW", "Ánh", "Ann-Marie Lee", "Anna Smith", "Bob Anders"}},
        {"annas", {"Anna Smith"}},
        {"anna s", {"Anna Smith"}},
        {"anh", {"Ánh"}},
        {"annasmithjunior", {}},
        {"anders", {"Bob Anders"}},
        {"mu", {"Ben Müller"}},
        {"MÜL", {"Ben Müller"}},
        {"marie", {"Ann-Marie Lee"}},
        {"lee", {"Ann-Marie Lee", "Ida Lee"}},
        {"nord", {"Ida Lee"}},
        {"olw", {"Ida Lee"}},
        {"ler", {}},
        {"", {}},
    };
    for (const Case& test : cases) {
        std::vector<std::string> found;
        for (const auto& item : list.filterContentForSearchText(test.text))
            found.push_back(item->name);
        EXPECT_EQ(found, test.expected) << test.text;
    }
}

TEST(ContactListTest, ChecksCountSelectAndSurviveRemoval)
{
    ContactList list = listOf({named("Cleo"), named("Ann"), named("Bea"), named("Abe")});
    EXPECT_EQ(list.totalSelectedContacts(), 0);
    // itemsForLetter counts only the sections present, here A, B and C, so 1 is B with Bea and 0
    // is A, whose first item is Abe.
    list.itemsForLetter(1).front()->checked = true; // Bea
    list.itemsForLetter(0).front()->checked = true; // Abe
    std::vector<std::string> checked;
    for (const auto& item : list.checkedItems())
        checked.push_back(item->name);
    // Checked items come in list order, not in the order they were checked.
    EXPECT_EQ(checked, (std::vector<std::string> {"Abe", "Bea"}));
    // Removing Bea, the only B, drops the B section, leaving one checked item.
    list.removePerson(list.itemsForLetter(1).front()->personRef);
    EXPECT_EQ(list.arrayLetters(), (std::vector<std::string> {"A", "C"}));
    EXPECT_EQ(list.totalSelectedContacts(), 1);
    list.setAllChecked(true);
    // Checking all marks every row, so the selected count equals rowCount.
    EXPECT_EQ(list.totalSelectedContacts(), static_cast<int>(list.rowCount()));
}

TEST(ContactItemTest, RequestCodesReadTheirValues)
{
    // The first phone itself contains a comma, which shows in the code 1 subtitle where phones are
    // joined by a comma without a blank.
    Person person = named("Ida", "Lee");
    person.recordID = 42;
    person.phones = {{std::string(PersonLabel::mobile), "+1 555, 0100"}, {std::string(PersonLabel::home), "555 0101"}};
    person.emails = {{std::string(PersonLabel::work), "ida@example.org"}};
    struct Case {
        int code;
        std::vector<std::string> values;
        std::string subtitle;
        std::string returned;
    };
    // Code 0 gives the mails and returns the first, 1 gives the phones and returns nothing, 2
    // gives the record ID as text and returns it, and 3 gives no values while its subtitle still
    // shows the phones.
    const std::vector<Case> cases = {
        {0, {"ida@example.org"}, "ida@example.org", "ida@example.org"},
        {1, {"+1 555, 0100", "555 0101"}, "+1 555, 0100,555 0101", ""},
        {2, {"42"}, "", "42"},
        {3, {}, "+1 555, 0100,555 0101", ""},
    };
    for (const Case& test : cases) {
        const Result<DataRequest> request = dataRequestForCode(test.code);
        ASSERT_TRUE(request) << test.code;
        const ContactItem item = makeContactItem(person, *request);
        EXPECT_EQ(item.values, test.values) << test.code;
        EXPECT_EQ(item.subtitle(), test.subtitle) << test.code;
        EXPECT_EQ(item.returnedValue(*request), test.returned) << test.code;
        // rowSelected starts as the text "-1" for every code.
        EXPECT_EQ(item.rowSelected, "-1");
    }
    // Codes outside 0 to 3 fail with one fixed message.
    for (const int code : {-1, 4, 99}) {
        const Result<DataRequest> request = dataRequestForCode(code);
        ASSERT_FALSE(request) << code;
        EXPECT_EQ(request.error(), "Undefined data request: Define requestData variable (EMAIL or TELEPHONE)");
    }
}

TEST(PersonDetailsTest, LabelsAndAddresses)
{
    // Labels wrapped in the _$!<…>!$_ markers are unwrapped and lower-cased, and plain labels are
    // lower-cased, including Ü. iPhone is kept as written, and a half wrapping is only
    // lower-cased.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"_$!<Mobile>!$_", "mobile"},
        {"_$!<HomeFAX>!$_", "homefax"},
        {"iPhone", "iPhone"},
        {"Boat", "boat"},
        {"ÜBERALL", "überall"},
        {"_$!<Odd", "_$!<odd"},
    };
    for (const auto& [stored, shown] : labels)
        EXPECT_EQ(formatLabel(stored), shown) << stored;

    struct Address {
        const char* name;
        PostalAddress address;
        const char* text;
    };
    // The text is the street, then city, state and ZIP joined by blanks on one line, then the
    // country; empty parts and empty lines are left out. The first field is the label and is never
    // shown.
    const std::vector<Address> addresses = {
        {"all parts", {"", "1 Main St", "Springfield", "IL", "62701", "USA"}, "1 Main St\nSpringfield IL 62701\nUSA"},
        {"city and ZIP, no state", {"", "Hauptstr. 5", "Berlin", "", "10115", ""}, "Hauptstr. 5\nBerlin 10115"},
        {"state without city", {"", "", "", "Bavaria", "80331", "Germany"}, "Bavaria 80331\nGermany"},
        {"ZIP alone", {"", "Rue 1", "", "", "75001", ""}, "Rue 1\n75001"},
        {"nothing", {}, ""},
    };
    for (const Address& test : addresses)
        EXPECT_EQ(addressText(test.address), test.text) << test.name;
}

TEST(PersonDetailsTest, OnlySafeAddressesAreMadeForRows)
{
    using Maker = std::optional<std::string> (*)(std::string_view);
    struct Case {
        const char* name;
        Maker make;
        const char* value;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"phone with blanks, hyphens and brackets", telephoneURL, "+49 (170) 123-45 67", "tel://+491701234567"},
        {"phone with a pause and an extension", telephoneURL, "555 0100,12;ext=3", "tel://5550100,12;ext=3"},
        {"phone characters that would end the address", telephoneURL, "555#9/..?x", "tel://555%239%2F..%3Fx"},
        {"nothing to dial", telephoneURL, " - ( ) ", std::nullopt},
        {"mail", mailURL, "ida@example.org", "mailto:ida@example.org"},
        {"mail that tries to add an attachment", mailURL, "a@b.c?attach=/etc/passwd",
            "mailto:a@b.c%3Fattach%3D%2Fetc%2Fpasswd"},
        {"web address", webURL, "https://example.org/a?b=c", "https://example.org/a?b=c"},
        {"bare host", webURL, "www.example.org/page", "http://www.example.org/page"},
        {"local file", webURL, "file:///etc/passwd", std::nullopt},
        {"script", webURL, "javascript:alert(1)", std::nullopt},
        {"desktop file path", webURL, "/tmp/evil.desktop", std::nullopt},
        {"blank inside", webURL, "http://exa mple.org", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.make(test.value), test.url) << test.name;
    // The map URL is the base, then maps?q= and the percent-encoded address, with the line break
    // as %0A; an empty base or a file: base gives none.
    EXPECT_EQ(mapSearchURL("https://maps.example/", "1 Main St\nSpringfield"),
        "https://maps.example/maps?q=1%20Main%20St%0ASpringfield");
    EXPECT_EQ(mapSearchURL("", "1 Main St"), std::nullopt);
    EXPECT_EQ(mapSearchURL("file:///x", "1 Main St"), std::nullopt);
}

TEST(PersonDetailsTest, SectionsFollowTheCard)
{
    Person onlyName = named("Ida");
    // A card with only a name still yields one section, left empty.
    const auto sections = personSections(onlyName, "https://maps.example");
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections.front().empty());

    Person full = named("Ida", "Lee", "Lee & Co");
    full.prefix = "Dr.";
    full.phones = {{std::string(PersonLabel::mobile), "555 0100"}};
    full.emails = {{"Private", "ida@example.org"}};
    full.urls = {{std::string(PersonLabel::homePage), "ftp://example.org"}};
    full.addresses = {{std::string(PersonLabel::home), "1 Main St", "Springfield", "", "62701", ""}};
    full.note = "Met in May";
    const auto rows = personSections(full, "https://maps.example");
    // Five sections in the order phone, mail, web address, postal address and note, with labels
    // passed through formatLabel. The ftp address is shown but gets no link.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], (PersonRow {"mobile", "555 0100", "tel://5550100", PersonProperty::Phone}));
    EXPECT_EQ(rows[1][0], (PersonRow {"private", "ida@example.org", "mailto:ida@example.org", PersonProperty::Email}));
    EXPECT_EQ(rows[2][0], (PersonRow {"homepage", "ftp://example.org", std::nullopt, PersonProperty::URL}));
    // The map query is the address text, so city and ZIP share the line after the street.
    EXPECT_EQ(rows[3][0].url, "https://maps.example/maps?q=1%20Main%20St%0ASpringfield%2062701");
    EXPECT_EQ(rows[4][0], (PersonRow {"notes", "Met in May", std::nullopt, PersonProperty::Note}));

    // The person name joins prefix, first and last name. organization is false because the card
    // has a personal name, while a company-only card puts the company in personName and leaves
    // organizationName empty.
    const PersonHeader header = personHeader(full);
    EXPECT_EQ(header.personName, "Dr. Ida Lee");
    EXPECT_EQ(header.organizationName, "Lee & Co");
    EXPECT_FALSE(header.organization);
    const PersonHeader company = personHeader(named("", "", "Acme"));
    EXPECT_EQ(company.personName, "Acme");
    EXPECT_EQ(company.organizationName, "");
    EXPECT_TRUE(company.organization);
}

TEST(StringAdditionsTest, Helpers)
{
    // substringFrom counts characters, not bytes: in "Zoë Müller" characters 2 up to 5 are "ë M",
    // and bounds outside the text are clamped.
    EXPECT_EQ(substringFrom("Zoë Müller", 2, 5), "ë M");
    EXPECT_EQ(substringFrom("abc", -3, 99), "abc");
    // indexOf also counts characters, so M is at 4 even though ë takes two bytes in UTF-8.
    EXPECT_EQ(indexOf("Zoë Müller", "M"), 4);
    EXPECT_EQ(indexOf("abcabc", "abc", 1), 3);
    EXPECT_EQ(indexOf("abc", "x"), -1);
    EXPECT_EQ(trim(" \t\r\n a b \n"), "a b");
    EXPECT_TRUE(startsWith("Anna", "An"));
    // Only letters, digits and - . _ ~ stay as they are; everything else is percent-encoded, with
    // é as its two UTF-8 bytes.
    EXPECT_EQ(urlEncodeCopy("!*'();:@&=+$,/?%#[] é-._~"),
        "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20%C3%A9-._~");
    EXPECT_EQ(reformatTelephone("+1 (555) 010-0"), "+15550100");
    EXPECT_TRUE(containsString("Grüße aus Köln", "KÖLN"));
    EXPECT_TRUE(containsNullString("(NULL) Smith"));
    EXPECT_TRUE(isLetterInAlphabet("émile", {"E"}));
    EXPECT_FALSE(isLetterInAlphabet("", {"E"}));
    EXPECT_TRUE(isRecordInArray("12", {"3", "12"}));
    // Splits on commas and line breaks, trims, upper-cases and drops empty entries.
    EXPECT_EQ(alphabetFromText(" a, b ,\nñ\n,"), (std::vector<std::string> {"A", "B", "Ñ"}));
    const std::vector<std::string> spanish = spanishAlphabet();
    ASSERT_EQ(spanish.size(), 27u);
    // Ñ is the fifteenth letter, right after N.
    EXPECT_EQ(spanish[14], "Ñ");
    EXPECT_EQ(createList(std::vector<std::string> {"A"}), (std::vector<std::string> {"A", "#"}));

    // Three items plus one named "null": removeNullValues drops the null one, and
    // removeDuplicateObjects folds the two Anns into one.
    ContactItems items = listOf({named("Ann"), named("Ann"), named("Bo")}).data();
    items.push_back(std::make_shared<ContactItem>(makeContactItem(named("null"), DataRequest::VCards)));
    removeNullValues(items);
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(removeDuplicateObjects(items).size(), 2u);

    InMemoryAddressBook book({named("Ann"), named("Bo")});
    // InMemoryAddressBook numbers the people it is given from 1.
    EXPECT_EQ(getAllRecordIDs(book), (std::vector<RecordID> {1, 2}));
    EXPECT_EQ(infoWithRecordID(book, 2)->firstName, "Bo");
    // An identifier no person has gives an empty result.
    EXPECT_FALSE(infoWithRecordID(book, 9));
}

// The lookups against a server on 127.0.0.1; an empty host answers empty text without asking.
TEST(WebLookupsTest, AnswersFromTheConfiguredServiceOrEmptyText)
{
    // Each route gets a fixed status and body, and the cases below point each lookup at one of
    // them.
    TestHttpServer server;
    server.serve("/geo/search?", 200, R"([{"lat":"52.5170365","lon":13.3888599,"name":"Berlin"}])");
    server.serve("/none/search?", 200, "[]");
    server.serve("/short/api.php?longurl=", 200, "https://s.example/x1\n");
    server.serve("/evil/api.php?", 200, "javascript:alert(1)");
    server.serve("/down/", 500, "");
    const std::shared_ptr<URLLoader> loader = makeSystemURLLoader();
    const std::string base = server.url("");
    struct Case {
        const char* name;
        bool geocode;
        std::string host;
        std::string expected;
    };
    // A geocode answer is the lat,lon of the first result, with the numeric lon written as in the
    // JSON. An empty array, a 500 or an empty host give empty text. The shortener's answer loses
    // its trailing line break, and an answer that is not a web address gives empty text.
    const std::vector<Case> cases = {
        {"a place", true, base + "/geo", "52.5170365,13.3888599"},
        {"no place", true, base + "/none", ""},
        {"a failing service", true, base + "/down", ""},
        {"no geocoding host", true, "", ""},
        {"a short address", false, base + "/short/", "https://s.example/x1"},
        {"an answer that is no web address", false, base + "/evil", ""},
        {"no shortening host", false, "", ""},
    };
    for (const Case& test : cases) {
        std::optional<std::string> answer;
        const auto done = [&answer](const std::string& text) { answer = text; };
        if (test.geocode)
            reverseGeocode(*loader, test.host, "Unter den Linden 1, Berlin", done);
        else
            shortURL(*loader, test.host, "https://example.org/a long?address", done);
        // The answer arrives through the callback, so the test waits for it instead of reading it
        // at once.
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << test.name;
        EXPECT_EQ(*answer, test.expected) << test.name;
    }
    // The place text must reach the server percent-encoded, with blanks as %20 and the comma as
    // %2C.
    bool askedForTheEscapedText = false;
    for (const std::string& request : server.requests())
        askedForTheEscapedText |= request.find("q=Unter%20den%20Linden%201%2C%20Berlin") != std::string::npos;
    EXPECT_TRUE(askedForTheEscapedText);
}

} // namespace
} // namespace orbisend
