/*
 * Watches the documents folder, waits until each file's size has settled, sorts readable files
 * into photos and videos, deletes what the library cannot take, and on the user's word saves the
 * sorted files one by one into the photo library. Folder events and a half-second recheck timer
 * drive directoryDidChange, which first moves any inbox contents up and then runs a pass on the
 * work queue. m_imagesInfo maps each name to either a pending size with the time it was seen or a
 * settled kind. Callbacks hold a weak pointer to m_self, which the destructor sets to null, so
 * late callbacks do nothing.
 */
#include "import/KPImagesWatcher.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "common/ApplicationNotifications.h"
#include "common/NotificationObjects.h"
#include "foundation/FileWriting.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TemporaryName.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "import/KPAssetsManager.h"
#include "info/ContentServer.h"
#include "platform/device/URLOpener.h"
#include "platform/media/Image.h"
#include "platform/media/MediaContent.h"
#include "platform/net/URLLoader.h"
#include "platform/photos/PhotoLibrary.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

constexpr double growthCheckInterval = 0.5;
// A size seen again this long after it was first seen counts as settled. A little under the
// interval: a real timer may fire a few milliseconds early.
constexpr double settledAfter = growthCheckInterval - 0.05;
constexpr double tutorialTimeout = 5.0;
constexpr double savedDisplaySeconds = 2.0;
// Tutorial answers longer than this count as no address.
constexpr std::size_t longestTutorialFile = 4096;
// Deleted like any other unusable file, but left out of the "Removed" banner count.
constexpr std::string_view finderLeftover = ".DS_Store";
constexpr std::string_view tutorialUnavailable
    = localizable("Video is currently unavailable, please try again later or check your internet connection.");

namespace fs = std::filesystem;

// Whether the entry is one the importer may touch: a regular file, or the inbox folder, reached
// either directly or through a link that stays inside the documents folder.
bool isImportableEntry(const fs::path& entry, const fs::path& documents, bool isInbox)
{
    // symlink_status looks at the entry itself. A link is followed only after its canonical target
    // has been shown to lie inside the canonical documents folder.
    std::error_code error;
    const fs::file_status own = fs::symlink_status(entry, error);
    if (error)
        return false;
    if (fs::is_symlink(own)) {
        const fs::path target = fs::weakly_canonical(entry, error);
        if (error)
            return false;
        const fs::path root = fs::weakly_canonical(documents, error);
        if (error)
            return false;
        // Compares path components. Every root component must match, and the target must have at
        // least one more, so a link to the folder itself fails. With root /home/u/Documents, the
        // target /home/u/Documents/a.jpg passes and /home/u/Pictures/a.jpg does not.
        const auto [rootEnd, targetAt] = std::ranges::mismatch(root, target);
        if (rootEnd != root.end() || targetAt == target.end())
            return false;
    }
    // Follows the link, or reads the plain entry, to check the final type: a folder for the inbox,
    // a regular file for everything else.
    const fs::file_status followed = fs::status(entry, error);
    if (error)
        return false;
    return isInbox ? fs::is_directory(followed) : fs::is_regular_file(followed);
}

