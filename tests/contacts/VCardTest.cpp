/*
 * Tests the address book's vCard reader and writer. They are fed fixture files and inline card
 * text, and the tests check the Person values, skip reasons and written text that come back.
 * Inline text goes through importText or readText, which view the characters as bytes. readVCards
 * also returns each card's uid and takes VCardLimits, while createPeopleFromVCard returns only
 * people and skips. Writer tests parse the written cards again and compare them with
 * sameContentAs, and edit tests compare logical lines gathered by sourceLines.
 */
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/VCard.h"
#include "tests/contacts/ContactFixtures.h"

namespace orbisend {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Wraps createPeopleFromVCard for string input; the span only views the characters of text, so
// text must stay alive for the whole call.
VCardImport importText(std::string_view text)
{
    return createPeopleFromVCard(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Same as importText but through readVCards, which also yields each card's uid and honours limits;
// a default-constructed VCardLimits is used wherever a test sets no bound.
VCardReadResult readText(std::string_view text, const VCardLimits& limits = {})
{
    return readVCards(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), limits);
}

// Builds the expected LabeledValue for ElementsAre matchers; the label is copied into a string so
// PersonLabel constants and literal custom labels compare alike.
LabeledValue labeled(std::string_view label, std::string value) { return {std::string(label), std::move(value)}; }

TEST(VCardImportTest, PhoneExportInVersion21WithQuotedPrintableAndPhoto)
{
    // The 2.1 fixture carries quoted-printable text and an inline picture, and none of its cards
    // may be skipped.
    const VCardImport imported = createPeopleFromVCard(fixture("phone-2.1.vcf"));
    ASSERT_EQ(imported.people.size(), 2u);
    EXPECT_TRUE(imported.skipped.empty());

    const Person& juergen = imported.people[0];
    EXPECT_EQ(juergen.firstName, "Jürgen");
    EXPECT_EQ(juergen.lastName, "Müller");
    EXPECT_EQ(juergen.kind, Person::Kind::Person);
    EXPECT_THAT(juergen.phones,
        ElementsAre(labeled(PersonLabel::mobile, "+49 170 1234567"), labeled(PersonLabel::home, "030 123456"),
            labeled(PersonLabel::workFAX, "030 654321")));
    EXPECT_THAT(juergen.emails, ElementsAre(labeled(PersonLabel::home, "juergen@example.de")));
    ASSERT_EQ(juergen.addresses.size(), 1u);
    EXPECT_EQ(juergen.addresses[0],
        (PostalAddress {std::string(PersonLabel::home), "Hauptstraße 5", "Berlin", "", "10115", "Deutschland"}));
    // The soft line breaks fall inside words and inside the euro sign's bytes.
    EXPECT_EQ(juergen.note, "Erste Zeile\nZweite Zeile, die lang genug ist, um umbrochen zu werden: 5 €");
    // The decoded picture must equal the fixture image byte for byte.
    EXPECT_EQ(juergen.imageData, fixture("face.jpg"));

    const Person& anna = imported.people[1];
    EXPECT_EQ(anna.firstName, "Anna");
    EXPECT_EQ(anna.lastName, "Smith");
    EXPECT_THAT(anna.phones, ElementsAre(labeled(PersonLabel::mobile, "07700 900123")));
    EXPECT_THAT(anna.emails, ElementsAre(labeled(PersonLabel::other, "anna.smith@example.co.uk")));
    EXPECT_FALSE(anna.hasImageData());
}

TEST(VCardImportTest, DesktopExportInVersion30WithCustomLabelsAndPhoto)
{
    const VCardImport imported = createPeopleFromVCard(fixture("desktop-3.0.vcf"));
    ASSERT_EQ(imported.people.size(), 2u);

    const Person& johnny = imported.people[0];
    EXPECT_EQ(johnny.prefix, "Dr.");
    EXPECT_EQ(johnny.firstName, "Johnny");
    EXPECT_EQ(johnny.middleName, "Q.");
    EXPECT_EQ(johnny.lastName, "Appleseed");
    EXPECT_EQ(johnny.suffix, "Jr.");
    EXPECT_EQ(johnny.organization, "Example Fruit Co.");
    EXPECT_EQ(johnny.kind, Person::Kind::Person);
    EXPECT_THAT(johnny.phones,
        ElementsAre(labeled(PersonLabel::iPhone, "+1 (408) 555-0101"), labeled(PersonLabel::home, "(408) 555-0102"),
            labeled(PersonLabel::workFAX, "(408) 555-0103"), labeled("Grandma", "+1 408 555 0104")));
    EXPECT_THAT(johnny.emails,
        ElementsAre(
            labeled(PersonLabel::home, "johnny@example.com"), labeled(PersonLabel::other, "j.appleseed@example.org")));
    EXPECT_THAT(johnny.urls, ElementsAre(labeled(PersonLabel::homePage, "https://example.com/johnny")));
    ASSERT_EQ(johnny.addresses.size(), 1u);
    EXPECT_EQ(johnny.addresses[0],
        (PostalAddress {std::string(PersonLabel::home), "1 Orchard Loop\nBuilding 2", "Cupertino", "CA", "95014",
            "United States"}));
    EXPECT_EQ(johnny.note, "Met at the fair, 2019.\nLikes apples; and pears.");
    EXPECT_EQ(johnny.imageData, fixture("face.jpg"));

    const Person& company = imported.people[1];
    // A company card reads as Kind::Organization with its name in organization and firstName left
    // empty.
    EXPECT_EQ(company.kind, Person::Kind::Organization);
    EXPECT_EQ(company.organization, "Example Fruit Co.");
    EXPECT_TRUE(company.firstName.empty());
    EXPECT_THAT(company.phones, ElementsAre(labeled(PersonLabel::main, "+1 408 555 0100")));
}

TEST(VCardImportTest, Version40WithoutNameUriValuesAndDataUriPhoto)
{
    // readVCards rather than createPeopleFromVCard, because the uid and the skip list are checked
    // here.
    const VCardReadResult read = readVCards(fixture("rfc-4.0.vcf"));
    ASSERT_EQ(read.cards.size(), 2u);

    const Person& soren = read.cards[0].person;
    EXPECT_EQ(soren.firstName, "Søren");
    EXPECT_EQ(soren.lastName, "Kierkegaard");
    EXPECT_THAT(soren.phones,
        ElementsAre(labeled(PersonLabel::mobile, "+45-5555-0100"), labeled(PersonLabel::work, "+45-5555-0200")));
    EXPECT_THAT(soren.emails, ElementsAre(labeled(PersonLabel::work, "soren@example.dk")));
    EXPECT_EQ(soren.imageData, fixture("logo.png"));
    EXPECT_EQ(read.cards[0].uid, "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1");

    const Person& society = read.cards[1].person;
    EXPECT_EQ(society.kind, Person::Kind::Organization);
    EXPECT_EQ(society.organization, "Copenhagen Philosophy Society");
    ASSERT_EQ(society.addresses.size(), 1u);
    EXPECT_EQ(society.addresses[0].city, "København"); // folded between the two bytes of "ø"

    // Of three cards only two come back; the third's reason must name its position as card 3, so
    // positions are counted from 1.
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_THAT(read.skipped[0], HasSubstr("card 3"));
    EXPECT_THAT(read.skipped[0], HasSubstr("group"));
}

TEST(VCardImportTest, MailClientExportInSingleByteCharacterSet)
{
    const VCardImport imported = createPeopleFromVCard(fixture("mailclient-2.1.vcf"));
    ASSERT_EQ(imported.people.size(), 1u);
    const Person& renee = imported.people[0];
    EXPECT_EQ(renee.firstName, "Renée");
    EXPECT_EQ(renee.lastName, "Lefèvre");
    EXPECT_EQ(renee.organization, "Café du Monde");
    EXPECT_EQ(renee.kind, Person::Kind::Person);
    EXPECT_THAT(renee.phones,
        ElementsAre(labeled(PersonLabel::work, "+33 1 23 45 67 89"), labeled(PersonLabel::pager, "+33 6 00 00 00 00")));
    EXPECT_THAT(renee.emails, ElementsAre(labeled(PersonLabel::other, "renee@example.fr")));
    ASSERT_EQ(renee.addresses.size(), 1u);
    // No CHARSET on this line and the bytes are not UTF-8: read as the single-byte set.
    EXPECT_EQ(renee.addresses[0].street, "12 rue de l'Église");
}

// The same card, stored the ways that exports differ in: line ends, byte order marks, UTF-16,
// letter case of the keywords.
TEST(VCardImportTest, LineEndsMarksAndEncodingsOfTheWholeData)
{
    // The card in its plainest form: LF line ends, upper-case keywords and UTF-8 names with
    // non-ASCII letters; every row below must read back as this one.
    const std::string card = "BEGIN:VCARD\nVERSION:3.0\nN:Åström;Zoë;;;\nTEL;TYPE=cell:0123\nEND:VCARD\n";
    // Replaces each LF with the given line end and leaves every other byte as it is.
    const auto withLineEnd = [&](std::string_view lineEnd) {
        std::string text;
        for (const char character : card)
            text += character == '\n' ? std::string(lineEnd) : std::string(1, character);
        return text;
    };
    // Re-encodes card as UTF-16 behind a byte order mark, FE FF for big endian and FF FE for
    // little endian. The UTF-8 is decoded by hand and only sequences of up to three bytes are
    // handled.
    const auto utf16 = [&](bool bigEndian) {
        std::string text = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // Every character of the card is in the Basic Multilingual Plane.
        std::u32string wide;
        for (std::size_t index = 0; index < card.size();) {
            const auto byte = static_cast<unsigned char>(card[index]);
            // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, otherwise
            // three. For Å, stored as C3 85, the lead C3 gives length 2 and code starts at 0x03.
            // The loop then makes (0x03 << 6) | 0x05 = 0xC5.
            const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
            char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
            for (int extra = 1; extra < length; ++extra)
                code = (code << 6) | (static_cast<unsigned char>(card[index + extra]) & 0x3F);
            wide.push_back(code);
            index += length;
        }
        for (const char32_t code : wide) {
            // Each code point fits in 16 bits, so it is split into a high and a low byte, written
            // in the order the endianness asks for.
            const char high = static_cast<char>(code >> 8);
            const char low = static_cast<char>(code & 0xFF);
            text += bigEndian ? std::string {high, low} : std::string {low, high};
        }
        return text;
    };
    std::string lowerCase = card;
    // Lower-cases the 11 bytes of BEGIN:VCARD at the start.
    lowerCase.replace(0, 11, "begin:vcard");
    // The card ends with END:VCARD and an LF, ten bytes. Starting ten from the end and replacing
    // nine swaps the keyword and keeps the final LF.
    lowerCase.replace(lowerCase.size() - 10, 9, "end:vcard");

    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"LF", card},
        {"CRLF", withLineEnd("\r\n")},
        {"CR", withLineEnd("\r")},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + withLineEnd("\r\n")},
        {"UTF-16 little endian", utf16(false)},
        {"UTF-16 big endian", utf16(true)},
        {"lower-case keywords", lowerCase},
        {"blank lines and text around the card", "exported contacts\r\n\r\n" + card + "\r\n\r\n"},
    };
    // Each row must give exactly one person with the same names and a mobile phone; SCOPED_TRACE
    // names the row in any failure.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const VCardImport imported = importText(row.data);
        ASSERT_EQ(imported.people.size(), 1u);
        EXPECT_EQ(imported.people[0].firstName, "Zoë");
        EXPECT_EQ(imported.people[0].lastName, "Åström");
        EXPECT_THAT(imported.people[0].phones, ElementsAre(labeled(PersonLabel::mobile, "0123")));
    }
}

