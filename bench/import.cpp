// 1,000 photos dropped into the documents folder at once: how long after the last write the
// import watcher has counted them all, and how fast it saves them into the photo library,
// against `orbisend-cli library add` of the same files into a fresh home in the same run.
// Usage: bench_import [--photos N] [--folder DIR]
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "import/KPImagesWatcher.h"
#include "platform/device/URLOpener.h"
#include "platform/media/Image.h"
#include "platform/net/URLLoader.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "platform/qt/QtRunLoop.h"

namespace {

using namespace orbisend;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Answers every question with its button at once and notes when the save run ends.
struct AnsweringPresenter final : ImportPresenter {
    // Runs the alert's action at once, so any question the watcher asks is answered with that
    // action without waiting. An alert without an action is dropped.
    void queueAlert(ImportAlert alert) override
    {
        if (alert.action)
            alert.action();
    }
    void showProgress(const std::string&) override { }
    // A text like "Saved 1000 photos" matches, while one containing " of ", like "Saved 3 of
    // 1000", does not. A later match overwrites the time.
    void setProgressText(const std::string& text) override
    {
        if (text.starts_with("Saved ") && text.find(" of ") == std::string::npos)
            savedAt = Clock::now();
    }
    void hideProgress(double, std::function<void()>) override { }
    void showActivity(const std::string&) override { }
    void hideActivity() override { }
    // Stays empty until the first matching text; main waits for has_value.
    std::optional<Clock::time_point> savedAt;
};

// Camera-like JPEGs of about 60 KiB, each different.
std::vector<fs::path> makePhotos(const fs::path& folder, int count)
{
    fs::create_directories(folder);
    std::vector<fs::path> photos;
    // The fixed seed 7 makes every run write the same pixels, so timings compare like for like.
    std::minstd_rand noise(7);
    for (int index = 0; index < count; ++index) {
        Image image;
        image.width = 320;
        image.height = 240;
        image.rgba.resize(320 * 240 * 4);
        for (std::size_t at = 0; at < image.rgba.size(); ++at)
            image.rgba[at] = static_cast<std::uint8_t>((at % 4 == 3) ? 255 : (at / 1280 + noise() % 64));
        const Data bytes = encodeJPEG(image, 90);
        // Names run from IMG_1000 upward, so 1000 photos give IMG_1000 to IMG_1999.
        photos.push_back(folder / ("IMG_" + std::to_string(1000 + index) + ".JPG"));
        // The temporary stream is flushed and closed at the end of this statement, before the next
        // photo; write errors are not checked.
        std::ofstream(photos.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return photos;
}

// Times one CLI process adding every photo into the given home, from just before fork until the
// child is reaped.
double cliLibraryAdd(const fs::path& home, const std::vector<fs::path>& photos)
{
    // ORBISEND_CLI is the path execv runs, and execv does not search PATH.
    std::vector<std::string> arguments {ORBISEND_CLI, "--home", home.string(), "library", "add"};
    for (const fs::path& photo : photos)
        arguments.push_back(photo.string());
    std::vector<char*> argv;
    // argv points into the strings held by arguments, which stay alive through the fork and exec.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only stdout is silenced, so the child's stderr still reaches the terminal. _exit(127)
        // skips atexit handlers and the stdio buffers the child inherited.
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = secondsSince(start);
    // A failure is only reported. The elapsed time is returned either way and still enters the
    // speed comparison.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "orbisend-cli library add failed (status %d)\n", status);
    return seconds;
}

// Checks the condition before each 5 ms event slice, so a condition already true returns without
// processing events. Returns false once the limit in seconds has passed.
template <typename Condition> bool runUntil(Condition condition, double seconds = 120)
{
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (secondsSince(start) > seconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless one is already set, so a QGuiApplication can start
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    int count = 1000;
    fs::path base = fs::temp_directory_path();
    // Options are read in pairs: an unknown option skips its value, and a last option without a
    // value is ignored. atoi gives 0 for non-numbers.
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string option = argv[index];
        if (option == "--photos")
            count = std::atoi(argv[index + 1]);
        else if (option == "--folder")
            base = argv[index + 1];
    }
    // The pid suffix keeps the work folders of concurrent runs apart.
    const fs::path work = base / ("orbisend-bench-import-" + std::to_string(::getpid()));
    const std::vector<fs::path> photos = makePhotos(work / "source", count);

    // The CLI run finishes before the loop and watcher exist, so its timing does not overlap
    // theirs.
    const double cliSeconds = cliLibraryAdd(work / "cli-home", photos);

    QtRunLoop loop;
    ScopedMainRunLoop installed(loop);
    // Home is set before the library, watcher and documents paths below are taken.
    Paths::setHome(work / "home");
    FolderPhotoLibrary::Options options;
    options.root = Paths::pictures();
    FolderPhotoLibrary library(loop, options);
    AnsweringPresenter presenter;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    KPImagesWatcher watcher({loop, center, UserDefaults::standardUserDefaults(), library, FileSystem::posix(),
        presenter, URLLoader::sharedLoader(), URLOpener::sharedOpener(), Paths::documents(), Paths::library(), ""});
    std::size_t counted = 0;
    Clock::time_point countedAt;
    // Each import notification overwrites both values, so countedAt holds the time of the most
    // recent notification.
    ScopedObserver imports(center, std::string(KPImagesWatcherDidImportNotofication), [&](const Notification&) {
        counted = watcher.preparedFiles().Photos.size();
        countedAt = Clock::now();
    });
    watcher.startWatching();
    // Runs the loop for 0.2 s with a condition that never holds, so the watcher is running before
    // files arrive; the false result is ignored.
    runUntil([] { return false; }, 0.2);

    // Dropped at once: copied one after another as a file manager would, the loop running.
    for (const fs::path& photo : photos)
        fs::copy_file(photo, Paths::documents() / photo.filename());
    // The count time is measured from after the last copy, so watcher work done during the copies
    // is not included.
    const Clock::time_point lastWrite = Clock::now();
    // Gives up after the default 120 s.
    if (!runUntil([&] { return counted == photos.size(); })) {
        std::fprintf(stderr, "only %zu of %zu photos were counted\n", counted, photos.size());
        return 1;
    }
    // For example, a last copy at t = 5.000 s and the full count at t = 6.250 s give 1.250 s,
    // within the 2 s limit.
    const double countSeconds = std::chrono::duration<double>(countedAt - lastWrite).count();

    const Clock::time_point saveStart = Clock::now();
    watcher.saveImportedFiles();
    if (!runUntil([&] { return presenter.savedAt.has_value(); })) {
        std::fprintf(stderr, "the save run did not end\n");
        return 1;
    }
    const double saveSeconds = std::chrono::duration<double>(*presenter.savedAt - saveStart).count();
    // Waits for background work before reading the first group's asset count. An empty group list
    // counts as 0.
    library.waitForBackgroundWork();
    const std::size_t inLibrary = library.groups().empty() ? 0 : library.groups().front()->numberOfAssets();

    std::printf("photos                              %d\n", count);
    std::printf("counted after the last write        %.3f s (limit 2 s)\n", countSeconds);
    std::printf("watcher save                        %.3f s  (%.0f photos/s, %zu in saved photos)\n", saveSeconds,
        count / saveSeconds, inLibrary);
    std::printf("orbisend-cli library add (process)  %.3f s  (%.0f photos/s)\n", cliSeconds, count / cliSeconds);
    // A ratio above 1 means the watcher saved faster than the CLI. For example, CLI 10 s against
    // watcher 15 s gives 0.67, which meets the 0.5 bar.
    std::printf("save speed against library add     %.2f (at least 0.5)\n", cliSeconds / saveSeconds);
    std::fflush(stdout);
    // The library makes thumbnails of what it took in; let it finish before its folder goes.
    library.waitForBackgroundWork();
    std::error_code ignored;
    fs::remove_all(work, ignored);
    // Exit 0 needs both conditions: counting within 2 s and a speed ratio of at least 0.5.
    return countSeconds <= 2.0 && cliSeconds / saveSeconds >= 0.5 ? 0 : 1;
}