bool nameIsTaken(const fs::path& path)
{
    std::error_code error;
    // A dangling link counts as taken because the link itself is examined. A failed lookup yields
    // a type other than not_found, so a name is reused only when it is known to be free.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

std::string trimmed(std::string_view text)
{
    // Space plus the control characters from tab through carriage return, 9 to 13.
    const auto isSpace = [](char character) { return character == ' ' || (character >= '\t' && character <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The first free name "base N.ext" in folder, counting from 1.
std::string freeNameInFolder(const fs::path& folder, const std::string& fileName)
{
    const fs::path name(fileName);
    const std::string base = name.stem().string();
    const std::string extension = name.extension().string();
    for (int number = 1;; ++number) {
        // With "beach.jpg", if "beach 1.jpg" is taken the result is "beach 2.jpg". The loop ends
        // only at a free name.
        std::string candidate = stringWithFormat("%@ %d", {base, number}) + extension;
        if (!nameIsTaken(folder / candidate))
            return candidate;
    }
}

// Forwards to the installed presenter, or logs what would have been shown.
class SharedImportPresenter final : public ImportPresenter {
public:
    void install(std::shared_ptr<ImportPresenter> presenter)
    {
        const std::lock_guard lock(m_mutex);
        m_presenter = std::move(presenter);
    }

    void queueAlert(ImportAlert alert) override
    {
        // installed() returns a copy of the pointer made under the lock, and the call happens
        // outside it, so the presenter stays alive for the call even if another one is installed
        // meanwhile.
        if (auto presenter = installed())
            presenter->queueAlert(std::move(alert));
        else
            Log::write("import: no screen to ask \"%s\"", alert.body.c_str());
    }
    void showProgress(const std::string& text) override
    {
        if (auto presenter = installed())
            presenter->showProgress(text);
    }
    void setProgressText(const std::string& text) override
    {
        if (auto presenter = installed())
            presenter->setProgressText(text);
    }
    void hideProgress(double afterDelay, std::function<void()> whenHidden) override
    {
        if (auto presenter = installed())
            presenter->hideProgress(afterDelay, std::move(whenHidden));
        else
            RunLoop::main().postAfter(afterDelay, std::move(whenHidden));
    }
    void showActivity(const std::string& text) override
    {
        if (auto presenter = installed())
            presenter->showActivity(text);
    }
    void hideActivity() override
    {
        if (auto presenter = installed())
            presenter->hideActivity();
    }

private:
    std::shared_ptr<ImportPresenter> installed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_presenter;
    }
    mutable std::mutex m_mutex;
    std::shared_ptr<ImportPresenter> m_presenter;
};

SharedImportPresenter& sharedPresenter()
{
    static SharedImportPresenter presenter;
    return presenter;
}

} // namespace

KPImagesWatcher::KPImagesWatcher(Services services)
    : m_services(std::move(services))
    , m_self(std::make_shared<KPImagesWatcher*>(this))
{
    Log::write("documents : %s", m_services.documents.c_str());
}

KPImagesWatcher::~KPImagesWatcher()
{
    *m_self = nullptr;
    stopWatching();
}

KPImagesWatcher& KPImagesWatcher::defaultWatcher()
{
    // Lives for the whole process, as the source list and the library's saves may call it
    // until the very end; never destroyed, so its queue is never joined during exit.
    static KPImagesWatcher* const shared = [] {
        Services services {RunLoop::main(), NotificationCenter::defaultCenter(), UserDefaults::standardUserDefaults(),
            KPAssetsManager::defaultAssetsLibrary(), FileSystem::posix(), sharedPresenter(), URLLoader::sharedLoader(),
            URLOpener::sharedOpener(), Paths::documents(), Paths::library(),
            ContentServer::urlForPath("/importingtutorial.txt")};
        return new KPImagesWatcher(std::move(services));
    }();
    return *shared;
}

void KPImagesWatcher::setPresenter(std::shared_ptr<ImportPresenter> presenter)
{
    sharedPresenter().install(std::move(presenter));
}

void KPImagesWatcher::startWatching()
{
    // Changes arrive as directoryDidChange calls on the loop. If the folder cannot be watched,
    // only the log entry is left and no pass runs.
    m_dirWatcher = DirectoryWatcher::watchFolderWithPath(m_services.documents, this, m_services.loop);
    if (!m_dirWatcher)
        Log::write("import: cannot watch %s", m_services.documents.c_str());
    // directoryDidChange returns at once without a queue, so passes run only between startWatching
    // and stopWatching.
    m_queue = std::make_unique<WorkQueue>("org.orbisend.controlImagesQueue");
    m_imagesInfo.clear();
    m_filesForSave.clear();
    // The first pass runs at once, for files that were already in the folder before watching
    // began.
    if (m_dirWatcher)
        directoryDidChange(*m_dirWatcher);
}

void KPImagesWatcher::stopWatching()
{
    m_dirWatcher.reset();
    // Stops a pending recheck from starting a pass after watching has ended.
    m_recheck.invalidate();
    m_imagesInfo.clear();
    m_queue.reset();
}

std::vector<std::string> KPImagesWatcher::documentsContents() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(m_services.documents, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        // Hidden names of copies still being written are skipped until they are renamed into
        // place.
        if (isTemporaryName(name))
            continue;
        // The inbox folder is kept only under its own name, and every other entry must be a
        // regular file.
        if (isImportableEntry(entry->path(), m_services.documents, name == InboxFolderName))
            names.push_back(std::move(name));
    }
    std::ranges::sort(names);
    return names;
}

void KPImagesWatcher::directoryDidChange(DirectoryWatcher&)
{
    if (!m_queue)
        return;
    std::vector<std::string> names = documentsContents();
    // True while any entry remains, and cleared below once a pass leaves nothing pending.
    m_importing = !names.empty();
    if (std::ranges::find(names, InboxFolderName) != names.end()) {
        controlInboxFolder();
        // Moving the files brings a change of its own; an inbox that could not be emptied must
        // still not keep the other files from being counted.
        names = documentsContents();
        std::erase(names, std::string(InboxFolderName));
        if (names.empty())
            return;
    }
    // A pass already running makes this call return; the next folder event or recheck picks the
    // change up.
    if (m_controlling)
        return;
    PassOutcome outcome;
    // sync waits for the block, so outcome is filled in before it is read below.
    m_queue->sync([&] {
        m_controlling = true;
        outcome = controlFilesForPaths(names);
        m_controlling = false;
    });
    if (outcome.pending) {
        // Only one recheck is armed at a time. It fires after 0.5 s and runs a fresh pass, but
        // only while the folder is still watched.
        if (!m_recheck.isValid())
            m_recheck = Timer::once(m_services.loop, growthCheckInterval, [this] {
                if (m_dirWatcher)
                    directoryDidChange(*m_dirWatcher);
            });
    } else {
        // Posted, so listeners hear about the sorted files on a later loop turn, and only if the
        // watcher still exists.
        m_services.loop.post([self = std::weak_ptr(m_self)] {
            if (const auto alive = self.lock(); alive && *alive != nullptr)
                (*alive)->postDidImport();
        });
        m_importing = false;
    }
    if (outcome.removed > 0)
        postBanner(localizablePlural("Removed %d files"), outcome.removed, NoticeKind::Success);
    if (outcome.added > 0)
        postBanner(localizablePlural("Added %d files"), outcome.added, NoticeKind::Success);
}

KPImagesWatcher::PassOutcome KPImagesWatcher::controlFilesForPaths(const std::vector<std::string>& names)
{
    PassOutcome outcome;
    // An empty folder drops every record, so files that are back later start over as new.
    if (names.empty()) {
        m_imagesInfo.clear();
        return outcome;
    }
    const std::set<std::string> present(names.begin(), names.end());
    // Forgets records of names that are no longer in the folder.
    std::erase_if(m_imagesInfo, [&](const auto& record) { return !present.contains(record.first); });
    const double now = m_services.loop.now();
    for (const std::string& name : names) {
        if (name == InboxFolderName)
            continue;
        const auto found = m_imagesInfo.find(name);
        if (found == m_imagesInfo.end()) {
            // A new name is recorded with size 0, so a file needs at least three passes. A 10 MB
            // file is seen at 0 s, records 10 MB at 0.5 s, and settles at 1.0 s, because the same
            // size was seen 0.5 s apart, which is at least 0.45 s.
            m_imagesInfo.emplace(name, PendingSize {0, now});
            outcome.pending = true;
            continue;
        }
        auto* pending = std::get_if<PendingSize>(&found->second);
        // A name that already has a kind is not checked again.
        if (pending == nullptr)
            continue;
        const fs::path path = pathFor(name);
        const std::uint64_t size = sizeForFileAtPath(path);
        // An empty file, or one whose size cannot be read, never settles: it stays pending and
        // keeps the recheck timer going.
        if (size != pending->size || size == 0) {
            *pending = PendingSize {size, now};
            outcome.pending = true;
            continue;
        }
        // Two checks that see the same size must lie a full interval apart: a pass that a folder
        // event starts right after another would otherwise take a file still being written.
        if (now - pending->since < settledAfter) {
            outcome.pending = true;
            continue;
        }
        // The kind is fixed here, and the file now appears in preparedFiles.
        if (canSaveFileAtPath(path)) {
            found->second = isVideoAtPath(path) ? MediaKind::Videos : MediaKind::Photos;
            ++outcome.added;
            continue;
        }
        // Files the library cannot take are deleted. If the delete fails, the name is marked
        // Unusable, so it is neither retried nor offered for saving.
        if (const std::error_code error = m_services.files.remove(path)) {
            Log::write("import: cannot delete %s: %s", path.c_str(), error.message().c_str());
            found->second = MediaKind::Unusable;
            continue;
        }
        m_imagesInfo.erase(found);
        if (name != finderLeftover)
            ++outcome.removed;
    }
    return outcome;
}

void KPImagesWatcher::controlInboxFolder()
{
    // Moves each finished inbox file into the documents folder, in name order, and removes the
    // inbox only once everything has gone.
    const fs::path inbox = m_services.documents / InboxFolderName;
    bool allMoved = true;
    std::error_code error;
    std::vector<fs::path> items;
    for (fs::directory_iterator entry(inbox, error), end; !error && entry != end; entry.increment(error))
        items.push_back(entry->path());
    std::ranges::sort(items);
    for (const fs::path& item : items) {
        const std::string name = item.filename().string();
        // A file still being copied in.
        if (isTemporaryName(name)) {
            allMoved = false;
            continue;
        }
        // A clashing name becomes "name N.ext"; see freeNameInFolder.
        std::string target = nameIsTaken(pathFor(name)) ? newFileNameForName(name) : name;
        // NewOnly refuses to overwrite. If the name was taken between the check and the rename,
        // one more try is made with a fresh free name.
        std::error_code moved = m_services.files.rename(item, pathFor(target), RenameMode::NewOnly);
        if (moved == std::errc::file_exists)
            moved = m_services.files.rename(item, pathFor(newFileNameForName(name)), RenameMode::NewOnly);
        if (moved) {
            Log::write("import: cannot move %s: %s", item.c_str(), moved.message().c_str());
            allMoved = false;
        }
    }
    // What could not be moved stays where the user can still find it.
    if (!allMoved)
        return;
    fs::remove_all(inbox, error);
    if (error)
        Log::write("import: cannot remove %s: %s", inbox.c_str(), error.message().c_str());
}

std::string KPImagesWatcher::newFileNameForName(const std::string& fileName) const
{
    return freeNameInFolder(m_services.documents, fileName);
}

bool KPImagesWatcher::isVideoAtPath(const fs::path& path) const
{
    // Whether a file is a video is left to the library's compatibility check.
    return m_services.library.videoAtPathIsCompatibleWithSavedPhotosAlbum(path.string());
}

bool KPImagesWatcher::canSaveFileAtPath(const fs::path& path) const
{
    // The library takes a photo whose header it can read; its pixels are decoded when shown.
    return isVideoAtPath(path) || imageFileIsReadable(path.string());
}

std::uint64_t KPImagesWatcher::sizeForFileAtPath(const fs::path& path) const
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // A size that cannot be read comes back as 0, which keeps the file pending.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

PreparedFiles KPImagesWatcher::preparedFiles() const
{
    PreparedFiles prepared;
    // Only settled Photos and Videos are listed; pending and Unusable names are left out.
    for (const auto& [name, record] : m_imagesInfo) {
        if (const auto* kind = std::get_if<MediaKind>(&record)) {
            if (*kind == MediaKind::Photos)
                prepared.Photos.push_back(name);
            else if (*kind == MediaKind::Videos)
                prepared.Videos.push_back(name);
        }
    }
    return prepared;
}

void KPImagesWatcher::postDidImport()
{
    const PreparedFiles prepared = preparedFiles();
    const auto names = [](const std::vector<std::string>& list) {
        Value::Array array;
        for (const std::string& name : list)
            array.emplace_back(name);
        return Value(std::move(array));
    };
    // The notification carries both name lists as arrays under "Photos" and "Videos", with the
    // watcher as sender.
    m_services.center.post(KPImagesWatcherDidImportNotofication,
        Value(Value::Dictionary {{"Photos", names(prepared.Photos)}, {"Videos", names(prepared.Videos)}}), this);
}

void KPImagesWatcher::postBanner(const std::string& format, int count, NoticeKind kind)
{
    m_services.center.post(ShowMessageNot, noticeObject(localizedPlural(format, count, {count}), kind), this);
}

void KPImagesWatcher::saveImportedFiles() { showMessageToSave(); }

void KPImagesWatcher::showMessageToSave()
{
    // Does nothing while a save run is active.
    if (m_saving)
        return;
    const PreparedFiles prepared = preparedFiles();
    const int count = static_cast<int>(prepared.Photos.size() + prepared.Videos.size());
    ImportAlert alert;
    alert.cancelTitle = localized("No");
    alert.buttonKind = AlertButtonKind::Positive;
    const auto self = std::weak_ptr(m_self);
    // Wraps a member step so that, when the alert's button is pressed, it runs on a later loop
    // turn and only if the watcher still exists.
    const auto later = [this, self](void (KPImagesWatcher::*step)()) {
        return [this, self, step] {
            // After the alert has gone.
            m_services.loop.post([self, step] {
                if (const auto alive = self.lock(); alive && *alive != nullptr)
                    ((*alive)->*step)();
            });
        };
    };
    // Three cases: files to save, with a Save button; nothing to save and no tutorial address,
    // with a plain explanation; nothing to save, with an offer to watch the tutorial.
    if (count > 0) {
        alert.body = localizedPlural("%@ will save %d file(s) in Photos Library.\n Do you want to save them ?", count,
            {localized("Program"), count});
        alert.buttonTitle = localized("Save");
        alert.action = later(&KPImagesWatcher::startSaving);
    } else if (m_services.tutorialAddress.empty()) {
        // No content server to ask for the video: say how importing works instead of offering it.
        alert.body = localizedFormat("You haven't file(s) for save. Put photos and videos into %@ and %@ imports them.",
            {m_services.documents.string(), localized("Program")});
        alert.cancelTitle = localized("Ok");
    } else {
        alert.body = localized(
            "You haven't file(s) for save. Do you want to watch video about how import images and videos ?");
        alert.buttonTitle = localized("Watch");
        alert.action = later(&KPImagesWatcher::openVideoTutorial);
    }
    m_services.presenter.queueAlert(std::move(alert));
}

void KPImagesWatcher::startSaving() { saveFilesToGallery(true); }

void KPImagesWatcher::saveFilesToGallery(bool firstCall)
{
    // The first call takes a snapshot of the sorted files, photos first and then videos. Later
    // calls come from saveDone and continue with what remains of that list.
    if (firstCall) {
        if (m_saving)
            return;
        m_services.presenter.showProgress(localized("Start saving..."));
        const PreparedFiles prepared = preparedFiles();
        m_filesForSave.assign(prepared.Photos.begin(), prepared.Photos.end());
        m_filesForSave.insert(m_filesForSave.end(), prepared.Videos.begin(), prepared.Videos.end());
        m_saveTotal = static_cast<int>(m_filesForSave.size());
        m_savedFiles.clear();
        m_failedSaves = 0;
        m_saving = true;
    }
    // An empty list finishes at once, including a first call with nothing prepared.
    if (m_filesForSave.empty()) {
        finishSaving();
        return;
    }
    const int left = static_cast<int>(m_filesForSave.size());
    // With 5 files and 3 left, this shows "Saved 2 of 5".
    m_services.presenter.setProgressText(localizedFormat("Saved %d of %d", {m_saveTotal - left, m_saveTotal}));
    const std::string name = m_filesForSave.front();
    const fs::path path = pathFor(name);
    const bool video = isVideoAtPath(path);
    // The library is given a second name for the file, a hard link or a copy, never the document
    // itself.
    Result<fs::path> second = secondNameForSaving(path);
    const auto self = std::weak_ptr(m_self);
    if (!second) {
        // A failure goes through a posted saveDone, the same route a library result takes, so the
        // run moves on to the next file.
        m_services.loop.post([self, name, error = second.error()] {
            if (const auto alive = self.lock(); alive && *alive != nullptr)
                (*alive)->saveDone(name, Error {error});
        });
        return;
    }
    PhotoLibrary& library = m_services.library;
    const std::string album = localized("Program");
    FileSystem& files = m_services.files;
    // Runs when the library reports a result. The scratch name is removed before the watcher
    // check, so it goes away even when the watcher is gone.
    auto stored = [self, name, album, &library, &files, scratch = *second](Result<std::string> url) {
        // The library took the second name in; when it did not, it is ours to remove.
        (void)files.remove(scratch);
        const auto alive = self.lock();
        if (!alive || *alive == nullptr)
            return;
        if (!url) {
            (*alive)->saveDone(name, Error {url.error()});
            return;
        }
        // In the library now, whatever becomes of the album: a failed album entry is logged, not
        // a reason to keep the file and save it twice.
        library.addAssetURL(*url, album, [name, reported = std::make_shared<bool>(false)](const Status& added) {
            if (!added && !std::exchange(*reported, true))
                Log::write("import: %s saved, not added to its album: %s", name.c_str(), added.error().c_str());
        });
        (*alive)->saveDone(name, success());
    };
    if (video)
        library.writeVideoAtPathToSavedPhotosAlbum(second->string(), std::move(stored));
    else
        library.writeImageAtPathToSavedPhotosAlbum(second->string(), std::move(stored));
}

Result<fs::path> KPImagesWatcher::secondNameForSaving(const fs::path& file)
{
    // The library takes in the file it is given; a hard link hands it the bytes without a copy,
    // and the file stays in the documents folder until the user lets it go.
    std::error_code error;
    // A failure to create the folder is not reported here; the link or the copy that follows
    // reports it instead.
    fs::create_directories(m_services.scratchFolder, error);
    const fs::path scratch = temporarySibling(m_services.scratchFolder / ("import-" + file.filename().string()));
    // A link that succeeds hands back the scratch name; otherwise the file is copied into the
    // scratch folder.
    if (!m_services.files.link(file, scratch))
        return scratch;
    Result<fs::path> copy = copyToTemporaryFile(m_services.files, file, m_services.scratchFolder / file.filename(),
        TemporaryKind::NewContents, FlushTiming::Later);
    if (!copy)
        return Error {"cannot copy " + file.string() + ": " + copy.error()};
    return copy;
}

void KPImagesWatcher::saveDone(const std::string& name, const Status& outcome)
{
    // A result that does not match the head of the list, or that arrives when no run is active, is
    // ignored, so it cannot pop the wrong file.
    if (!m_saving || m_filesForSave.empty() || m_filesForSave.front() != name)
        return;
    m_filesForSave.pop_front();
    if (outcome) {
        m_savedFiles.push_back(name);
    } else {
        ++m_failedSaves;
        Log::write("import: could not save %s: %s", name.c_str(), outcome.error().c_str());
    }
    // Each finished file starts the next, until the list is empty and finishSaving runs.
    saveFilesToGallery(false);
}

void KPImagesWatcher::finishSaving()
{
    m_saving = false;
    // The final text counts only successes; failures get an error banner instead.
    m_services.presenter.setProgressText(localizedPlural(
        "Saved %d files", static_cast<int>(m_savedFiles.size()), {static_cast<int>(m_savedFiles.size())}));
    if (m_failedSaves > 0)
        postBanner(localizablePlural("Could not save %d files"), m_failedSaves, NoticeKind::Error);
    // The count stays on screen for 2 s before the display is hidden, and then comes the offer to
    // remove the saved files.
    m_services.presenter.hideProgress(savedDisplaySeconds, [self = std::weak_ptr(m_self)] {
        if (const auto alive = self.lock(); alive && *alive != nullptr)
            (*alive)->removeSavedFiles();
    });
}

void KPImagesWatcher::removeSavedFiles()
{
    // If nothing was saved, listeners only get the current lists.
    if (m_savedFiles.empty()) {
        postDidImport();
        return;
    }
    // The autoremove setting deletes the saved files without asking.
    if (m_services.defaults.boolForKey(AutoremoveKey)) {
        removeAllFiles();
        return;
    }
    const auto self = std::weak_ptr(m_self);
    // Unlike the save offer's wrapper, this runs the step right away from the button action, with
    // the same check that the watcher is alive.
    const auto run = [self](void (KPImagesWatcher::*step)()) {
        return [self, step] {
            if (const auto alive = self.lock(); alive && *alive != nullptr)
                ((*alive)->*step)();
        };
    };
    ImportAlert alert;
    alert.body = localized("Do you want to remove saved files ?");
    alert.cancelTitle = localized("No");
    alert.cancelAction = run(&KPImagesWatcher::keepSavedFiles);
    alert.buttonTitle = localized("Remove");
    alert.buttonKind = AlertButtonKind::Destructive;
    alert.action = run(&KPImagesWatcher::removeAllFiles);
    m_services.presenter.queueAlert(std::move(alert));
}

void KPImagesWatcher::keepSavedFiles()
{
    m_savedFiles.clear();
    for (auto& [name, record] : m_imagesInfo) {
        // Pending and Unusable records are left as they are; each other record is sorted again
        // from the file on disk.
        if (!std::holds_alternative<MediaKind>(record) || std::get<MediaKind>(record) == MediaKind::Unusable)
            continue;
        record = isVideoAtPath(pathFor(name)) ? MediaKind::Videos : MediaKind::Photos;
        postDidImport();
    }
}

void KPImagesWatcher::removeAllFiles()
{
    int removed = 0;
    // Only files from this run are deleted. A file that cannot be deleted keeps its record and
    // stays on offer.
    for (const std::string& name : m_savedFiles) {
        if (const std::error_code error = m_services.files.remove(pathFor(name))) {
            Log::write("import: cannot delete %s: %s", name.c_str(), error.message().c_str());
            continue;
        }
        m_imagesInfo.erase(name);
        ++removed;
    }
    m_savedFiles.clear();
    if (removed > 0)
        postBanner(localizablePlural("Removed %d files"), removed, NoticeKind::Success);
    postDidImport();
}

void KPImagesWatcher::openVideoTutorial()
{
    m_services.presenter.showActivity(localized("Loading..."));
    const auto self = std::weak_ptr(m_self);
    // Runs on every outcome: it hides the spinner, then opens the address only if it is a web
    // address the opener can handle, and shows the unavailable alert otherwise.
    const auto finished = [self](std::string address) {
        const auto alive = self.lock();
        if (!alive || *alive == nullptr)
            return;
        KPImagesWatcher& watcher = **alive;
        watcher.m_services.presenter.hideActivity();
        URLOpener& opener = watcher.m_services.opener;
        // The address comes from a server: only a web page is handed to the desktop.
        if (URLOpener::isWebAddress(address) && opener.canOpenURL(address)) {
            opener.openURL(address);
            return;
        }
        ImportAlert alert;
        alert.body = localized(tutorialUnavailable);
        alert.cancelTitle = localized("Ok");
        watcher.m_services.presenter.queueAlert(std::move(alert));
    };
    if (m_services.tutorialAddress.empty()) {
        // With no address, the empty answer is posted, so the unavailable alert comes on a later
        // turn, as a network answer would.
        m_services.loop.post([finished] { finished({}); });
        return;
    }
    const URLRequest request = URLRequest::requestWithURL(
        m_services.tutorialAddress, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, tutorialTimeout);
    m_services.loader.sendAsynchronousRequest(
        request, [finished](const URLResponse& response, const Data& data, const URLError* error) {
            // Accepts status 0 or any 2xx status with a body of at most 4096 bytes. Anything else
            // becomes an empty address and so leads to the unavailable alert.
            const bool answered = error == nullptr
                && (response.statusCode == 0 || (response.statusCode >= 200 && response.statusCode < 300))
                && data.size() <= longestTutorialFile;
            // Trimming drops surrounding whitespace, such as a trailing newline in the text file.
            finished(answered ? trimmed(std::string(data.begin(), data.end())) : std::string());
        });
}

// Copies the given files into the documents folder's inbox for the watcher to pick up. It stops at
// the first failure, and copies already made stay in place.
Status KPImagesWatcher::openFilesInApplication(
    FileSystem& files, const fs::path& documents, std::span<const fs::path> paths)
{
    const fs::path inbox = documents / InboxFolderName;
    std::error_code error;
    fs::create_directories(inbox, error);
    if (error)
        return Error {"cannot make " + inbox.string() + ": " + error.message()};
    for (const fs::path& path : paths) {
        // Links are followed, and a path whose status cannot be read is treated as not a file.
        if (!fs::is_regular_file(path, error))
            return Error {path.string() + " is not a file"};
        const std::string name = path.filename().string();
        // A clash inside the inbox becomes "name N.ext", counting from 1.
        const std::string target = nameIsTaken(inbox / name) ? freeNameInFolder(inbox, name) : name;
        // Copied under a hidden name and renamed, so the watcher never sees half a file appear.
        Result<fs::path> copy
            = copyToTemporaryFile(files, path, inbox / target, TemporaryKind::NewContents, FlushTiming::Later);
        if (!copy)
            return Error {"cannot copy " + path.string() + ": " + copy.error()};
        // NewOnly will not overwrite a file that appeared meanwhile. On failure, the hidden copy
        // is removed.
        if (const std::error_code renamed = files.rename(*copy, inbox / target, RenameMode::NewOnly)) {
            (void)files.remove(*copy);
            return Error {"cannot copy " + path.string() + ": " + renamed.message()};
        }
    }
    return success();
}

} // namespace orbisend
