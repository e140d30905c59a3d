// The contacts selector over a vCard folder of 10,000 realistic people (names in several scripts,
// one to five phone numbers, some e-mail and postal addresses, a picture on one card in eight) in
// a real window on Qt's loop, offscreen unless a display is chosen. It prints, side by side with
// the baseline (reading and parsing the same files with the plain vCard reader, nothing else):
// how long the address book takes to open, how long until the selector's first screen of rows
// shows, the slowest search keystroke (filter and redraw), and the process's peak memory.
// The folder is made under the temporary folder and removed after.
//   bench_contacts_selector [PEOPLE]
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/ScreenBenchmark.h"
#include "contacts/screens/SMContactsSelector.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/contacts/FolderAddressBook.h"
#include "platform/contacts/VCard.h"
#include "platform/media/Image.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "uikit/Animator.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace {

using namespace orbisend;
using namespace orbisend::bench;

// Limits for the first screen (0.5 s), the slowest keystroke (50 ms) and peak memory (150 MiB).
// Missing any of them makes the exit code 3.
constexpr double firstScreenTarget = 0.5;
constexpr double keystrokeTarget = 0.050;
constexpr double memoryTargetMiB = 150;

// Nanoseconds to seconds.
double seconds(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// count people as phones and mail programs keep them, one file each.
void makeFolder(const std::filesystem::path& folder, int count)
{
    static const char* firstNames[] = {"Anna", "Jürgen", "Søren", "María José", "Li", "Olumide", "Renée", "Zoë", "Иван",
        "Ελένη", "健", "Ahmed", "Chloé", "Noah", "Émile", "Olga"};
    static const char* lastNames[] = {"Smith", "Müller", "Kierkegaard", "Núñez", "Wang", "Adeyemi", "Lefèvre", "Åström",
        "Петров", "Παπαδοπούλου", "山田", "Haddad", "Dubois", "van der Berg", "O'Brien", "Kowalski"};
    // A fixed seed of 11, so every run makes the same people, numbers and picture.
    std::mt19937 random(11);
    // One 200 × 200 RGBA picture with values from 96 to 159, encoded once at quality 80 and shared
    // by every eighth card.
    Image face {200, 200, std::vector<std::uint8_t>(200 * 200 * 4)};
    for (std::uint8_t& value : face.rgba)
        value = static_cast<std::uint8_t>(random() % 64 + 96);
    const Data picture = encodeJPEG(face, 80);
    std::filesystem::create_directories(folder);
    for (int index = 0; index < count; ++index) {
        Person person;
        person.firstName = firstNames[random() % 16];
        // Every third last name gets its index appended, for example "Smith 3", so not all names
        // repeat.
        person.lastName = std::string(lastNames[random() % 16]) + (index % 3 == 0 ? " " + std::to_string(index) : "");
        // One to five phones. The first is mobile, the rest home, with numbers from 1000000 to
        // 9999999.
        const int phones = 1 + static_cast<int>(random() % 5);
        for (int phone = 0; phone < phones; ++phone)
            person.phones.push_back({std::string(phone == 0 ? PersonLabel::mobile : PersonLabel::home),
                "+49 (170) " + std::to_string(1000000 + random() % 9000000)});
        // E-mail on every second card, an address on every fourth and the picture on every eighth,
        // so index 0 has all three.
        if (index % 2 == 0)
            person.emails.push_back(
                {std::string(PersonLabel::work), "person" + std::to_string(index) + "@example.org"});
        if (index % 4 == 0)
            person.addresses.push_back({std::string(PersonLabel::home), "Hauptstraße " + std::to_string(index % 300),
                "Berlin", "", "10115", ""});
        if (index % 8 == 0)
            person.imageData = picture;
        const std::string uid = "bench-" + std::to_string(index);
        std::ofstream(folder / (uid + ".vcf"), std::ios::binary) << writeVCard(person, uid);
    }
}

// The baseline: every file read and parsed by the plain vCard reader.
double plainParse(const std::filesystem::path& folder, std::size_t& people)
{
    QElapsedTimer clock;
    clock.start();
    // Counts parsed cards, not files, so a file holding several cards counts each one.
    people = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (const Result<Data> bytes = readFile(entry.path()))
            people += readVCards(*bytes).cards.size();
    return seconds(clock);
}

// Rows count as shown only when contacts are loaded, loading has stopped and the table has at
// least one visible cell.
bool firstRowsShow(SMContactsSelector& selector)
{
    return selector.loadedContacts() && !selector.isLoading() && selector.tableView() != nullptr
        && !selector.tableView()->visibleCells().empty();
}

int measure(const std::filesystem::path& folder, int count)
{
    std::size_t parsed = 0;
    const double baseline = plainParse(folder, parsed);

    ui::Window window(ui::Idiom::Phone);
    window.makeKeyAndVisible();
    QElapsedTimer clock;
    clock.start();
    FolderAddressBook book(folder);
    // Only the address book's constructor is timed here; the window was made visible before the
    // clock started.
    const double opened = seconds(clock);

    NotificationCenter center;
    FakeURLOpener urls;
    ContactsServices services;
    services.addressBook = &book;
    services.center = &center;
    services.urls = &urls;
    services.playSound = [](Sound) {};
    auto root = std::make_shared<ui::ViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(root);
    window.setRootViewController(navigation);
    // The predicate is already true. The call sits before the clock restarts, so none of this
    // setup enters the first-screen time.
    runUntil([] { return true; });

    clock.start();
    auto selector = std::make_shared<SMContactsSelector>(services);
    navigation->pushViewController(selector, false);
    // A selector that never fills exits with 1, distinct from the 3 of a missed target.
    if (!runUntil([&] { return firstRowsShow(*selector); })) {
        std::fprintf(stderr, "bench_contacts_selector: the selector did not fill\n");
        return 1;
    }
    // One more pass of events, so drawing the rows counts in the time.
    QApplication::processEvents();
    const double firstScreen = seconds(clock);

    // A person typing a name, letter by letter, then taking it back.
    const std::vector<std::string> typed = {"a", "an", "ann", "anna", "annas", "anna", "ann", "an", "a", "м", "мü",
        "ol", "olu", "j", "jü", "jür", "zo", "zoë", "e", "em", ""};
    double slowest = 0;
    double total = 0;
    for (const std::string& text : typed) {
        // Each keystroke is timed from setting the text through one pass of events, covering both
        // the filter and the redraw.
        clock.start();
        selector->searchBar()->setText(text);
        QApplication::processEvents();
        const double step = seconds(clock);
        slowest = std::max(slowest, step);
        total += step;
    }
    // Read before teardown, so the peak covers the search.
    const double memory = peakMemoryMiB();
    // Animations are let finish both before and after the root goes. The selector stays alive
    // through its shared pointer, so its list can still be counted.
    runUntil([] { return ui::Animator::runningCount() == 0; });
    window.setRootViewController(nullptr);
    runUntil([] { return ui::Animator::runningCount() == 0; });

    const std::size_t listed = selector->list().rowCount();
    std::printf(
        "contacts selector over %d people (%zu listed, %zu cards parsed by the baseline)\n", count, listed, parsed);
    std::printf("  baseline: plain vCard parse of the folder  %7.3f s\n", baseline);
    // The ratios are measured against the plain parse. The 1e-6 floor avoids dividing by zero when
    // the baseline rounds to nothing.
    std::printf("  address book opened                        %7.3f s   ratio %.2f\n", opened,
        opened / std::max(1e-6, baseline));
    std::printf("  selector's first screen of rows            %7.3f s   ratio %.2f  (target < %.1f s)  %s\n",
        firstScreen, firstScreen / std::max(1e-6, baseline), firstScreenTarget,
        firstScreen < firstScreenTarget ? "met" : "MISSED");
    std::printf("  slowest search keystroke                   %7.1f ms  (mean %.1f ms; target < %.0f ms)  %s\n",
        slowest * 1000, total / static_cast<double>(typed.size()) * 1000, keystrokeTarget * 1000,
        slowest < keystrokeTarget ? "met" : "MISSED");
    std::printf("  peak memory of the process                 %7.0f MiB (target < %.0f MiB)  %s\n", memory,
        memoryTargetMiB, memory < memoryTargetMiB ? "met" : "MISSED");
    // 0 only when all three targets are met.
    return firstScreen < firstScreenTarget && slowest < keystrokeTarget && memory < memoryTargetMiB ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric or negative argument gives 1 person; without an argument there are 10,000.
    const int people = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    // Offscreen unless a platform is already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::random_device random;
    // A random suffix keeps runs that start together from sharing a folder.
    const auto work = std::filesystem::temp_directory_path() / ("orbisend-bench-selector-" + std::to_string(random()));
    std::printf("making %d people in %s\n", people, (work / "Contacts").c_str());
    int code = inChild([&] {
        makeFolder(work / "Contacts", people);
        return 0;
    });
    // Measuring happens only when making the folder returned 0; otherwise that code is returned.
    if (code == 0) {
        code = inChild([&] {
            QApplication application(argc, argv);
            QtRunLoop loop;
            ScopedMainRunLoop installed(loop);
            // The home lies inside the work folder and the defaults are reset, so no earlier
            // settings affect the run.
            Paths::setHome(work / "home");
            UserDefaults::resetStandardUserDefaults();
            return measure(work / "Contacts", people);
        });
    }
    // The folder is removed whatever the result, and removal errors are ignored.
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return code;
}
