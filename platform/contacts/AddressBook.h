#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

using RecordID = std::int32_t;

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
    Data imageData;

    bool hasImageData() const { return !imageData.empty(); }
    // Equal apart from the record identifier.
    bool sameContentAs(const Person& other) const;
};

// The result of reading vCard data: the valid people and a reason for each card left out.
struct VCardImport {
    std::vector<Person> people;
    std::vector<std::string> skipped;
};

// The address book: people kept in creation order. Changes are in memory until save().
class AddressBook {
public:
    virtual ~AddressBook() = default;

    virtual std::vector<Person> allPeople() const = 0;
    virtual std::size_t personCount() const = 0;
    virtual Result<Person> personWithRecordID(RecordID id) const = 0;
    // Gives the person a new record identifier; fails for a person with no name and no organization.
    virtual Result<RecordID> addPerson(Person person) = 0;
    virtual Status removePerson(RecordID id) = 0;
    // Writes every change atomically: all or nothing.
    virtual Status save() = 0;
    // The person's picture, whole or as a square thumbnail (PNG); empty when there is none.
    virtual Data imageData(RecordID id, bool thumbnail) const = 0;
};

// vCard 2.1, 3.0 and 4.0 in; 3.0 out. Bounded: line length, photo size and card count.
VCardImport createPeopleFromVCard(std::span<const std::uint8_t> data);
std::string vCardRepresentation(std::span<const Person> people);

} // namespace orbisend
