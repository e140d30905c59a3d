/*
 * Implements the contacts subcommand. run() takes the first argument as the verb, checks the
 * arguments that remain and dispatches to a static helper that works on the default address book.
 * list prints one tab-separated line per person and listJson the same fields as a JSON array.
 * import adds people from a vCard file and reports counts, skips and warnings, and export writes
 * the whole book as vCard text to a file or to standard output. Usage mistakes return the usage
 * exit code, and failed reads or writes return exitFailure.
 */
#include <cstdio>
#include <memory>

#include "app/CommandLineArguments.h"
#include "app/console/CliCommand.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Localization.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/VCardFileImport.h"

namespace orbisend {

namespace {

// contacts list | import FILE | export [FILE]: the home's address book.
class ContactsCommand final : public CliCommand {
public:
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (arguments.empty())
            return usageError(localized("contacts needs list, import or export"));
        // The verb is copied by value because the erase below destroys the element it comes from.
        const std::string verb = arguments.front();
        arguments.erase(arguments.begin());
        if (verb == "list") {
            // After --json is taken, any argument left over is a usage error.
            const bool json = takeFlag(arguments, "--json");
            if (!arguments.empty())
                return usageError(localizedFormat("unknown argument %@", {arguments.front()}));
            return json ? listJson() : list();
        }
        if (verb == "import") {
            if (arguments.size() != 1)
                return usageError(localized("contacts import needs one file"));
            return import(arguments.front());
        }
        // Without a file the vCard text goes to standard output.
        if (verb == "export")
            return exportTo(arguments.empty() ? std::string() : arguments.front());
        return usageError(localizedFormat("unknown contacts command %@", {verb}));
    }

private:
    static int list()
    {
        // Columns: record id, display name, number of phones, number of emails, and yes or no for
        // an image.
        for (const Person& person : defaultAddressBook().allPeople())
            std::printf("%d\t%s\t%zu\t%zu\t%s\n", person.recordID, personDisplayName(person).c_str(),
                person.phones.size(), person.emails.size(), person.hasImageData() ? "yes" : "no");
        return exitSuccess;
    }

    // The same list for programs: English keys whatever the language.
    static int listJson()
    {
        Value::Array people;
        for (const Person& person : defaultAddressBook().allPeople())
            people.emplace_back(Value::Dictionary {{"id", Value(person.recordID)},
                {"name", Value(personDisplayName(person))}, {"phones", Value(person.phones.size())},
                {"emails", Value(person.emails.size())}, {"image", Value(person.hasImageData())}});
        std::printf("%s\n", Json::serialize(Value(std::move(people))).c_str());
        return exitSuccess;
    }

    static int import(const std::string& file)
    {
        const Result<VCardFileImport> imported = addPeopleFromVCardFile(defaultAddressBook(), file);
        if (!imported) {
            std::fprintf(stderr, "error: %s\n", imported.error().c_str());
            return exitFailure;
        }
        // The summary counts added and updated people; each skipped entry and warning then gets
        // its own line.
        const std::vector<std::string>& skipped = imported->skipped;
        std::printf("%s\n",
            localizedFormat(
                "imported %d, updated %d, skipped %zu", {imported->added, imported->updated, skipped.size()})
                .c_str());
        for (const std::string& reason : skipped)
            std::printf("%s\n", localizedFormat("skipped: %@", {reason}).c_str());
        for (const std::string& warning : imported->warnings)
            std::printf("%s\n", localizedFormat("warning: %@", {warning}).c_str());
        return exitSuccess;
    }

    static int exportTo(const std::string& file)
    {
        const std::vector<Person> people = defaultAddressBook().allPeople();
        const std::string text = vCardRepresentation(people);
        // The text is written raw, with no newline added, so the output is exactly the vCard text.
        if (file.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return exitSuccess;
        }
        // On a failed write only the error is printed, to standard error, and the count line is
        // not.
        if (const Status written = writeFileAtomically(file, text); !written) {
            std::fprintf(stderr, "error: %s\n", written.error().c_str());
            return exitFailure;
        }
        // The plural form is chosen by the number of people written, for example "exported 1"
        // against "exported 3".
        std::printf(
            "%s\n", localizedPlural("exported %zu", static_cast<std::int64_t>(people.size()), {people.size()}).c_str());
        return exitSuccess;
    }
};

} // namespace

std::unique_ptr<CliCommand> makeContactsCommand(CliContext&) { return std::make_unique<ContactsCommand>(); }

} // namespace orbisend
