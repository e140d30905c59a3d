// Address book loading: parsing vCard data of 10,000 people and opening a vCard folder of
// 10,000 files, each against a baseline that only reads the same bytes, with the heap the
// parsed people take per input byte (to show memory grows with the data, not faster).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "platform/contacts/AddressBook.h"
#include "platform/contacts/FolderAddressBook.h"
#include "platform/contacts/VCard.h"

namespace {

using namespace orbisend;

// The number of people in the standard book; the parse benchmark also runs a tenth and four times
// as many.
constexpr int bookSize = 10000;

std::vector<Person> makePeople(int count)
{
    static const char* firstNames[] = {"Anna", "Jürgen", "Søren", "María José", "Li", "Olumide", "Renée", "Zoë"};
    static const char* lastNames[]
        = {"Smith", "Müller", "Kierkegaard", "Núñez", "Wang", "Adeyemi", "Lefèvre", "Åström"};
    // A fixed seed makes the picture bytes, and so the whole book, the same on every run.
    std::mt19937 random(7);
    std::vector<Person> people;
    people.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        Person person;
        // Fields depend on the index alone: person 10 is "Søren Müller 10" with two phones, a work
        // email, a home address, the note and a picture, but no organization and no "Boat" phone.
        person.firstName = firstNames[index % 8];
        // The index at the end of the last name makes every person's name unique even though the
        // name lists repeat every 8 and 64 people.
        person.lastName = std::string(lastNames[(index / 8) % 8]) + " " + std::to_string(index);
        if (index % 3 == 0)
            person.organization = "Example Company " + std::to_string(index % 97);
        person.phones = {{std::string(PersonLabel::mobile), "+49 170 " + std::to_string(1000000 + index)},
            {std::string(PersonLabel::home), "030 " + std::to_string(200000 + index)}};
        if (index % 4 == 0)
            person.phones.push_back({"Boat", "+1 555 " + std::to_string(index)});
        person.emails = {{std::string(PersonLabel::work), "person" + std::to_string(index) + "@example.com"}};
        if (index % 2 == 0)
            person.addresses = {{std::string(PersonLabel::home), "Hauptstraße " + std::to_string(index % 300), "Berlin",
                "", "10115", "Deutschland"}};
        if (index % 5 == 0)
            person.note = "Met at the conference, talked about vCards and address books for a while.";
        if (index % 10 == 0) {
            // A small contact picture: what phones keep after cropping, a few kilobytes.
            person.imageData.resize(4000);
            for (auto& byte : person.imageData)
                byte = static_cast<std::uint8_t>(random());
            // The first three bytes are set by hand and the rest of the 4,000 stay random.
            person.imageData[0] = 0xFF;
            person.imageData[1] = 0xD8;
            person.imageData[2] = 0xFF;
        }
        people.push_back(std::move(person));
    }
    return people;
}

// The text is built once per count and kept in a static map for the rest of the process; the
// returned reference stays valid because map entries never move.
const std::string& bookText(int count)
{
    static std::map<int, std::string> texts;
    auto& text = texts[count];
    if (text.empty()) {
        const std::vector<Person> people = makePeople(count);
        text = vCardRepresentation(people);
    }
    return text;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // The heap in use is the bytes handed out from malloc's arenas plus those in blocks it mapped
    // on its own.
    return info.uordblks + info.hblkhd;
}

void BM_ReadBytesBaseline(benchmark::State& state)
{
    const std::string& text = bookText(static_cast<int>(state.range(0)));
    // Only counting newlines sets the floor: the cost of touching every byte of the same text with
    // no parsing.
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const char character : text)
            lines += character == '\n';
        benchmark::DoNotOptimize(lines);
    }
    // Bytes processed lets the report show throughput, comparable with the parse benchmark's over
    // the same text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadBytesBaseline)->Arg(bookSize)->Unit(benchmark::kMillisecond);

void BM_ParseVCardData(benchmark::State& state)
{
    const std::string& text = bookText(static_cast<int>(state.range(0)));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    double heapPerInputByte = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        VCardImport imported = createPeopleFromVCard(bytes);
        // The heap is read while imported is still alive, so the difference is what the parsed
        // people hold; only the last iteration's value is reported.
        heapPerInputByte = double(heapInUse() - before) / double(text.size());
        // Any count of people other than the requested number marks the run as failed, so a parse
        // that loses people cannot pass as fast.
        if (imported.people.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("people lost");
        benchmark::DoNotOptimize(imported);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["people"] = static_cast<double>(state.range(0));
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["heap_per_input_byte"] = heapPerInputByte;
}
// Three sizes, 1,000, 10,000 and 40,000 people, show whether time and heap per byte stay flat as
// the book grows.
BENCHMARK(BM_ParseVCardData)->Arg(1000)->Arg(bookSize)->Arg(4 * bookSize)->Unit(benchmark::kMillisecond);

// A vCard folder of count people, written once per run.
std::filesystem::path folderOf(int count)
{
    static std::map<int, std::filesystem::path> folders;
    auto& folder = folders[count];
    if (folder.empty()) {
        // The process id and the count in the name keep concurrent runs apart and let main find
        // exactly this run's folders.
        folder = std::filesystem::temp_directory_path()
            / ("orbisend-bench-contacts-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        std::filesystem::create_directories(folder);
        const std::vector<Person> people = makePeople(count);
        for (std::size_t index = 0; index < people.size(); ++index) {
            const std::string uid = "bench-" + std::to_string(index);
            // One file per person, named after the uid that is also written into its card.
            std::ofstream(folder / (uid + ".vcf"), std::ios::binary) << writeVCard(people[index], uid);
        }
    }
    return folder;
}

void BM_ReadFolderBaseline(benchmark::State& state)
{
    const std::filesystem::path folder = folderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t total = 0;
        // Files that readFile cannot read are skipped, not counted.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (auto bytes = readFile(entry.path()))
                total += bytes->size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadFolderBaseline)->Arg(bookSize)->Unit(benchmark::kMillisecond);

void BM_OpenFolderAddressBook(benchmark::State& state)
{
    const std::filesystem::path folder = folderOf(static_cast<int>(state.range(0)));
    {
        FolderAddressBook first(folder);
    } // writes the index once; later opens only read
    for (auto _ : state) {
        FolderAddressBook book(folder);
        // Fewer or more people than were written fails the run, as in the parse benchmark.
        if (book.personCount() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("people lost");
        benchmark::DoNotOptimize(book);
    }
    state.counters["people"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OpenFolderAddressBook)->Arg(1000)->Arg(bookSize)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Log echo to standard error is turned off so the library's logging does not mix into the
    // benchmark table.
    Log::setEchoToStandardError(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Only folders whose names begin with this process's prefix are removed, and a listing error
    // is ignored rather than thrown.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored))
        if (entry.path().filename().string().starts_with("orbisend-bench-contacts-" + std::to_string(::getpid()) + "-"))
            std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
