// The social photo grid over an album of 2,000 photos served by the local Graph-compatible
// server (127.0.0.1), in a real window on Qt's loop (offscreen unless a display is chosen): how
// long from the tap on the album until the first page's tiles show their pictures, the longest
// the loop is held while every page is loaded and the whole grid scrolled (with the downloads
// running), and the process's peak memory. The baseline is the same scroll over a table of as
// many plain rows, in the same run. Files are made under the temporary folder and removed after.
//   bench_social_grid [PHOTOS]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/ScreenBenchmark.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "picker/screens/ELCImagePickerController.h"
#include "platform/qt/QtRunLoop.h"
#include "social/FBConfiguration.h"
#include "social/FBSession.h"
#include "social/KPDownloadManager.h"
#include "social/screens/KPAlbumsController.h"
#include "social/screens/KPPhotoTileView.h"
#include "social/screens/KPPhotosCell.h"
#include "social/screens/KPPhotosController.h"
#include "testing/platform/device/FakeMailComposer.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "uikit/Animator.h"
#include "uikit/Window.h"

namespace {

using namespace orbisend;
using namespace orbisend::bench;

// Each scroll step moves the table by this many points, in the baseline and in the grid alike.
constexpr double stepPoints = 144;
constexpr double firstPageTarget = 1.0;
// A scroll step held longer than this, printed as 16 ms, misses the target.
constexpr double stallTarget = 0.016;
constexpr double memoryTargetMiB = 250;

// Small PNG photos (the server serves them as they are in every size), each a little different.
void makeAlbum(const std::filesystem::path& folder, int count)
{
    std::filesystem::create_directories(folder);
    for (int index = 0; index < count; ++index) {
        // Every picture is 160 by 120 RGBA; the channels wrap at 256 and shift with index, so no
        // two neighbouring files are alike.
        Image picture {160, 120, std::vector<std::uint8_t>(160 * 120 * 4)};
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                std::uint8_t* pixel = &picture.rgba[static_cast<std::size_t>((y * 160 + x) * 4)];
                pixel[0] = std::uint8_t(x + index);
                pixel[1] = std::uint8_t(y * 2 + index * 3);
                pixel[2] = std::uint8_t((x ^ y) + index * 7);
                pixel[3] = 255;
            }
        char name[32];
        // The index is padded to five digits, so names sort in the same order as the indexes up to
        // 99,999.
        std::snprintf(name, sizeof name, "IMG_%05d.png", index);
        const Data png = encodePNG(picture);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

struct Server {
    QProcess process;
    std::string base;

    // Starts the graph server over the photo folder and blocks until it prints the line that
    // carries its address; the benchmark exits with code 1 if it cannot find one.
    explicit Server(const std::filesystem::path& photos)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORBISEND_PYTHON),
            {QStringLiteral(ORBISEND_GRAPH_SERVER), "--exit-with-stdin", "--app-id", "bench", "--photos",
                QString::fromStdString(photos.string())});
        QByteArray output;
        // Reading stops at the first newline or once 20 seconds pass with no output.
        while (!output.contains('\n') && process.waitForReadyRead(20000))
            output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf("http://");
        const qsizetype end = output.indexOf('/', at + 7);
        if (at < 0 || end < 0) {
            std::fprintf(stderr, "bench_social_grid: the graph server did not start\n");
            std::exit(1);
        }
        base = output.mid(at, end - at).toStdString();
    }
    // The process is killed, not asked to stop, and the wait gives up after five seconds.
    ~Server()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

bool everyShownTileHasItsPicture(KPPhotosController& grid)
{
    // With no table or no visible cells the answer is false, so a screen that has shown nothing
    // yet never counts as loaded.
    if (grid.tableView() == nullptr || grid.tableView()->visibleCells().empty())
        return false;
    // Each visible cell is treated as a KPPhotosCell; tiles with no photo are skipped, and any
    // tile still loading its picture makes the answer false.
    for (ui::TableViewCell* cell : grid.tableView()->visibleCells())
        for (KPPhotoTileView* tile : static_cast<KPPhotosCell*>(cell)->tileViews())
            if (tile->tile() != nullptr && tile->tile()->isLoadingPicture())
                return false;
    return true;
}