TEST(VCardImportTest, TypeParametersBecomeStoredLabels)
{
    // IPHONE outranks CELL, and HOME or WORK with FAX pick the matching fax label, while FAX alone
    // gives otherFAX. No type, or only PREF and VOICE, gives other. A grouped X-ABLabel overrides
    // the type and its text is stored verbatim. Its group prefix is matched regardless of case,
    // and an empty one leaves the type's label.
    const struct {
        const char* line;
        std::string_view label;
    } cases[] = {
        {"TEL;CELL:1", PersonLabel::mobile},
        {"TEL;TYPE=cell:1", PersonLabel::mobile},
        {"TEL;TYPE=\"voice,cell\":1", PersonLabel::mobile},
        {"TEL;type=IPHONE;type=CELL:1", PersonLabel::iPhone},
        {"TEL;TYPE=HOME,VOICE:1", PersonLabel::home},
        {"TEL;WORK:1", PersonLabel::work},
        {"TEL;type=MAIN:1", PersonLabel::main},
        {"TEL;HOME;FAX:1", PersonLabel::homeFAX},
        {"TEL;TYPE=work,fax:1", PersonLabel::workFAX},
        {"TEL;FAX:1", PersonLabel::otherFAX},
        {"TEL;PAGER:1", PersonLabel::pager},
        {"TEL;TYPE=other:1", PersonLabel::other},
        {"TEL:1", PersonLabel::other},
        {"TEL;PREF;VOICE:1", PersonLabel::other},
        {"item7.TEL;TYPE=CELL:1\r\nitem7.X-ABLabel:Boat", "Boat"},
        {"ITEM7.TEL:1\r\nitem7.X-ABLabel:_$!<Anniversary>!$_", "_$!<Anniversary>!$_"},
        {"item7.TEL;TYPE=HOME:1\r\nitem7.X-ABLabel:", PersonLabel::home},
    };
    // Each line is placed in a minimal 3.0 card with a name, so the only phone on it is the one
    // under test.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        const VCardImport imported
            = importText(std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\n") + row.line + "\r\nEND:VCARD\r\n");
        ASSERT_EQ(imported.people.size(), 1u);
        ASSERT_EQ(imported.people[0].phones.size(), 1u);
        EXPECT_EQ(imported.people[0].phones[0].label, row.label);
        EXPECT_EQ(imported.people[0].phones[0].value, "1");
    }
}

