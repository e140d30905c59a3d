// The asset grid over a group of 10,000 photos whose thumbnails are cached, in a real window on
// Qt's loop (offscreen unless a display is chosen): how long until the first screen of tiles
// shows its pictures, the longest the loop is held while the whole grid is scrolled, and the
// process's peak memory. The baseline is the same scroll over a table of as many plain rows,
// measured in the same run. Files are made under the temporary folder and removed after.
// With --tree, a library of PHOTOS photos in nested folders (year/month) whose thumbnails the
// file manager has made in the desktop's shared cache: how long from opening the library until
// the first screen of tiles shows, on the first run and on the next, and the inotify watches
// held, against the time of one listing of the tree (find).
// With ORBISEND_BENCH_TREE=DIR the tree is made in DIR once and kept, and each run starts
// from it with the app's own Library removed, so that a change is measured in minutes.
//   bench_grid [PHOTOS]
//   bench_grid --tree [PHOTOS]   (50,000 by default)
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench/ScreenBenchmark.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "picker/screens/ELCAssetCell.h"
#include "picker/screens/ELCAssetTablePicker.h"
#include "picker/screens/ELCAssetView.h"
#include "picker/screens/ELCImagePickerController.h"
#include "platform/photos/DesktopThumbnailCache.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/device/FakeMailComposer.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "uikit/Animator.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"

namespace {

using namespace orbisend;
using namespace orbisend::bench;

// Where a scroll step moves the grid: a quick flick on a wheel (three notches).
constexpr double stepPoints = 144;
constexpr double firstScreenTarget = 0.3;
constexpr double stallTarget = 0.016;
constexpr double memoryTargetMiB = 200;

// A group of count photos whose thumbnails were made before, as after the first launch.
void preparedGroup(const std::filesystem::path& work, int count)
{
    const auto root = work / "home";
    Image picture {320, 240, std::vector<std::uint8_t>(320 * 240 * 4)};
    std::minstd_rand noise(7);
    for (std::uint8_t& value : picture.rgba)
        value = std::uint8_t(noise() % 256);
    const Data photo = encodeJPEG(picture, 85);
    for (int index = 0; index < count; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", index);
        std::filesystem::create_directories(root / "Pictures");
        std::ofstream(root / "Pictures" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
    }
    ManualRunLoop loop;
    NotificationCenter center;
    FolderPhotoLibrary::Options options;
    options.root = root / "Pictures";
    options.thumbnailFolder = root / "Library" / "Thumbnails";
    options.watchForChanges = false;
    FolderPhotoLibrary library(loop, options, center);
    (void)library.groups();
    library.waitForBackgroundWork();
}

constexpr double treeFirstScreenTarget = 1.0;
constexpr int treeRootPhotos = 2000;

std::filesystem::path treeFolderFor(const std::filesystem::path& pictures, int index)
{
    if (index < treeRootPhotos)
        return pictures;
    const int leaf = index % 120;
    return pictures / std::to_string(2014 + leaf / 12) / (leaf % 12 < 9 ? "0" : "") += std::to_string(leaf % 12 + 1);
}

// A library as a user's Pictures often is: a couple of thousand loose photos, the rest in
// year and month folders, every one already seen by the file manager (a large thumbnail in the
// shared cache), none by us.
void preparedTree(const std::filesystem::path& home, int count)
{
    const auto pictures = home / "Pictures";
    const DesktopThumbnailCache shared(home / ".cache" / "thumbnails");
    Image picture {160, 120, std::vector<std::uint8_t>(160 * 120 * 4)};
    std::minstd_rand noise(11);
    for (int index = 0; index < count; ++index) {
        // Each photo its own bytes, so that none shares a thumbnail by accident.
        for (int pixel = 0; pixel < 64; ++pixel)
            picture.rgba[std::size_t(noise() % picture.rgba.size())] = std::uint8_t(noise());
        const Data photo = encodeJPEG(picture, 70);
        const auto folder = treeFolderFor(pictures, index);
        std::filesystem::create_directories(folder);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", index);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
        if (!shared.store(folder / name, scaleImage(picture, 256, 192)))
            std::fprintf(stderr, "bench_grid: cannot store a shared thumbnail\n");
    }
}

// User and system time of the whole process so far.
double processorSeconds()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t inotifyWatches()
{
    std::size_t watches = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);)
            watches += line.rfind("inotify wd:", 0) == 0;
    }
    return watches;
}

