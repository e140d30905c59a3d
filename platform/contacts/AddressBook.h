#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

using RecordID = std::int32_t;

// The standard labels in their stored form. Any other label text is a custom label.
namespace PersonLabel {
inline constexpr std::string_view mobile = "_$!<Mobile>!$_";
inline constexpr std::string_view iPhone = "iPhone";
inline constexpr std::string_view home = "_$!<Home>!$_";
inline constexpr std::string_view work = "_$!<Work>!$_";
inline constexpr std::string_view main = "_$!<Main>!$_";
inline constexpr std::string_view homeFAX = "_$!<HomeFAX>!$_";
inline constexpr std::string_view workFAX = "_$!<WorkFAX>!$_";
inline constexpr std::string_view otherFAX = "_$!<OtherFAX>!$_";
inline constexpr std::string_view pager = "_$!<Pager>!$_";
inline constexpr std::string_view homePage = "_$!<HomePage>!$_";
inline constexpr std::string_view other = "_$!<Other>!$_";
} // namespace PersonLabel

// A value with its label in the stored form: "_$!<Mobile>!$_" for the standard labels, the
// label's own text for custom ones.
struct LabeledValue {
    std::string label;
    std::string value;
    bool operator==(const LabeledValue&) const = default;
};

struct PostalAddress {
    std::string label;
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    bool operator==(const PostalAddress&) const = default;
};

struct Person {
    enum class Kind { Person, Organization };
    RecordID recordID = -1;
    Kind kind = Kind::Person;
    std::string prefix;
    std::string firstName;
    std::string middleName;
    std::string lastName;
    std::string suffix;
    std::string organization;
    std::vector<LabeledValue> phones;
    std::vector<LabeledValue> emails;
    std::vector<LabeledValue> urls;
    std::vector<PostalAddress> addresses;
    std::string note;
    std::string nickname;
    // As the card gives it: "1985-04-12", or "--04-12" without a year.
    std::string birthday;
    // The card's UID: the same person in another book or file carries the same one.
    std::string uid;
    Data imageData;
    // The card this person was read from, without its picture: writing the person out again
    // keeps the lines of every field that did not change, and those the book does not read,
    // as they stood.
    std::string sourceCard;

    bool hasImageData() const { return !imageData.empty(); }
    // A first, middle or last name, or an organization name: what the book needs to keep a record.
    bool hasNameOrOrganization() const;
    // Equal apart from the record identifier, the UID and the source card.
    bool sameContentAs(const Person& other) const;
};

// The result of reading vCard data: the valid people and a reason for each card left out.
struct VCardImport {
    std::vector<Person> people;
    std::vector<std::string> skipped;
    // Cards read in spite of something (an unknown VERSION), each named.
    std::vector<std::string> warnings;
    // How many cards the data began, read or skipped: none means it held no vCard at all.
    std::size_t cardsSeen = 0;
};

// The address book: people kept in creation order. Changes are in memory until save().
class AddressBook {
public:
    virtual ~AddressBook() = default;

    virtual std::vector<Person> allPeople() const = 0;
    // Visits every person in order without copying the book and its pictures. The visitor runs
    // under the book's lock: it must not call the book.
    virtual void forEachPerson(const std::function<void(const Person&)>& visit) const;
    virtual std::size_t personCount() const = 0;
    virtual Result<Person> personWithRecordID(RecordID id) const = 0;
    // Gives the person a new record identifier; fails for a person with no name and no organization.
    virtual Result<RecordID> addPerson(Person person) = 0;
    virtual Status removePerson(RecordID id) = 0;
    // Replaces the stored content of the person with person.recordID (the edit screen's "Done").
    virtual Status updatePerson(const Person& person);
    // Writes every change atomically: all or nothing.
    virtual Status save() = 0;
    // The person's picture, whole or as a square thumbnail (PNG); empty when there is none.
    virtual Data imageData(RecordID id, bool thumbnail) const = 0;
};

// vCard 2.1, 3.0 and 4.0 in; 3.0 out. Bounded: line length, photo size and card count.
VCardImport createPeopleFromVCard(std::span<const std::uint8_t> data);
std::string vCardRepresentation(std::span<const Person> people);

// The product's address book, created on first use as the vCard folder under Paths::contacts().
// Front ends and tests install another one before first use; a replaced book stays alive until
// exit so that references handed out earlier remain valid.
AddressBook& defaultAddressBook();
void setDefaultAddressBook(std::shared_ptr<AddressBook> book);

} // namespace orbisend