TEST(VCardImportTest, OrganizationCards)
{
    // KIND:org, ORG without N, and X-ABShowAs:COMPANY make an organization, and the last keeps the
    // first name. A filled N, a 4.0 FN beside ORG, an empty N with FN, and KIND:individual all
    // stay a person. In the 4.0 row without N the first name Rita comes from FN.
    const struct {
        const char* name;
        const char* lines;
        Person::Kind kind;
        const char* organization;
        const char* firstName;
    } cases[] = {
        {"KIND:org", "VERSION:4.0\nKIND:org\nFN:Acme Inc.\n", Person::Kind::Organization, "Acme Inc.", ""},
        {"ORG without N", "VERSION:3.0\nFN:Acme Inc.\nORG:Acme Inc.;Sales\n", Person::Kind::Organization, "Acme Inc.",
            ""},
        {"ORG only", "VERSION:2.1\nORG:Acme Inc.\n", Person::Kind::Organization, "Acme Inc.", ""},
        {"shown as company", "VERSION:3.0\nN:;;;;\nFN:Acme Inc.\nORG:Acme Inc.;\nX-ABShowAs:COMPANY\n",
            Person::Kind::Organization, "Acme Inc.", ""},
        {"shown as company, name kept", "VERSION:3.0\nN:Roe;Rita;;;\nORG:Acme Inc.\nX-ABShowAs:COMPANY\n",
            Person::Kind::Organization, "Acme Inc.", "Rita"},
        {"person at an organization", "VERSION:3.0\nN:Roe;Rita;;;\nFN:Rita Roe\nORG:Acme Inc.\n", Person::Kind::Person,
            "Acme Inc.", "Rita"},
        {"4.0 person with ORG and no N", "VERSION:4.0\nFN:Rita Roe\nORG:Acme Inc.\n", Person::Kind::Person, "Acme Inc.",
            "Rita"},
        {"organization name only, N empty", "VERSION:3.0\nN:;;;;\nFN:Acme Inc.\nORG:Acme Inc.\n", Person::Kind::Person,
            "Acme Inc.", ""},
        {"KIND:individual", "VERSION:4.0\nKIND:individual\nORG:Acme Inc.\n", Person::Kind::Person, "Acme Inc.", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Only the lines between BEGIN and END vary; each row supplies its own VERSION.
        const VCardImport imported = importText(std::string("BEGIN:VCARD\n") + row.lines + "END:VCARD\n");
        ASSERT_EQ(imported.people.size(), 1u);
        EXPECT_EQ(imported.people[0].kind, row.kind);
        EXPECT_EQ(imported.people[0].organization, row.organization);
        EXPECT_EQ(imported.people[0].firstName, row.firstName);
    }
}

// Returns text joined to itself the given number of times; a count of zero or less gives an empty
// string.
std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int index = 0; index < times; ++index)
        all += text;
    return all;
}