std::size_t countFiles(const std::filesystem::path& folder, std::string_view ending)
{
    std::size_t count = 0;
    std::error_code ignored;
    for (std::filesystem::recursive_directory_iterator walk(folder, ignored), end; walk != end; walk.increment(ignored))
        count += walk->path().native().ends_with(ending);
    return count;
}

std::size_t countFolders(const std::filesystem::path& root)
{
    std::size_t count = 1;
    std::error_code ignored;
    for (std::filesystem::recursive_directory_iterator walk(root, ignored), end; walk != end; walk.increment(ignored))
        count += walk->is_directory(ignored);
    return count;
}

std::string readText(const char* file)
{
    std::string text;
    std::getline(std::ifstream(file), text);
    return text;
}

// One listing of the whole tree with a stat of each file: the least any enumeration costs.
double listingSeconds(const std::filesystem::path& pictures)
{
    QElapsedTimer clock;
    clock.start();
    std::size_t files = 0;
    std::error_code ignored;
    for (std::filesystem::recursive_directory_iterator walk(pictures, ignored), end; walk != end;
         walk.increment(ignored)) {
        struct stat status { };
        files += ::stat(walk->path().c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    return files > 0 ? seconds : 0.0;
}

bool everyShownTileHasItsPicture(ELCAssetTablePicker& grid)
{
    if (grid.tableView() == nullptr || grid.tableView()->visibleCells().empty())
        return false;
    for (ui::TableViewCell* cell : grid.tableView()->visibleCells()) {
        for (ELCAssetView* tile : static_cast<ELCAssetCell*>(cell)->tileViews())
            if (tile->tile() != nullptr && tile->thumbnailView()->image().isNull())
                return false;
    }
    return true;
}

// The source list over a library in a window, as the app shows it.
struct SourceList {
    FakeMailComposer mail;
    FakeURLOpener urls;
    PickerServices services;
    std::shared_ptr<ELCAlbumPickerController> list;
    std::shared_ptr<ELCImagePickerController> picker;

    SourceList(ui::Window& window, PhotoLibrary& library)
    {
        services.library = &library;
        services.playSound = [](Sound) {};
        services.mail = &mail;
        services.urls = &urls;
        services.numberOfContacts = [] { return std::size_t(0); };
        list = std::make_shared<ELCAlbumPickerController>(services);
        picker = std::make_shared<ELCImagePickerController>(list);
        list->setParent(picker.get());
        window.setRootViewController(picker);
    }

    bool waitUntilListed()
    {
        if (runUntil([&] { return list->readyForReload(); }))
            return true;
        std::fprintf(stderr, "bench_grid: the source list did not load\n");
        return false;
    }

    // Opens the saved photos; the grid once every tile on screen shows its picture, else null.
    ELCAssetTablePicker* openSavedPhotos()
    {
        list->didSelectRowAtIndexPath(*list->tableView(), {0, 1});
        ELCAssetTablePicker* grid = nullptr;
        const bool shown = runUntil([&] {
            grid = dynamic_cast<ELCAssetTablePicker*>(picker->topViewController());
            return grid != nullptr && everyShownTileHasItsPicture(*grid);
        });
        return shown ? grid : nullptr;
    }
};

int measure(ui::Idiom idiom, const std::filesystem::path& home, int photos)
{
    const char* name = idiom == ui::Idiom::Tablet ? "tablet" : "phone";
    ui::Window window(idiom);
    window.makeKeyAndVisible();

    // Baseline: the toolkit's own table, the same number of rows.
    const int perRow = idiom == ui::Idiom::Tablet ? 9 : 4;
    const int rows = (photos + perRow - 1) / perRow;
    PlainRows plain(rows);
    auto* table = new ui::TableView(window.applicationFrame());
    table->setRowHeight(ELCAssetTablePicker::rowHeight);
    table->setDataSource(&plain);
    window.addSubview(table);
    table->reloadData();
    const Scrolled baseline = scrollWhole(*table, stepPoints);
    table->removeFromSuperview();
    runUntil([] { return true; });

    FolderPhotoLibrary::Options options;
    options.root = home / "Pictures";
    options.thumbnailFolder = home / "Library" / "Thumbnails";
    options.watchForChanges = false;
    options.prepareThumbnails = false;
    FolderPhotoLibrary library(RunLoop::main(), options);
    SourceList sources(window, library);
    if (!sources.waitUntilListed())
        return 1;

    QElapsedTimer clock;
    clock.start();
    ELCAssetTablePicker* grid = sources.openSavedPhotos();
    const double firstScreen = clock.nsecsElapsed() / 1e9;
    if (grid == nullptr || !runUntil([&] { return !grid->isEnumerating(); })) {
        std::fprintf(stderr, "bench_grid: the grid did not fill\n");
        return 1;
    }
    const Scrolled scrolled = scrollWhole(*grid->tableView(), stepPoints);
    const double memory = peakMemoryMiB();
    // Slides and fades hold their screens until they end: let them, before the window goes.
    runUntil([] { return ui::Animator::runningCount() == 0; });
    window.setRootViewController(nullptr);
    runUntil([] { return ui::Animator::runningCount() == 0; });

    std::printf("%s grid of %d photos (%d rows, %d scroll steps of %.0f points)\n", name, photos, rows, scrolled.steps,
        stepPoints);
    std::printf("  first screen of tiles with pictures   %7.3f s   (target < %.1f s)  %s\n", firstScreen,
        firstScreenTarget, firstScreen < firstScreenTarget ? "met" : "MISSED");
    std::printf("  longest loop stall while scrolling    %7.1f ms  (target < %.0f ms)  %s\n",
        scrolled.longestStep * 1000, stallTarget * 1000, scrolled.longestStep < stallTarget ? "met" : "MISSED");
    std::printf("    median step, 99th percentile        %7.1f ms, %.1f ms\n", scrolled.typicalStep * 1000,
        scrolled.slowStep * 1000);
    std::printf("    baseline, plain rows                %7.1f ms  ratio %.2f (median %.1f ms, 99th %.1f ms)\n",
        baseline.longestStep * 1000, scrolled.longestStep / std::max(1e-6, baseline.longestStep),
        baseline.typicalStep * 1000, baseline.slowStep * 1000);
    std::printf("  peak memory of the process            %7.0f MiB (target < %.0f MiB)  %s\n", memory, memoryTargetMiB,
        memory < memoryTargetMiB ? "met" : "MISSED");
    return firstScreen < firstScreenTarget && scrolled.longestStep < stallTarget && memory < memoryTargetMiB ? 0 : 3;
}

// Opens the library over the tree as the window does and shows the saved photos' grid.
int measureTree(const std::filesystem::path& home, int photos, const char* run)
{
    ui::Window window(ui::Idiom::Phone);
    window.makeKeyAndVisible();
    runUntil([] { return true; });

    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = processorSeconds();
    FolderPhotoLibrary::Options options;
    options.root = home / "Pictures";
    options.thumbnailFolder = home / "Library" / "Thumbnails";
    options.desktopThumbnailFolder = home / ".cache" / "thumbnails";
    FolderPhotoLibrary library(RunLoop::main(), options);
    SourceList sources(window, library);
    if (!sources.waitUntilListed())
        return 1;
    const double enumerated = clock.nsecsElapsed() / 1e9;
    ELCAssetTablePicker* grid = sources.openSavedPhotos();
    const double firstScreen = clock.nsecsElapsed() / 1e9;
    const double firstScreenProcessor = processorSeconds() - cpuAtStart;
    if (grid == nullptr) {
        std::fprintf(stderr, "bench_grid: the grid did not show\n");
        return 1;
    }
    const std::size_t watches = inotifyWatches();
    runUntil([&] { return !grid->isEnumerating(); });
    QElapsedTimer background;
    background.start();
    library.waitForBackgroundWork();
    const double prepared = background.nsecsElapsed() / 1e9;
    const double memory = peakMemoryMiB();
    runUntil([] { return ui::Animator::runningCount() == 0; });
    window.setRootViewController(nullptr);
    runUntil([] { return ui::Animator::runningCount() == 0; });

    std::printf("%s run over %d photos in %zu folders\n", run, photos, countFolders(options.root));
    std::printf("  groups listed (source list ready)     %7.3f s\n", enumerated);
    std::printf("  first screen of tiles with pictures   %7.3f s   (target < %.1f s)  %s\n", firstScreen,
        treeFirstScreenTarget, firstScreen < treeFirstScreenTarget ? "met" : "MISSED");
    std::printf("    processor time until then, all threads %5.3f s   (steadier than the above on a busy machine)\n",
        firstScreenProcessor);
    std::printf("    baseline, one stat of every file     %7.3f s   ratio %.1f\n", listingSeconds(options.root),
        firstScreen / std::max(1e-6, listingSeconds(options.root)));
    std::printf("  inotify watches held                  %7zu     (limit per user %s)\n", watches,
        readText("/proc/sys/fs/inotify/max_user_watches").c_str());
    std::printf("  background work after the screen      %7.3f s   (notes each photo's kind)\n", prepared);
    std::printf("  thumbnails decoded and kept privately %7zu     (target 0: the shared ones serve)\n",
        countFiles(options.thumbnailFolder, ".jpg"));
    std::printf("  peak memory of the process            %7.0f MiB\n", memory);
    return firstScreen < treeFirstScreenTarget ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    const bool tree = argc > 1 && std::string_view(argv[1]) == "--tree";
    const int countArgument = tree ? 2 : 1;
    const int photos = argc > countArgument ? std::max(1, std::atoi(argv[countArgument])) : tree ? 50000 : 10000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::random_device random;
    const QString keptTree = qEnvironmentVariable("ORBISEND_BENCH_TREE");
    const bool keep = tree && !keptTree.isEmpty();
    const auto work = keep
        ? std::filesystem::path(keptTree.toStdString())
        : std::filesystem::temp_directory_path() / ("orbisend-bench-grid-" + std::to_string(random()));
    const auto home = work / "home";
    // Each measurement in a process of its own, with a window system, a loop and this home.
    const auto inApplication = [&](const std::function<int()>& measurement) {
        return inChild([&] {
            QApplication application(argc, argv);
            orbisend::QtRunLoop loop;
            orbisend::ScopedMainRunLoop installed(loop);
            Paths::setHome(home);
            UserDefaults::resetStandardUserDefaults();
            return measurement();
        });
    };
    if (tree) {
        int code = 0;
        std::error_code ignored;
        if (keep && std::filesystem::exists(home / "Pictures")) {
            std::printf("using the photos kept in %s\n", work.c_str());
            std::filesystem::remove_all(home / "Library", ignored);
        } else {
            std::printf("making %d photos in nested folders and their shared thumbnails in %s\n", photos, work.c_str());
            code = inChild([&] {
                QGuiApplication application(argc, argv);
                preparedTree(home, photos);
                return 0;
            });
        }
        for (const char* run : {"first", "next"}) {
            if (code != 0 && code != 3)
                break;
            const int measured = inApplication([&] { return measureTree(home, photos, run); });
            code = code != 0 ? code : measured;
        }
        if (!keep)
            std::filesystem::remove_all(work, ignored);
        return code;
    }
    std::printf("making %d photos and their thumbnails in %s\n", photos, work.c_str());
    int code = inChild([&] {
        preparedGroup(work, photos);
        return 0;
    });
    for (const ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::Tablet}) {
        if (code != 0 && code != 3)
            break;
        const int measured = inApplication([&] { return measure(idiom, home, photos); });
        code = code != 0 ? code : measured;
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return code;
}