int measure(const std::string& base, int photos)
{
    ui::Window window(ui::Idiom::Phone);
    window.makeKeyAndVisible();
    // Rows are the photos divided by four, rounded up (2,000 gives 500 and 2,001 gives 501), and
    // they have the grid's row height, so the baseline scrolls a table as tall as the grid.
    const int rows = (photos + 3) / 4;
    PlainRows plain(rows);
    auto* table = new ui::TableView(window.applicationFrame());
    table->setRowHeight(KPPhotosController::rowHeight);
    table->setDataSource(&plain);
    window.addSubview(table);
    table->reloadData();
    const Scrolled baseline = scrollWhole(*table, stepPoints);
    // The plain table leaves the window and events are processed before the grid is built, so the
    // baseline's drawing does not run into the grid's timings.
    table->removeFromSuperview();
    QApplication::processEvents();

    // The login: the benchmark plays the browser with curl, which follows the login page to the
    // client's loopback address.
    (void)FBConfiguration::setCommandLineOptions({.socialServer = base, .appID = "bench"});
    // The services are a copy of the defaults with only presentLogin replaced, so the login page
    // opens in curl rather than a browser.
    auto services = std::make_shared<FBSessionServices>(*FBSessionServices::makeDefault());
    services->presentLogin = [](const std::string& url) {
        QProcess::startDetached("curl", {"-s", "-L", "-o", "/dev/null", QString::fromStdString(url)});
    };
    FBSession::setDefaultServices(services);
    bool open = false;
    // open stays true once an open state has been seen, even if a later callback reports another
    // state.
    FBSession::openActiveSessionWithReadPermissions({"user_photos"}, true,
        [&open](FBSession&, FBSessionState state, const FBError*) { open = open || state == FBSessionStateOpen; });
    if (!runUntil([&] { return open; }, 60)) {
        std::fprintf(stderr, "bench_social_grid: the login did not finish\n");
        return 1;
    }

    InMemoryPhotoLibrary library(RunLoop::main());
    FakeMailComposer mail;
    FakeURLOpener urls;
    PickerServices pickerServices;
    pickerServices.library = &library;
    pickerServices.playSound = [](Sound) {};
    pickerServices.mail = &mail;
    pickerServices.urls = &urls;
    pickerServices.numberOfContacts = [] { return std::size_t(0); };
    // The album list gets fake mail, URL, sound and contact services and an empty in-memory
    // library, so only the social albums give the screen its content.
    auto list = std::make_shared<ELCAlbumPickerController>(pickerServices);
    auto picker = std::make_shared<ELCImagePickerController>(list);
    list->setParent(picker.get());
    window.setRootViewController(picker);
    // Waits for the album list to be ready before the social albums controller is built from it.
    runUntil([&] { return list->readyForReload(); });
    auto albums = std::make_shared<KPAlbumsController>(*list);
    picker->pushViewController(albums, false);
    // Both the album list and the "FB Albums" title must be there before the tap, so the timing
    // starts on a loaded screen.
    if (!runUntil([&] { return !albums->albums().empty() && albums->title() == "FB Albums"; }, 60)) {
        std::fprintf(stderr, "bench_social_grid: the albums did not load\n");
        return 1;
    }
    // Waiting here for running animations to end keeps the push's animation out of the first-page
    // time.
    runUntil([] { return ui::Animator::runningCount() == 0; });

    QElapsedTimer clock;
    // The clock starts just before the tap on the first album, so both first-page times include
    // finding the pushed grid.
    clock.start();
    albums->didSelectRowAtIndexPath(*albums->tableView(), {0, 0});
    KPPhotosController* grid = nullptr;
    const bool tiles = runUntil([&] {
        // The grid is looked up again on every check, because it only becomes the top view
        // controller once the push has run on the loop.
        grid = dynamic_cast<KPPhotosController*>(picker->topViewController());
        return grid != nullptr && !grid->photos().empty();
    });
    const double tilesShown = clock.nsecsElapsed() / 1e9;
    // The && keeps the pictures check from running when no grid was found, so grid is never null
    // inside it; firstPage includes the time to show the tiles.
    const bool pictures = tiles && runUntil([&] { return everyShownTileHasItsPicture(*grid); });
    const double firstPage = clock.nsecsElapsed() / 1e9;
    if (!pictures) {
        std::fprintf(stderr, "bench_social_grid: the first page did not show\n");
        return 1;
    }

    // Every page, as pulls past the end ask for them; the loop's longest turn counts too.
    double longestTurn = 0;
    QElapsedTimer turn;
    // Each pull past the end asks for one more page; the loop keeps going until the grid reports
    // every photo loaded, and it stops with code 1 if a pull brings no new photos within
    // runUntil's deadline.
    while (grid->photosLoaded() < photos) {
        const std::size_t before = grid->photos().size();
        grid->bottomPullToRefreshTriggered(*grid->pullToRefreshManager());
        const bool grew = runUntil([&] {
            turn.start();
            // Only the turns run inside the condition are timed, each capped at 5 ms of event
            // processing; runUntil's own waits between checks are not counted.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            longestTurn = std::max(longestTurn, turn.nsecsElapsed() / 1e9);
            return grid->photos().size() > before;
        });
        if (!grew) {
            std::fprintf(stderr, "bench_social_grid: a page did not come\n");
            return 1;
        }
    }
    // The grid is scrolled only after every page is in, so the scroll covers the full table.
    const Scrolled scrolled = scrollWhole(*grid->tableView(), stepPoints);
    const double memory = peakMemoryMiB();
    std::printf("phone grid of %zu social photos (%d rows, %d scroll steps of %.0f points)\n", grid->photos().size(),
        rows, scrolled.steps, stepPoints);
    std::printf("  first page: tiles on screen          %7.3f s\n", tilesShown);
    std::printf("  first page: every tile's picture     %7.3f s   (target < %.1f s)  %s\n", firstPage, firstPageTarget,
        firstPage < firstPageTarget ? "met" : "MISSED");
    std::printf("  longest loop turn loading 80 pages   %7.1f ms\n", longestTurn * 1000);
    std::printf("  longest loop stall while scrolling   %7.1f ms  (target < %.0f ms)  %s\n",
        scrolled.longestStep * 1000, stallTarget * 1000, scrolled.longestStep < stallTarget ? "met" : "MISSED");
    std::printf("    median step, 99th percentile       %7.1f ms, %.1f ms\n", scrolled.typicalStep * 1000,
        scrolled.slowStep * 1000);
    // The floor of 1e-6 s under the baseline keeps the ratio finite when the baseline recorded no
    // step.
    std::printf("    baseline, plain rows               %7.1f ms  ratio %.2f (median %.1f ms)\n",
        baseline.longestStep * 1000, scrolled.longestStep / std::max(1e-6, baseline.longestStep),
        baseline.typicalStep * 1000);
    std::printf("  peak memory of the process           %7.0f MiB (target < %.0f MiB)  %s\n", memory, memoryTargetMiB,
        memory < memoryTargetMiB ? "met" : "MISSED");
    // The teardown waits out animations on both sides of removing the root view controller, then
    // clears the download manager, the session and its services, so nothing is left holding the
    // window or the server.
    runUntil([] { return ui::Animator::runningCount() == 0; });
    window.setRootViewController(nullptr);
    runUntil([] { return ui::Animator::runningCount() == 0; });
    KPDownloadManager::setDefaultManager(nullptr);
    FBSession::setActiveSession(nullptr);
    FBSession::setDefaultServices(nullptr);
    // 0 only when all three targets are met and 3 when any is missed; failures before the
    // measurement return 1.
    return firstPage < firstPageTarget && scrolled.longestStep < stallTarget && memory < memoryTargetMiB ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    // A count that is not a number, or one below 1, becomes 1; with no argument the album has
    // 2,000 photos.
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    // Offscreen is used only when no platform is set, so a chosen display is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::random_device random;
    // A random suffix gives each run its own folder under the temporary folder.
    const auto work = std::filesystem::temp_directory_path() / ("orbisend-bench-social-" + std::to_string(random()));
    std::printf("making an album of %d photos in %s\n", photos, work.c_str());
    // The album goes in albums/Big while the server is given albums, so the server sees one album,
    // named Big.
    makeAlbum(work / "albums" / "Big", photos);
    int code = 0;
    {
        QApplication application(argc, argv);
        orbisend::QtRunLoop loop;
        orbisend::ScopedMainRunLoop installed(loop);
        // Home and user defaults are moved into the work folder, so the run neither reads nor
        // changes the user's own.
        Paths::setHome(work / "home");
        UserDefaults::resetStandardUserDefaults();
        Server server(work / "albums");
        code = measure(server.base, photos);
    }
    std::error_code ignored;
    // The error_code form of remove_all does not throw, so a folder that cannot be removed still
    // leaves the exit code as measured.
    std::filesystem::remove_all(work, ignored);
    return code;
}