TEST(VCardImportTest, MalformedDataKeepsTheValidCardsAndGivesAReasonForTheOthers)
{
    const std::string good = "BEGIN:VCARD\nVERSION:3.0\nN:Good;Gus;;;\nEND:VCARD\n";
    const std::string longNote(300, 'x');
    // Limits low enough to reach with short inline cards: two cards, 200 bytes per card, 20
    // properties and 30 picture bytes.
    VCardLimits small;
    small.maxCards = 2;
    small.maxCardBytes = 200;
    small.maxPropertiesPerCard = 20;
    small.maxPhotoBytes = 30;

    // firstNames lists the kept cards in order, and reasons the skip messages, each matched as a
    // substring. A 150-byte note fits: 12 + 14 + 156 + 10 = 192 bytes. Five 46-byte NOTE lines add
    // 230, and a note folded into two 150-byte halves goes over 200 although each physical line is
    // under it. The agent's nested card stays inside Olga's card, and an oversized photo drops
    // only the picture, with no reason.
    const struct {
        const char* name;
        std::string data;
        std::vector<std::string> firstNames;
        std::vector<std::string> reasons;
    } cases[] = {
        {"empty data", "", {}, {}},
        {"no card at all", "hello, this is not a vCard\n", {}, {"no vCard"}},
        {"card without END", good + "BEGIN:VCARD\nN:Cut;Carl;;;\nTEL:1", {"Gus"}, {"card 2: no END:VCARD"}},
        {"BEGIN inside a card", "BEGIN:VCARD\nN:Lost;Lena;;;\n" + good, {"Gus"}, {"card 1: no END:VCARD"}},
        {"no name and no organization", "BEGIN:VCARD\nVERSION:3.0\nTEL:123\nEMAIL:a@b\nEND:VCARD\n" + good, {"Gus"},
            {"card 1: no name and no organization"}},
        {"only a prefix", "BEGIN:VCARD\nN:;;;Dr.;\nEND:VCARD\n", {}, {"no name and no organization"}},
        {"line longer than the limit", "BEGIN:VCARD\nN:Long;Lou;;;\nNOTE:" + longNote + "\nEND:VCARD\n" + good, {"Gus"},
            {"card 1: a card larger than 200 bytes"}},
        {"one long line within the card limit",
            "BEGIN:VCARD\nN:Long;Lou;;;\nNOTE:" + longNote.substr(0, 150) + "\nEND:VCARD\n", {"Lou"}, {}},
        {"many short lines over the card limit",
            "BEGIN:VCARD\nN:Many;Max;;;\n" + repeated("NOTE:" + longNote.substr(0, 40) + "\n", 5) + "END:VCARD\n"
                + good,
            {"Gus"}, {"card 1: a card larger than 200 bytes"}},
        {"more properties than the limit",
            "BEGIN:VCARD\nN:Tel;Ted;;;\n" + repeated("TEL:1\n", 25) + "END:VCARD\n" + good, {"Gus"},
            {"card 1: more than 20 properties"}},
        {"an agent's nested card",
            "BEGIN:VCARD\nVERSION:2.1\nN:Outer;Olga;;;\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Agent;Andy;;;\nEND:VCARD\n"
            "TEL:111\nEND:VCARD\n"
                + good,
            {"Olga", "Gus"}, {}},
        {"folded line longer than the limit",
            "BEGIN:VCARD\nN:Long;Lou;;;\nNOTE:" + longNote.substr(0, 150) + "\n " + longNote.substr(0, 150)
                + "\nEND:VCARD\n",
            {}, {"larger than"}},
        {"more cards than the limit", good + good + good, {"Gus", "Gus"}, {"more than 2 cards"}},
        {"picture larger than the limit",
            "BEGIN:VCARD\nN:Pic;Pia;;;\nPHOTO;ENCODING=b:" + std::string(200, 'A') + "\nEND:VCARD\n", {"Pia"}, {}},
        {"lines that are no properties",
            "BEGIN:VCARD\nN:Odd;Otto;;;\njust text\n:no name\nTEL;TYPE=\"cell:1\nEND:VCARD\n", {"Otto"}, {}},
        {"stray END and junk between cards", "END:VCARD\nrandom\n" + good + "garbage\n" + good, {"Gus", "Gus"}, {}},
        {"soft break right before END",
            "BEGIN:VCARD\nVERSION:2.1\nN:Soft;Sam;;;\nNOTE;ENCODING=QUOTED-PRINTABLE:abc=\nEND:VCARD\n" + good,
            {"Sam", "Gus"}, {}},
        {"broken quoted-printable and character set",
            "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=NO-SUCH-SET:Q=ZZ;Q=\nEND:VCARD\n", {"Q="},
            {}},
    };
    // A fresh LogCapture per row, so a reason logged in an earlier row cannot satisfy this row's
    // check.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        const VCardReadResult read = readText(row.data, small);
        std::vector<std::string> firstNames;
        for (const VCardCard& card : read.cards)
            firstNames.push_back(card.person.firstName);
        EXPECT_EQ(firstNames, row.firstNames);
        // ASSERT rather than EXPECT because the loop below indexes skipped up to the expected
        // count.
        ASSERT_EQ(read.skipped.size(), row.reasons.size());
        for (std::size_t index = 0; index < row.reasons.size(); ++index) {
            EXPECT_THAT(read.skipped[index], HasSubstr(row.reasons[index]));
            // Every skip reason must also have been written to the log.
            EXPECT_TRUE(log.contains(read.skipped[index]));
        }
    }
}

