#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ELCImagePickerControllerDelegate.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "picker/screens/ELCAlbumPickerController.h"
#include "picker/screens/ELCAssetTablePicker.h"
#include "picker/screens/ELCImagePickerController.h"
#include "platform/device/DesktopFileManager.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/device/FakeMailComposer.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "testing/platform/media/FakeMoviePlayer.h"
#include "testing/platform/media/FixedCamera.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "uikit/MBAlertView.h"
#include "uikit/Window.h"

namespace orbisend {

// What the picker hands its delegate, in order.
struct PickedRecords final : ELCImagePickerControllerDelegate {
    void didFinishPickingMediaWithInfo(ELCImagePickerController*, const OneOrSeveral<LibraryAssetRecord>& info) override
    {
        media.push_back(info);
    }
    void didFinishCaptureMediaWithInfo(ELCImagePickerController*, const CaptureRecord& info) override
    {
        captures.push_back(info);
    }
    void didFinishPickingContactWithInfo(ELCImagePickerController*, const OneOrSeveral<ContactRecord>&) override { }
    void didFinishPickingSocialMediaWithInfo(
        ELCImagePickerController*, const OneOrSeveral<SocialPhotoRecord>& info) override
    {
        social.push_back(info);
    }
    void elcImagePickerControllerDidCancel(ELCImagePickerController*) override { ++connectionPresses; }

    std::vector<OneOrSeveral<LibraryAssetRecord>> media;
    std::vector<CaptureRecord> captures;
    std::vector<OneOrSeveral<SocialPhotoRecord>> social;
    int connectionPresses = 0;
};

// The files waiting in the documents folder, as a test sets them.
struct ImportedFilesTwin final : ImportedFilesSource {
    void startWatching() override { ++starts; }
    PreparedFiles preparedFiles() const override { return files; }
    bool saving() const override { return isSaving; }
    void saveImportedFiles() override { ++saveOffers; }

    PreparedFiles files;
    bool isSaving = false;
    int starts = 0;
    int saveOffers = 0;
};

// The picker over an in-memory library and the twins of the camera, the movie player, mail and
// the desktop, in a window of the chosen idiom on a manual run loop, in a fresh home.
class PickerFixture : public testing::Test {
protected:
    explicit PickerFixture(ui::Idiom idiom = ui::Idiom::Phone)
        : m_installed(m_loop)
        , m_library(m_loop)
    {
        Paths::setHome(m_home.path() / "home");
        UserDefaults::resetStandardUserDefaults();
        m_window = std::make_unique<ui::Window>(idiom);
        m_window->makeKeyAndVisible();
        m_services.library = &m_library;
        m_services.playSound = [this](Sound sound) { sounds.push_back(sound); };
        m_services.makeCamera = [this]() -> std::unique_ptr<Camera> {
            auto camera = std::make_unique<FixedCamera>(cameraPhoto, clip());
            camera->available = cameraAvailable;
            return camera;
        };
        m_services.makeMoviePlayer = [] { return std::make_unique<FakeMoviePlayer>(Image {}, 3.0); };
        m_services.mail = &mail;
        m_services.urls = &urls;
        m_services.fileManager = &files;
        m_services.importedFiles = &imported;
        m_services.numberOfContacts = [this] { return contacts; };
        m_services.libraryFolder = Paths::library();
    }

    ~PickerFixture() override
    {
        ui::MBAlertView::clearQueue();
        m_window->setRootViewController(nullptr);
        m_picker.reset();
        m_loop.advance(10);
        m_loop.runUntilIdle();
    }

    static std::filesystem::path clip() { return std::filesystem::path(ORBISEND_PICKER_FIXTURES) / "clip.mp4"; }

    // Opens the picker with its source list and waits for the library's groups.
    ELCAlbumPickerController& open()
    {
        m_list = std::make_shared<ELCAlbumPickerController>(m_services);
        m_picker = std::make_shared<ELCImagePickerController>(m_list);
        m_list->setParent(m_picker.get());
        m_picker->setDelegate(&picked);
        m_window->setRootViewController(m_picker);
        settle();
        return *m_list;
    }

    // Lets the main loop and the screens' background work finish, then moves the clock on by
    // seconds (a push slides for 0.35 s) and lets what that started finish too.
    void settle(double seconds = 1.0)
    {
        drain();
        m_loop.advance(seconds);
        drain();
    }

    void drain()
    {
        for (int round = 0; round < 100; ++round) {
            m_loop.runUntilIdle();
            if (m_list)
                m_list->waitForReads();
            if (auto* shown = grid()) {
                shown->waitForWork();
                shown->thumbnails().waitForWork();
            }
            m_loop.runUntilIdle();
            const bool gridBusy = grid() != nullptr && (grid()->isEnumerating() || !grid()->thumbnails().isIdle());
            if (!gridBusy && m_loop.pendingTaskCount() == 0)
                return;
        }
    }

    // The grid on top of the picker's stack, if that is what shows.
    ELCAssetTablePicker* grid() const
    {
        if (!m_picker)
            return nullptr;
        for (const auto& screen : m_picker->viewControllers())
            if (auto* found = dynamic_cast<ELCAssetTablePicker*>(screen.get()))
                return found;
        return nullptr;
    }

    void tapRow(ui::IndexPath path)
    {
        ui::TableView& table = *m_list->tableView();
        table.scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        const ui::Rect rect = table.rectForRowAtIndexPath(path);
        m_window->tap(table.convertPointTo({rect.midX(), rect.midY()}, nullptr));
        settle();
    }

    TemporaryFolder m_home;
    ManualRunLoop m_loop;
    ScopedMainRunLoop m_installed;
    InMemoryPhotoLibrary m_library;
    std::unique_ptr<ui::Window> m_window;
    PickerServices m_services;
    std::shared_ptr<ELCAlbumPickerController> m_list;
    std::shared_ptr<ELCImagePickerController> m_picker;

    PickedRecords picked;
    ImportedFilesTwin imported;
    FakeMailComposer mail;
    FakeURLOpener urls;
    std::vector<Sound> sounds;
    std::size_t contacts = 0;
    // What the end-of-transfer banners asked of the desktop: "show PATH" or "open PATH".
    struct RecordingFileManager final : DesktopFileManager {
        std::vector<std::string> asked;
        void showInFolder(const std::string& path) override { asked.push_back("show " + path); }
        void open(const std::string& path) override { asked.push_back("open " + path); }
    } files;
    bool cameraAvailable = false;
    Image cameraPhoto {4, 2, std::vector<std::uint8_t>(32, 180)};
};

} // namespace orbisend
