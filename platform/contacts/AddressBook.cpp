/*
 * Supplies the base class's fallbacks and a process-wide default book that is created lazily, can
 * be replaced, and is guarded by one mutex.
 */
#include "platform/contacts/AddressBook.h"

#include <mutex>
#include <vector>

#include "foundation/Paths.h"
#include "platform/contacts/FolderAddressBook.h"

namespace orbisend {

void AddressBook::forEachPerson(const std::function<void(const Person&)>& visit) const
{
    for (const Person& person : allPeople())
        visit(person);
}

Status AddressBook::updatePerson(const Person& person)
{
    // A book that does not override this refuses every update, naming the record.
    return Error {"this address book cannot change person " + std::to_string(person.recordID)};
}

namespace {

struct DefaultBook {
    std::mutex mutex;
    std::shared_ptr<AddressBook> current;
    // Books that were replaced: references to them may still be held.
    std::vector<std::shared_ptr<AddressBook>> retired;
};

DefaultBook& defaultBook()
{
    static DefaultBook book;
    return book;
}

} // namespace

AddressBook& defaultAddressBook()
{
    DefaultBook& book = defaultBook();
    std::lock_guard lock(book.mutex);
    // Created on first use only if nothing was installed before.
    if (!book.current)
        book.current = std::make_shared<FolderAddressBook>(Paths::contacts());
    return *book.current;
}

void setDefaultAddressBook(std::shared_ptr<AddressBook> replacement)
{
    DefaultBook& book = defaultBook();
    std::lock_guard lock(book.mutex);
    // The old book moves to retired instead of being destroyed, so a reference returned earlier
    // stays valid after the lock is released.
    if (book.current)
        book.retired.push_back(std::move(book.current));
    book.current = std::move(replacement);
}

} // namespace orbisend
