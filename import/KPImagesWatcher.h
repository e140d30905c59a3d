#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/ApplicationNotifications.h"
#include "foundation/FileSystem.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Result.h"
#include "foundation/RunLoop.h"
#include "foundation/WorkQueue.h"
#include "import/ImportPresenter.h"
#include "import/ImportedFilesSource.h"
#include "platform/fswatch/DirectoryWatcher.h"

namespace orbisend {

class PhotoLibrary;
class URLLoader;
class URLOpener;
class UserDefaults;

inline constexpr std::string_view InboxFolderName = "Inbox";

// Imports what the user drops into the documents folder (directly, or through "Open with",
// which puts files into its "Inbox"): waits until each new file has stopped growing, sorts the
// files into photos and videos by their content, deletes what the library cannot store, and on
// request saves them into the app's album, then removes them. Only regular files count:
// sub-folders and symbolic links that lead out of the folder are left alone. Main thread only;
// the sorting runs on a queue of its own while the main thread waits.
class KPImagesWatcher final : public ImportedFilesSource, private DirectoryWatcherDelegate {
public:
    struct Services {
        RunLoop& loop;
        NotificationCenter& center;
        UserDefaults& defaults;
        PhotoLibrary& library;
        // Every read, link, rename and delete of the imported files goes through it.
        FileSystem& files;
        ImportPresenter& presenter;
        URLLoader& loader;
        URLOpener& opener;
        std::filesystem::path documents;
        // Where a file's second name waits while the library takes it in (the Library folder).
        std::filesystem::path scratchFolder;
        // The tutorial's address file on the content server; empty when there is no server.
        std::string tutorialAddress;
    };

    explicit KPImagesWatcher(Services services);
    ~KPImagesWatcher() override;
    KPImagesWatcher(const KPImagesWatcher&) = delete;
    KPImagesWatcher& operator=(const KPImagesWatcher&) = delete;

    // The shared watcher on the home's documents folder and the shared services. The window
    // installs its presenter first; until then questions are logged and not asked.
    static KPImagesWatcher& defaultWatcher();
    static void setPresenter(std::shared_ptr<ImportPresenter> presenter);

    // ImportedFilesSource: what the source list uses.
    void startWatching() override;
    PreparedFiles preparedFiles() const override;
    bool saving() const override { return m_saving; }
    void saveImportedFiles() override;

    void stopWatching();
    void controlInboxFolder();
    std::string newFileNameForName(const std::string& fileName) const;
    bool canSaveFileAtPath(const std::filesystem::path& path) const;
    bool isVideoAtPath(const std::filesystem::path& path) const;
    std::uint64_t sizeForFileAtPath(const std::filesystem::path& path) const;
    void showMessageToSave();
    void saveFilesToGallery(bool firstCall);
    void removeSavedFiles();
    // Deletes the files the last save run stored; those it could not store stay.
    void removeAllFiles();
    void openVideoTutorial();

    // "Open with": copies files into the inbox of documents, where the watcher finds them. Names
    // that clash inside the inbox get a number, as in the documents folder.
    static Status openFilesInApplication(
        FileSystem& files, const std::filesystem::path& documents, std::span<const std::filesystem::path> paths);

private:
    // Unusable: a file that could be neither stored nor deleted; it is not offered again.
    enum class MediaKind { Photos, Videos, Unusable };
    // A file still growing (or empty): its size at the last check, and when that size was first
    // seen.
    struct PendingSize {
        std::uint64_t size = 0;
        double since = 0;
    };
    using ImageRecord = std::variant<PendingSize, MediaKind>;
    struct PassOutcome {
        bool pending = false;
        int added = 0;
        int removed = 0;
    };

    void directoryDidChange(DirectoryWatcher& folderWatcher) override;
    std::vector<std::string> documentsContents() const;
    PassOutcome controlFilesForPaths(const std::vector<std::string>& names);
    void postDidImport();
    void postBanner(const std::string& format, int count, NoticeKind kind);
    void startSaving();
    void saveDone(const std::string& name, const Status& outcome);
    void finishSaving();
    void keepSavedFiles();
    Result<std::filesystem::path> secondNameForSaving(const std::filesystem::path& file);
    std::filesystem::path pathFor(const std::string& name) const { return m_services.documents / name; }

    Services m_services;
    std::unique_ptr<WorkQueue> m_queue;
    bool m_controlling = false;
    std::unique_ptr<DirectoryWatcher> m_dirWatcher;
    std::map<std::string, ImageRecord> m_imagesInfo;
    std::deque<std::string> m_filesForSave;
    bool m_saving = false;
    bool m_importing = false;
    Timer m_recheck;
    // The save run: how many files it set out with, and what became of them.
    int m_saveTotal = 0;
    std::vector<std::string> m_savedFiles;
    int m_failedSaves = 0;
    // Lets late completions (library saves, the tutorial request) know the watcher is gone.
    std::shared_ptr<KPImagesWatcher*> m_self;
};

} // namespace orbisend
