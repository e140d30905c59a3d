#include <cstdio>
#include <memory>

#include "app/console/CliCommand.h"
#include "foundation/Files.h"
#include "platform/contacts/AddressBook.h"

namespace orbisend {

namespace {

std::string displayName(const Person& person)
{
    if (person.kind == Person::Kind::Organization && person.firstName.empty() && person.lastName.empty())
        return person.organization;
    if (person.lastName.empty())
        return person.firstName;
    if (person.firstName.empty())
        return person.lastName;
    return person.firstName + " " + person.lastName;
}

// contacts list | import FILE | export [FILE]: the home's address book.
class ContactsCommand final : public CliCommand {
public:
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (arguments.empty())
            return usageError("contacts needs list, import or export");
        const std::string verb = arguments.front();
        arguments.erase(arguments.begin());
        if (verb == "list")
            return list();
        if (verb == "import") {
            if (arguments.size() != 1)
                return usageError("contacts import needs one file");
            return import(arguments.front());
        }
        if (verb == "export")
            return exportTo(arguments.empty() ? std::string() : arguments.front());
        return usageError("unknown contacts command " + verb);
    }

private:
    static int list()
    {
        for (const Person& person : defaultAddressBook().allPeople())
            std::printf("%d\t%s\t%zu\t%zu\t%s\n", person.recordID, displayName(person).c_str(), person.phones.size(),
                person.emails.size(), person.hasImageData() ? "yes" : "no");
        return exitSuccess;
    }

    static int import(const std::string& file)
    {
        AddressBook& book = defaultAddressBook();
        const Result<Data> data = readFile(file, 256u << 20);
        if (!data) {
            std::fprintf(stderr, "error: %s\n", data.error().c_str());
            return exitFailure;
        }
        const VCardImport imported = createPeopleFromVCard(*data);
        int added = 0;
        std::vector<std::string> skipped = imported.skipped;
        for (const Person& person : imported.people) {
            const Result<RecordID> id = book.addPerson(person);
            if (id)
                ++added;
            else
                skipped.push_back(displayName(person) + ": " + id.error());
        }
        if (added > 0) {
            if (const Status saved = book.save(); !saved) {
                std::fprintf(stderr, "error: %s\n", saved.error().c_str());
                return exitFailure;
            }
        }
        std::printf("imported %d, skipped %zu\n", added, skipped.size());
        for (const std::string& reason : skipped)
            std::printf("skipped: %s\n", reason.c_str());
        return exitSuccess;
    }

    static int exportTo(const std::string& file)
    {
        const std::vector<Person> people = defaultAddressBook().allPeople();
        const std::string text = vCardRepresentation(people);
        if (file.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return exitSuccess;
        }
        if (const Status written = writeFileAtomically(file, text); !written) {
            std::fprintf(stderr, "error: %s\n", written.error().c_str());
            return exitFailure;
        }
        std::printf("exported %zu\n", people.size());
        return exitSuccess;
    }
};

} // namespace

std::unique_ptr<CliCommand> makeContactsCommand(CliContext&) { return std::make_unique<ContactsCommand>(); }

} // namespace orbisend
