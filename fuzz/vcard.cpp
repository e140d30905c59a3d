/*
 * Round-trips arbitrary bytes through the vCard reader and writer. Whatever the first read yields
 * is written out and read again, and the second read must give the same number of people, each
 * with the same content and in the same order. Log echo to standard error is switched off once per
 * process.
 */
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "foundation/Log.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/VCard.h"

// Reads arbitrary bytes as vCard data, then checks that what was read survives writing and
// reading again unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        orbisend::Log::setEchoToStandardError(false);
        return true;
    }();
    (void)quiet;
    const std::span<const std::uint8_t> bytes(data, size);
    const orbisend::VCardImport first = orbisend::createPeopleFromVCard(bytes);
    const std::string written = orbisend::vCardRepresentation(first.people);
    const orbisend::VCardImport second = orbisend::createPeopleFromVCard(
        std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
    if (second.people.size() != first.people.size())
        std::abort();
    for (std::size_t index = 0; index < first.people.size(); ++index)
        if (!second.people[index].sameContentAs(first.people[index]))
            std::abort();
    return 0;
}
