#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/AddressBook.h"

namespace orbisend {

// The address book held in memory, for tests and fuzz targets. Keeps what the last
// successful save() stored apart from the working state, and can be told to fail adds or saves.
class InMemoryAddressBook : public AddressBook {
public:
    InMemoryAddressBook() = default;
    // Starts with these people already saved; their record identifiers are assigned from 1.
    explicit InMemoryAddressBook(std::vector<Person> people);

    std::vector<Person> allPeople() const override;
    void forEachPerson(const std::function<void(const Person&)>& visit) const override;
    std::size_t personCount() const override;
    Result<Person> personWithRecordID(RecordID id) const override;
    Result<RecordID> addPerson(Person person) override;
    Status removePerson(RecordID id) override;
    Status updatePerson(const Person& person) override;
    Status save() override;
    Data imageData(RecordID id, bool thumbnail) const override;

    // Fault injection: every add or save fails with this reason until it is cleared (nullopt).
    void setAddFailure(std::optional<std::string> reason);
    void setSaveFailure(std::optional<std::string> reason);

    // What the last successful save() stored, and how many saves succeeded.
    std::vector<Person> savedPeople() const;
    int saveCount() const;
    bool hasUnsavedChanges() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Person> m_people;
    std::vector<Person> m_saved;
    RecordID m_nextRecordID = 1;
    bool m_changed = false;
    int m_saveCount = 0;
    std::optional<std::string> m_addFailure;
    std::optional<std::string> m_saveFailure;
};

} // namespace orbisend
