#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FileSystem.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

// The address book as a vdir folder: one vCard 3.0 file "<uid>.vcf" with a UID property per
// person, the layout other Linux contact tools read and write. A hidden index file keeps record
// identifiers and creation order across restarts; files added by other tools join at the end.
// save() replaces every changed file or none of them. Files it cannot read are left untouched.
class FolderAddressBook : public AddressBook {
public:
    static constexpr std::string_view indexFileName = ".orbisend-index.json";

    // Reads the folder (created when missing) at once. Every write goes through files.
    explicit FolderAddressBook(std::filesystem::path folder, FileSystem& files = FileSystem::posix());

    std::vector<Person> allPeople() const override;
    void forEachPerson(const std::function<void(const Person&)>& visit) const override;
    std::size_t personCount() const override;
    Result<Person> personWithRecordID(RecordID id) const override;
    Result<RecordID> addPerson(Person person) override;
    Status removePerson(RecordID id) override;
    Status updatePerson(const Person& person) override;
    Status save() override;
    Data imageData(RecordID id, bool thumbnail) const override;

    const std::filesystem::path& folder() const { return m_folder; }
    // The file that holds the person, also before it is saved for the first time.
    std::filesystem::path fileOf(RecordID id) const;

private:
    struct Entry {
        Person person;
        std::string uid;
        std::string fileName;
        bool onDisk = false;
    };

    void load();
    RecordID freshRecordID(std::string_view uid);
    std::string indexText() const;
    const Entry* find(RecordID id) const;

    std::filesystem::path m_folder;
    FileSystem& m_files;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::set<RecordID> m_usedRecordIDs;
    std::set<RecordID> m_changed;
    std::vector<std::string> m_removedFiles;
    bool m_indexChanged = false;
};

} // namespace orbisend