TEST(VCardImportTest, PictureOverTheLimitIsDroppedAndLogged)
{
    VCardLimits limits;
    limits.maxPhotoBytes = 30;
    LogCapture log;
    // 200 base64 A characters decode to 150 bytes, over the 30-byte limit; the card is kept
    // without its picture and the log names the limit.
    const VCardReadResult read
        = readText("BEGIN:VCARD\nN:Pic;Pia;;;\nPHOTO;ENCODING=b:" + std::string(200, 'A') + "\nEND:VCARD\n", limits);
    ASSERT_EQ(read.cards.size(), 1u);
    EXPECT_FALSE(read.cards[0].person.hasImageData());
    EXPECT_TRUE(log.contains("picture larger than 30 bytes"));
}

TEST(VCardImportTest, PictureFormsAndWhatIsNotAPicture)
{
    const Data face = fixture("face.jpg");
    const std::string encoded = base64Encode(face);
    // A picture is kept only when the value decodes to the fixture's bytes, with the encoding
    // declared by ENCODING=b, by the bare 2.1 BASE64 keyword, by a data URI, or left out. Base64
    // that decodes to something other than a picture, text that is not base64, a data URI without
    // base64, and a VALUE=uri link all leave imageData empty.
    const struct {
        const char* name;
        std::string line;
        bool kept;
    } cases[] = {
        {"ENCODING=b", "PHOTO;ENCODING=b;TYPE=JPEG:" + encoded, true},
        {"2.1 bare BASE64", "PHOTO;JPEG;BASE64:" + encoded, true},
        {"data URI", "PHOTO:data:image/jpeg;base64," + encoded, true},
        {"encoding left out", "PHOTO;TYPE=JPEG:" + encoded, true},
        {"encoding left out, not a picture", "PHOTO:SGVsbG8gd29ybGQ=", false},
        {"declared base64, not a picture", "PHOTO;ENCODING=b;TYPE=JPEG:SGVsbG8gd29ybGQ=", false},
        {"declared base64 that does not decode", "PHOTO;ENCODING=b;TYPE=JPEG:%%%not base64 at all%%%", false},
        {"data URI without base64", "PHOTO:data:image/jpeg,abc", false},
        {"link", "PHOTO;VALUE=uri:https://example.com/wes.jpg", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const VCardImport imported
            = importText("BEGIN:VCARD\nVERSION:3.0\nN:Web;Wes;;;\n" + row.line + "\nEND:VCARD\n");
        ASSERT_EQ(imported.people.size(), 1u);
        EXPECT_EQ(imported.people[0].imageData, row.kept ? face : Data {});
    }
}

// A person built to stress the writer. Its name and organization hold semicolons, commas and a
// backslash that need escaping. Its labels are custom, one with a semicolon, and its address has a
// line break beside a mostly empty second address. A note long enough to fold several times holds
// non-ASCII letters and four-byte emoji, and there is a picture.
Person everything()
{
    Person person;
    person.prefix = "Prof.";
    person.firstName = "María José";
    person.middleName = "de la";
    person.lastName = "Núñez, Jr; \\o/";
    person.suffix = "PhD";
    person.organization = "Universidad; Facultad, Ciencias";
    person.phones = {labeled(PersonLabel::mobile, "+34 600 000 001"), labeled(PersonLabel::iPhone, "+34 600 000 002"),
        labeled(PersonLabel::homeFAX, "+34 900 000 003"), labeled("Despacho; planta 2", "104"),
        labeled("_$!<Anniversary>!$_", "5")};
    person.emails = {labeled(PersonLabel::work, "mj@example.es"), labeled("Privado", "mj@example.org")};
    person.urls = {labeled(PersonLabel::homePage, "https://example.es/~mj?a=1,b=2")};
    person.addresses
        = {{std::string(PersonLabel::work), "Calle Mayor 1\n2º izquierda", "Madrid", "Madrid", "28013", "España"},
            {"Casa de campo", "", "Ávila", "", "", ""}};
    person.note = "Línea uno\nLínea dos con un texto bastante largo para que la línea se pliegue varias veces: "
                  "ñññññññññññññññññññññññññññññññññññññññ 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀";
    person.imageData = fixture("face.jpg");
    return person;
}

TEST(VCardWriterTest, PeopleWrittenAndReadBackAreUnchanged)
{
    std::vector<Person> people = {everything()};
    Person company;
    // An organization-kind entry, then an entry with only an organization and no name.
    company.kind = Person::Kind::Organization;
    company.organization = "Acme, Inc.";
    company.phones = {labeled(PersonLabel::main, "1")};
    people.push_back(company);
    Person onlyOrganization;
    onlyOrganization.organization = "Freelance";
    people.push_back(onlyOrganization);
    // Every person from the four fixtures joins the list, so all fixtures are written together by
    // vCardRepresentation and read back in the same order.
    for (const char* name : {"phone-2.1.vcf", "desktop-3.0.vcf", "rfc-4.0.vcf", "mailclient-2.1.vcf"})
        for (const Person& person : createPeopleFromVCard(fixture(name)).people)
            people.push_back(person);

    const std::string written = vCardRepresentation(people);
    const VCardImport back = importText(written);
    EXPECT_TRUE(back.skipped.empty());
    ASSERT_EQ(back.people.size(), people.size());
    for (std::size_t index = 0; index < people.size(); ++index) {
        SCOPED_TRACE(index);
        // sameContentAs compares the whole content; phones and note are checked again with
        // EXPECT_EQ so that a difference prints the values.
        EXPECT_TRUE(back.people[index].sameContentAs(people[index]));
        EXPECT_EQ(back.people[index].phones, people[index].phones);
        EXPECT_EQ(back.people[index].note, people[index].note);
    }
}

TEST(VCardWriterTest, WritesFoldedVersion30LinesWithoutSplittingCharacters)
{
    // An explicit uid is passed and must appear as a UID line; the card must be version 3.0 with
    // CRLF line ends.
    const std::string written = writeVCard(everything(), "2d6c1d8e-uid");
    EXPECT_TRUE(written.starts_with("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    EXPECT_TRUE(written.ends_with("END:VCARD\r\n"));
    EXPECT_THAT(written, HasSubstr("\r\nUID:2d6c1d8e-uid\r\n"));
    EXPECT_THAT(written, HasSubstr("\r\nTEL;TYPE=CELL:+34 600 000 001\r\n"));
    // A custom label is written as a grouped X-ABLabel line right after its TEL, with the
    // semicolon in the label escaped.
    EXPECT_THAT(written, HasSubstr("\r\nitem1.TEL:104\r\nitem1.X-ABLabel:Despacho\\; planta 2\r\n"));
    std::size_t start = 0;
    // Walks every physical line; each must end in CRLF, so a missing one fails the ASSERT and ends
    // the walk.
    while (start < written.size()) {
        const std::size_t end = written.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(written.data() + start, end - start);
        // Folding must keep every physical line at 75 bytes or fewer, not counting the CRLF.
        EXPECT_LE(line.size(), 75u);
        // A folded line never begins with the inner byte of a character.
        if (line.size() > 1) {
            // Continuation lines start with the fold space, so byte 1 is the first content byte; a
            // 10xxxxxx value there would be a UTF-8 continuation byte cut off from its lead.
            EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << line;
        }
        start = end + 2;
    }
    // Reading the folded output back must give the one card and its uid.
    const VCardReadResult back = readText(written);
    ASSERT_EQ(back.cards.size(), 1u);
    EXPECT_EQ(back.cards[0].uid, "2d6c1d8e-uid");
}

TEST(PersonTest, SameContentIgnoresTheRecordIdentifierOnly)
{
    // Two equal people; each step changes one field of the second and checks the result,
    // rebuilding it with everything() in between.
    Person first = everything();
    Person second = everything();
    second.recordID = 42;
    EXPECT_TRUE(first.sameContentAs(second));
    second.addresses[1].zip = "05001";
    EXPECT_FALSE(first.sameContentAs(second));
    second = everything();
    second.kind = Person::Kind::Organization;
    EXPECT_FALSE(first.sameContentAs(second));
    second = everything();
    second.imageData.pop_back();
    EXPECT_FALSE(first.sameContentAs(second));
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

// Copies the fixture bytes into a string so written text can be compared with it byte for byte.
std::string textOf(const Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A card's logical lines as they stand, folds and line ends included.
std::vector<std::string> sourceLines(std::string_view card)
{
    // Splits at LF keeping the line end. A line that starts with a space or tab is a folded
    // continuation and is appended to the previous entry, though a first line starting that way
    // stays an entry of its own. Comparing these lists checks order and the exact bytes of each
    // logical line.
    std::vector<std::string> lines;
    while (!card.empty()) {
        std::size_t end = card.find('\n');
        // A last line without LF runs to the end of the data.
        end = end == std::string_view::npos ? card.size() : end + 1;
        const std::string_view line = card.substr(0, end);
        if (!lines.empty() && (line.front() == ' ' || line.front() == '\t'))
            lines.back() += line;
        else
            lines.emplace_back(line);
        card.remove_prefix(end);
    }
    return lines;
}

TEST(VCardImportTest, BirthdayNicknameAndUidAreKept)
{
    const VCardImport imported = createPeopleFromVCard(fixture("everything-3.0.vcf"));
    ASSERT_EQ(imported.people.size(), 1u);
    const Person& ben = imported.people[0];
    EXPECT_EQ(ben.birthday, "1985-04-12");
    EXPECT_EQ(ben.nickname, "Benni");
    EXPECT_EQ(ben.uid, "8c1e2a44-1b0f-4a8e-9d3c-0a5f2d6e7b11");
    EXPECT_EQ(
        ben.note, "Keeps bees, two hives. Call after six, or write a letter to the farmhouse at the end of the lane.");
    // A card written from scratch carries them too.
    Person fresh = ben;
    // With sourceCard empty there are no stored lines to carry over, so birthday, nickname and uid
    // must come from the fields themselves.
    fresh.sourceCard.clear();
    const VCardImport back = importText(writeVCard(fresh));
    ASSERT_EQ(back.people.size(), 1u);
    EXPECT_TRUE(back.people[0].sameContentAs(ben));
    // No uid argument is given to writeVCard, yet the card must keep ben.uid.
    EXPECT_EQ(back.people[0].uid, ben.uid);
}

// A card edited in the book keeps, byte for byte and in order, every line whose value did not
// change and every line the book does not read (X- fields, categories, dates, folds).
TEST(VCardWriterTest, AnEditedCardKeepsEveryLineItDidNotChange)
{
    // The fixture's text, which the unchanged person must reproduce exactly.
    const std::string original = textOf(fixture("everything-3.0.vcf"));
    Person ben = createPeopleFromVCard(fixture("everything-3.0.vcf")).people.at(0);
    const std::string untouched = writeVCard(ben, ben.uid);
    EXPECT_EQ(untouched, original) << "nothing changed: the card as it was";

    // phones[1] holds the work number; only its TEL line may change, and it must keep its place
    // among the lines.
    ben.phones[1].value = "+49 30 5550199";
    const std::string edited = writeVCard(ben, ben.uid);
    std::vector<std::string> expected = sourceLines(original);
    // The expected result is the original logical lines with that one line swapped; the CRLF shows
    // that the fixture uses CRLF line ends.
    std::replace(expected.begin(), expected.end(), std::string("TEL;TYPE=WORK:+49 30 5550102\r\n"),
        std::string("TEL;TYPE=WORK:+49 30 5550199\r\n"));
    EXPECT_EQ(sourceLines(edited), expected);

    const VCardImport back = importText(edited);
    ASSERT_EQ(back.people.size(), 1u);
    EXPECT_TRUE(back.people[0].sameContentAs(ben));
}

// Every fixture: a phone changed (or added) and saved; read back, the person is the edited one;
// in 3.0 and 4.0 cards every line but the phone's stays as it stood.
TEST(VCardWriterTest, EditedFixturesReadBackAsEditedAndKeepTheirOtherLines)
{
    struct Row {
        const char* file;
        bool linesKept;
    };
    // The 2.1 fixtures are only checked to read back as edited; their other lines need not
    // survive.
    for (const Row row : {Row {"everything-3.0.vcf", true}, Row {"desktop-3.0.vcf", true}, Row {"rfc-4.0.vcf", true},
             Row {"phone-2.1.vcf", false}, Row {"mailclient-2.1.vcf", false}}) {
        SCOPED_TRACE(row.file);
        for (Person person : createPeopleFromVCard(fixture(row.file)).people) {
            SCOPED_TRACE(person.firstName + " " + person.lastName + " " + person.organization);
            // The logical lines of the card as read, held in the person's sourceCard.
            const std::vector<std::string> before = sourceLines(person.sourceCard);
            // A person without phones gets one added, so every card has a phone change to write.
            if (person.phones.empty())
                person.phones.push_back({std::string(PersonLabel::mobile), "+1 555 0100"});
            else
                person.phones.front().value = "+1 555 0100";
            const std::string written = writeVCard(person);
            const VCardImport back = importText(written);
            ASSERT_EQ(back.people.size(), 1u);
            EXPECT_TRUE(back.people[0].sameContentAs(person));
            if (!row.linesKept)
                continue;
            const std::vector<std::string> after = sourceLines(written);
            for (const std::string& line : before) {
                // Any logical line containing TEL is exempt, since the edited phone may change or
                // move it. Every other line must appear somewhere in the output, not necessarily
                // in the same place.
                const bool phone = line.find("TEL") != std::string::npos;
                if (!phone) {
                    EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
                }
            }
        }
    }
}

} // namespace
} // namespace orbisend
