/*
 * Tests KPImagesWatcher, which watches a documents folder, sorts what settles there into pending
 * photos and videos, deletes unwanted files, and on request saves the prepared files into a photo
 * library and offers to remove them. ImportScene connects the watcher to a manual run loop
 * installed as the main loop, an in-memory library, a file system that fails for one chosen
 * filename, fake URL loading and opening, and a RecordingPresenter. Tests move time with wait,
 * answer alerts through the presenter, and check counts, banner texts and which files remain.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/ApplicationNotifications.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "import/KPImagesWatcher.h"
#include "platform/media/Image.h"
#include "settings/SettingsKeys.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "testing/platform/net/FakeURLLoader.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

namespace fs = std::filesystem;

// What the screen would show, in order.
struct RecordingPresenter final : ImportPresenter {
    void queueAlert(ImportAlert alert) override { alerts.push_back(std::move(alert)); }
    void showProgress(const std::string& text) override { progress.push_back(text); }
    void setProgressText(const std::string& text) override { progress.push_back(text); }
    void hideProgress(double afterDelay, std::function<void()> whenHidden) override
    {
        // The completion runs only when the test moves the scene's manual loop past the delay;
        // loop must be set before any hide is requested.
        loop->postAfter(afterDelay, std::move(whenHidden));
    }
    void showActivity(const std::string& text) override { activity.push_back(text); }
    void hideActivity() override { activity.push_back("hidden"); }

    // Answers the oldest alert with its button (true) or its cancel button.
    void answer(bool button)
    {
        ASSERT_FALSE(alerts.empty());
        // The alert leaves the queue before its action runs, so an alert queued by the action
        // becomes the oldest one.
        ImportAlert alert = std::move(alerts.front());
        alerts.erase(alerts.begin());
        // An alert whose chosen action is empty is only dropped from the queue.
        const auto& action = button ? alert.action : alert.cancelAction;
        if (action)
            action();
    }

    // Set by ImportScene right after construction, because hideProgress posts through it.
    ManualRunLoop* loop = nullptr;
    std::vector<ImportAlert> alerts;
    std::vector<std::string> progress;
    std::vector<std::string> activity;
};

// Builds an 8 by 8 RGBA image, 256 bytes all set to shade, and encodes it as JPEG; callers pass
// different shades for different files.
Data jpeg(std::uint8_t shade)
{
    Image image;
    image.width = 8;
    image.height = 8;
    image.rgba.assign(8 * 8 * 4, shade);
    return encodeJPEG(image);
}

// Returns a fixed 24-byte header padded with 0x55 up to size: mp4(1000) is 1000 bytes, and any
// size below 24 still gives the full 24-byte header.
Data mp4(std::size_t size)
{
    const std::string head("\0\0\0\x18"
                           "ftypisom\0\0\x02\0isomiso2",
        24);
    Data bytes(head.begin(), head.end());
    bytes.resize(std::max(size, bytes.size()), 0x55);
    return bytes;
}

// One documents folder on the virtual clock with the watcher running over it, a photo library
// in memory and a file system that can be told to fail for one file.
class ImportScene {
    // First, so that the loop is the main one before anything below is made.
    TemporaryFolder m_home;
    ManualRunLoop m_loop;
    // Members are built in declaration order, not in the order of the initializer list, so the
    // loop is installed before the center, store, library and watcher are made and is removed only
    // after they are destroyed.
    ScopedMainRunLoop m_installed;

public:
    // With an empty tutorial address, the offer test expects an alert that explains importing
    // through the documents path instead of offering a video.
    explicit ImportScene(std::string tutorial = "http://127.0.0.1:9/importingtutorial.txt")
        : m_installed(m_loop)
        , m_defaults(m_home.path() / "prefs.plist", m_center)
        , m_library(m_loop, m_center)
        , m_files([this](const FaultInjectingFileSystem::Call& call) {
            // The lambda reads failing on each call, so a test can set it after the scene is
            // built; only calls on a path whose filename equals it get the injected error.
            return call.path.filename() == failing ? FaultInjectingFileSystem::injectedFault() : std::error_code {};
        })
    {
        fs::create_directories(documents());
        presenter.loop = &m_loop;
        // The banner text is the first element of the notification's array object; tests compare
        // the whole list in order.
        m_banners = ScopedObserver(m_center, std::string(ShowMessageNot),
            [this](const Notification& note) { banners.push_back((*note.object.asArray())[0].toString()); });
        m_imports = ScopedObserver(
            m_center, std::string(KPImagesWatcherDidImportNotofication), [this](const Notification&) { ++didImport; });
        m_watcher
            = std::make_unique<KPImagesWatcher>(KPImagesWatcher::Services {m_loop, m_center, m_defaults, m_library,
                m_files, presenter, loader, opener, documents(), m_home.path() / "Library", std::move(tutorial)});
        m_watcher->startWatching();
        // Draining the loop lets whatever startWatching posted finish before a test writes any
        // file.
        m_loop.runUntilIdle();
    }

    fs::path documents() const { return m_home.path() / "Documents"; }
    fs::path outside() const { return m_home.path(); }
    KPImagesWatcher& watcher() { return *m_watcher; }
    UserDefaults& defaults() { return m_defaults; }
    InMemoryPhotoLibrary& library() { return m_library; }

    void write(const fs::path& relative, const Data& bytes, std::ios::openmode mode = std::ios::trunc)
    {
        fs::create_directories((documents() / relative).parent_path());
        std::ofstream(documents() / relative, std::ios::binary | mode)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool has(const std::string& name) const { return fs::exists(documents() / name); }
    // Moves the clock in half-second steps, as the re-checks go.
    void wait(double seconds)
    {
        // The 1e-9 slack stops rounding error from adding a step: wait(1.5) makes exactly three
        // steps, and wait(0) makes none and only drains the loop.
        for (double waited = 0; waited < seconds - 1e-9; waited += 0.5)
            m_loop.advance(0.5);
        m_loop.runUntilIdle();
    }
    std::pair<std::size_t, std::size_t> counts() const
    {
        // Counts are taken from the watcher's prepared files at the time of the call, photos
        // first.
        const PreparedFiles prepared = m_watcher->preparedFiles();
        return {prepared.Photos.size(), prepared.Videos.size()};
    }
    // Taps "Save" on the offer and lets the run and its closing display go by.
    void saveAll()
    {
        m_watcher->saveImportedFiles();
        presenter.answer(true);
        // Six half-second steps, enough for the delayed hide to run its completion.
        wait(3);
    }

    // Matches no file written by the tests, so no call fails until a test sets it.
    std::string failing = "never";
    RecordingPresenter presenter;
    FakeURLLoader loader;
    FakeURLOpener opener;
    std::vector<std::string> banners;
    int didImport = 0;

private:
    NotificationCenter m_center;
    UserDefaults m_defaults;
    InMemoryPhotoLibrary m_library;
    FaultInjectingFileSystem m_files;
    ScopedObserver m_banners;
    ScopedObserver m_imports;
    std::unique_ptr<KPImagesWatcher> m_watcher;
};

// One row: an action on a fresh scene, then the expected photo and video counts, the exact banner
// list, and the names that must or must not exist under Documents.
struct EdgeCase {
    const char* name;
    std::function<void(ImportScene&)> act;
    std::size_t photos;
    std::size_t videos;
    std::vector<std::string> banners;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(KPImagesWatcherTest, EdgeCases)
{
    const EdgeCase cases[] = {
        {"a growing video stays pending until two checks see one size",
            [](ImportScene& scene) {
                scene.write("clip.mp4", mp4(1000));
                // Six appends of 5000 bytes at half-second steps take the file from 1000 to 31000
                // bytes, so no two checks see one size; only the 1.5 seconds without growth let it
                // count.
                for (int step = 0; step < 6; ++step) {
                    scene.wait(0.5);
                    scene.write("clip.mp4", Data(5000, 0x55), std::ios::app);
                }
                EXPECT_EQ(scene.counts(), std::make_pair(std::size_t(0), std::size_t(0))) << "still growing";
                scene.wait(1.5);
            },
            0, 1, {"Added 1 files"}, {"clip.mp4"}, {}},
        {"an empty file stays pending",
            [](ImportScene& scene) {
                // A zero-byte file is never treated as ready: after five seconds it is neither
                // added nor removed.
                scene.write("empty.jpg", {});
                scene.wait(5);
            },
            0, 0, {}, {"empty.jpg"}, {}},
        {"a text file is deleted and counted",
            [](ImportScene& scene) {
                // A text file is deleted with a banner, while .DS_Store in the next row is deleted
                // without one.
                scene.write("notes.txt", Data(20, 'a'));
                scene.wait(1.5);
            },
            0, 0, {"Removed 1 files"}, {}, {"notes.txt"}},
        {".DS_Store is deleted silently",
            [](ImportScene& scene) {
                scene.write(".DS_Store", Data(20, 'a'));
                scene.wait(1.5);
            },
            0, 0, {}, {}, {".DS_Store"}},
        {"a file opened with the app whose name is taken gets a number",
            [](ImportScene& scene) {
                scene.write("photo.jpg", jpeg(10));
                scene.wait(1.5);
                // The second photo arrives through the Inbox subfolder with a name already taken,
                // so it becomes "photo 1.jpg" and the Inbox folder is gone afterwards.
                scene.write("Inbox/photo.jpg", jpeg(200));
                scene.wait(1.5);
            },
            2, 0, {"Added 1 files", "Added 1 files"}, {"photo.jpg", "photo 1.jpg"}, {"Inbox"}},
        {"a photo whose name is taken is named with a number in the inbox too",
            [](ImportScene& scene) {
                const fs::path source = scene.outside() / "photo.jpg";
                const Data photo = jpeg(30);
                std::ofstream(source, std::ios::binary) << std::string(photo.begin(), photo.end());
                const std::vector<fs::path> twice {source, source};
                // The same outside photo is passed twice; the expected result is a single banner
                // for both files, with the second copy numbered.
                ASSERT_TRUE(KPImagesWatcher::openFilesInApplication(FileSystem::posix(), scene.documents(), twice));
                scene.wait(1.5);
            },
            2, 0, {"Added 2 files"}, {"photo.jpg", "photo 1.jpg"}, {"Inbox"}},
        {"deleting the last file empties the counts",
            [](ImportScene& scene) {
                scene.write("photo.jpg", jpeg(10));
                scene.wait(1.5);
                EXPECT_EQ(scene.counts().first, 1u);
                const int before = scene.didImport;
                fs::remove(scene.documents() / "photo.jpg");
                // wait(0) only drains the loop, so the removal must be seen without moving the
                // clock; the rise in didImport shows the watcher announced its new state.
                scene.wait(0);
                EXPECT_GT(scene.didImport, before);
            },
            0, 0, {"Added 1 files"}, {}, {"photo.jpg"}},
        {"a link out of the folder is neither counted nor deleted",
            [](ImportScene& scene) {
                const fs::path target = scene.outside() / "private.txt";
                std::ofstream(target) << "not a photo";
                // A link to a file outside Documents must stay in place, uncounted, and its target
                // must not be touched.
                fs::create_symlink(target, scene.documents() / "link.txt");
                scene.wait(1.5);
                EXPECT_TRUE(fs::exists(target));
            },
            0, 0, {}, {"link.txt"}, {}},
        {"three photos and a video are saved photos first, then removed",
            [](ImportScene& scene) {
                scene.write("a.mp4", mp4(3000));
                for (const char* name : {"b.jpg", "c.jpg", "d.jpg"})
                    scene.write(name, jpeg(static_cast<std::uint8_t>(name[0])));
                scene.wait(1.5);
                scene.saveAll();
                // Progress counts from 0 of 4 before the first save up to the total, and the last
                // text reports how many were saved.
                EXPECT_EQ(scene.presenter.progress,
                    (std::vector<std::string> {"Start saving...", "Saved 0 of 4", "Saved 1 of 4", "Saved 2 of 4",
                        "Saved 3 of 4", "Saved 4 files"}));
                const auto saved = scene.library().savedPhotoURLs();
                ASSERT_EQ(saved.size(), 4u);
                // a.mp4 was written first, yet its bytes are the last saved, so photos are saved
                // before videos.
                EXPECT_EQ(scene.library().bytesForURL(saved.back()), mp4(3000)) << "the video goes last";
                ASSERT_EQ(scene.presenter.alerts.size(), 1u);
                EXPECT_EQ(scene.presenter.alerts[0].body, "Do you want to remove saved files ?");
                scene.presenter.answer(true);
                scene.wait(0.5);
            },
            0, 0, {"Added 4 files", "Removed 4 files"}, {}, {"a.mp4", "b.jpg", "c.jpg", "d.jpg"}},
        {"with AutoremoveKey the saved files go without a question",
            [](ImportScene& scene) {
                // With AutoremoveKey set before any file arrives, removal follows the save and no
                // question is asked.
                scene.defaults().setBool(true, AutoremoveKey);
                scene.write("b.jpg", jpeg(1));
                scene.wait(1.5);
                scene.saveAll();
                EXPECT_TRUE(scene.presenter.alerts.empty());
            },
            0, 0, {"Added 1 files", "Removed 1 files"}, {}, {"b.jpg"}},
        {"keeping the saved files leaves them waiting",
            [](ImportScene& scene) {
                scene.write("b.jpg", jpeg(1));
                scene.wait(1.5);
                scene.saveAll();
                // Declining removal leaves b.jpg on disk and counted as a photo again.
                scene.presenter.answer(false);
            },
            1, 0, {"Added 1 files"}, {"b.jpg"}, {}},
        {"a file that fails to save is kept, reported and not counted as saved",
            [](ImportScene& scene) {
                // Only broken.jpg fails, so two of three are saved; the failure gets its own
                // banner before the removal one, and only the two saved files are removed.
                scene.failing = "broken.jpg";
                for (const char* name : {"a.jpg", "broken.jpg", "c.jpg"})
                    scene.write(name, jpeg(static_cast<std::uint8_t>(name[0])));
                scene.wait(1.5);
                scene.saveAll();
                EXPECT_EQ(scene.presenter.progress.back(), "Saved 2 files");
                EXPECT_EQ(scene.library().savedPhotoURLs().size(), 2u);
                scene.presenter.answer(true);
                scene.wait(0.5);
            },
            1, 0, {"Added 3 files", "Could not save 1 files", "Removed 2 files"}, {"broken.jpg"}, {"a.jpg", "c.jpg"}},
        {"a library that refuses everything keeps every file and asks nothing",
            [](ImportScene& scene) {
                // The library rejects every save: no removal question is asked even with
                // AutoremoveKey, and both files stay counted.
                scene.library().setSaveFailure("disk full");
                scene.defaults().setBool(true, AutoremoveKey);
                scene.write("a.jpg", jpeg(1));
                scene.write("b.mp4", mp4(100));
                scene.wait(1.5);
                scene.saveAll();
                EXPECT_EQ(scene.presenter.progress.back(), "Saved 0 files");
                EXPECT_TRUE(scene.presenter.alerts.empty());
            },
            1, 1, {"Added 2 files", "Could not save 2 files"}, {"a.jpg", "b.mp4"}, {}},
    };
    for (const EdgeCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh scene, and SCOPED_TRACE tags any failure with the row's name.
        ImportScene scene;
        row.act(scene);
        EXPECT_EQ(scene.counts(), std::make_pair(row.photos, row.videos));
        EXPECT_EQ(scene.banners, row.banners);
        for (const std::string& name : row.present)
            EXPECT_TRUE(scene.has(name)) << name;
        for (const std::string& name : row.absent)
            EXPECT_FALSE(scene.has(name)) << name;
    }
}

TEST(KPImagesWatcherTest, TheOfferCountsTheFilesAndWithNoneOffersTheTutorial)
{
    ImportScene scene;
    scene.write("a.jpg", jpeg(1));
    scene.write("b.mp4", mp4(100));
    scene.wait(1.5);
    scene.watcher().saveImportedFiles();
    ASSERT_EQ(scene.presenter.alerts.size(), 1u);
    // The offer counts photos plus videos together: 1 + 1 gives 2.
    EXPECT_EQ(
        scene.presenter.alerts[0].body, "Orbisend will save 2 file(s) in Photos Library.\n Do you want to save them ?");
    EXPECT_EQ(scene.presenter.alerts[0].cancelTitle, "No");
    EXPECT_EQ(scene.presenter.alerts[0].buttonTitle, "Save");
    scene.presenter.answer(false);
    // Answering No starts no save.
    EXPECT_FALSE(scene.watcher().saving());

    ImportScene empty;
    empty.watcher().saveImportedFiles();
    ASSERT_EQ(empty.presenter.alerts.size(), 1u);
    // With nothing prepared, the offer's button is Watch and leads to the tutorial.
    EXPECT_EQ(empty.presenter.alerts[0].buttonTitle, "Watch");

    // Without a content server there is no video to offer: the alert says how to import.
    ImportScene serverless("");
    serverless.watcher().saveImportedFiles();
    ASSERT_EQ(serverless.presenter.alerts.size(), 1u);
    // Here the alert has only an Ok button, and its body names the documents path and does not
    // mention the internet.
    EXPECT_EQ(serverless.presenter.alerts[0].buttonTitle, "");
    EXPECT_EQ(serverless.presenter.alerts[0].cancelTitle, "Ok");
    EXPECT_EQ(serverless.presenter.alerts[0].body.find("internet"), std::string::npos);
    EXPECT_NE(serverless.presenter.alerts[0].body.find(serverless.documents().string()), std::string::npos);
}

TEST(KPImagesWatcherTest, TheTutorialOpensOnlyAWebAddress)
{
    struct Case {
        const char* name;
        FakeURLLoader::Answer answer;
        std::vector<std::string> opened;
    };
    const std::string tutorial = "http://127.0.0.1:9/importingtutorial.txt";
    // Only a reply that becomes an http address once its surrounding whitespace is trimmed is
    // opened; a file URL, an empty reply or a failed load opens nothing and leaves one alert
    // saying the video is unavailable.
    const Case cases[] = {
        {"a web address", FakeURLLoader::Answer::ok("  http://127.0.0.1:9/how.mp4\n"), {"http://127.0.0.1:9/how.mp4"}},
        {"a local file", FakeURLLoader::Answer::ok("file:///etc/passwd"), {}},
        {"an empty answer", FakeURLLoader::Answer::ok(""), {}},
        {"no server", FakeURLLoader::Answer::fail("refused"), {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ImportScene scene;
        scene.loader.setAnswer(tutorial, row.answer);
        scene.watcher().saveImportedFiles();
        scene.presenter.answer(true);
        scene.wait(0.5);
        // The loading activity is shown and hidden in every case, including a failed load.
        EXPECT_EQ(scene.presenter.activity, (std::vector<std::string> {"Loading...", "hidden"}));
        EXPECT_EQ(scene.opener.opened, row.opened);
        if (row.opened.empty()) {
            ASSERT_EQ(scene.presenter.alerts.size(), 1u);
            EXPECT_EQ(scene.presenter.alerts[0].body,
                "Video is currently unavailable, please try again later or check your internet connection.");
        }
    }
}

} // namespace
} // namespace orbisend
