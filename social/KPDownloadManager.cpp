/*
 * Runs the download cache. It keeps an in-memory index (m_cache) that a KPCacheIndexWriter writes
 * back to disk, a list of live download objects, and a scheduler that runs at most
 * m_simultantDownloads of them, by priority, while the host is reachable. Requests go through
 * makeDownloadObject, which answers from a finished index entry, reuses a live object for the
 * address, or makes a new one. Objects report back through the delegate callbacks at the end,
 * which update the index, drop the object from the live list and reschedule. Every index change
 * goes through indexChanged so that the writer picks it up.
 */
#include "social/KPDownloadManager.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "platform/net/Reachability.h"
#include "platform/net/URLLoader.h"
#include "social/CacheFileSystem.h"
#include "social/FBConfiguration.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPCacheFolder.h"
#include "social/KPCacheIndexWriter.h"
#include "social/KPDownloadProgressView.h"

namespace orbisend {

namespace {

// Guards sharedManager, the instance that defaultManager returns and setDefaultManager replaces.
std::mutex sharedMutex;
std::shared_ptr<KPDownloadManager> sharedManager;

} // namespace

KPDownloadManager& KPDownloadManager::defaultManager()
{
    std::lock_guard lock(sharedMutex);
    // Made on the first call, from the main loop, the shared loader and notification center, the
    // POSIX file system, and the cache folder under the library folder.
    if (!sharedManager) {
        sharedManager = std::make_shared<KPDownloadManager>(Services {RunLoop::main(), URLLoader::sharedLoader(),
            NotificationCenter::defaultCenter(), CacheFileSystem::posix(), Paths::library() / KPCacheFolder::folderName,
            FBConfiguration::current().graphHostName()});
    }
    return *sharedManager;
}

void KPDownloadManager::setDefaultManager(std::shared_ptr<KPDownloadManager> manager)
{
    std::shared_ptr<KPDownloadManager> previous;
    {
        std::lock_guard lock(sharedMutex);
        // The old manager is moved into previous so that its destructor runs after the lock is
        // released, not while the lock is held. That destructor detaches objects and waits for
        // pending index writes.
        previous = std::exchange(sharedManager, std::move(manager));
    }
}

KPDownloadManager::KPDownloadManager(Services services)
    : m_services(std::move(services))
    , m_folder(std::make_shared<KPCacheFolder>(m_services.files, m_services.cacheFolder))
{
    // Built once and shared by every object that newObject makes, so all of them get the same
    // loop, loader, folder, timeout and retry settings.
    m_objectServices = std::make_shared<const KPDownloadObject::Services>(KPDownloadObject::Services {
        m_services.loop, m_services.loader, m_folder, m_services.timeoutInterval, m_services.retry});
    m_reachabilityObserver = ScopedObserver(m_services.center, std::string(kNetworkReachabilityChangedNotification),
        [this](const Notification&) { reachabilityChanged(); });
    // A failure to create the folder is only logged; construction goes on.
    if (const Status created = m_services.files.createFolder(m_folder->path()); !created)
        Log::write("%s", created.error().c_str());
    loadCache();
    // The writer must exist before removeFilesUnnecessaryFiles runs, because that method calls
    // indexChanged, which dereferences m_writer, when it takes files back.
    m_writer = std::make_unique<KPCacheIndexWriter>(
        m_services.loop, m_services.files, m_folder->indexFile(), m_services.indexWriteDelay);
    // With no host name no monitor is made. m_internetAvailable is then set true below, and
    // reachabilityChanged keeps it true.
    if (!m_services.hostName.empty())
        m_reach_net = Reachability::reachabilityWithHostName(m_services.hostName);
    if (m_reach_net)
        m_reach_net->startNotifier();
    else
        m_internetAvailable = true; // nothing to watch: never wait for a host
    // Runs last, once the index is loaded, so it keeps every file the index names and judges only
    // the rest.
    removeFilesUnnecessaryFiles();
}

KPDownloadManager::~KPDownloadManager()
{
    for (const auto& object : m_downloadObjects)
        object->detach();
    m_downloadObjects.clear();
    // Writes any pending index change and waits for it, so the file on disk holds the manager's
    // last state.
    m_writer->synchronize();
}

const std::filesystem::path& KPDownloadManager::cacheFolder() const { return m_folder->path(); }

std::uint64_t KPDownloadManager::cacheSize() const { return folderSize(cacheFolder()); }

// Sums only the regular files directly in folder, without descending into subfolders. A file whose
// size cannot be read is skipped, and an iteration error ends the walk with the total so far.
// Example: two files of 100 and 250 bytes plus a subfolder give 350.
std::uint64_t KPDownloadManager::folderSize(const std::filesystem::path& folder)
{
    std::uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code sizeError;
        if (!entry->is_regular_file(sizeError))
            continue;
        const std::uintmax_t size = entry->file_size(sizeError);
        if (!sizeError)
            total += size;
    }
    return total;
}

void KPDownloadManager::setProgressViewFactory(std::function<std::shared_ptr<KPDownloadProgressView>()> factory)
{
    m_progressViewFactory = std::move(factory);
}

void KPDownloadManager::synchronizeCache() { m_writer->synchronize(); }

void KPDownloadManager::loadCache()
{
    const std::filesystem::path file = m_folder->indexFile();
    // When fileSize yields nothing for the index file, loading is skipped quietly and m_cache
    // stays empty.
    if (!m_services.files.fileSize(file))
        return;
    const Result<Data> bytes = m_services.files.readFile(file, PropertyList::maximumBytes);
    // A read failure is turned into the same Result type, so unreadable and unparsable files share
    // one log path.
    Result<KPCacheIndex::ReadResult> read = bytes ? KPCacheIndex::read(*bytes, m_folder->path())
                                                  : Result<KPCacheIndex::ReadResult>(Error {bytes.error()});
    if (!read) {
        Log::write(
            "the download cache index is damaged (%s); rebuilding it from the cached files", read.error().c_str());
        // m_cache stays empty. The later scan in removeFilesUnnecessaryFiles takes files back from
        // their records, which is the rebuilding the message refers to.
        return;
    }
    if (read->droppedEntries > 0)
        Log::write("the download cache index had %zu unusable entries", read->droppedEntries);
    m_cache = std::move(read->index);
}

// Reads the file fresh from disk rather than copying m_cache, so changes still waiting for the
// writer are not in the result. Any read or parse failure gives an empty index.
KPCacheIndex KPDownloadManager::getCache() const
{
    const Result<Data> bytes = m_services.files.readFile(m_folder->indexFile(), PropertyList::maximumBytes);
    if (!bytes)
        return {};
    Result<KPCacheIndex::ReadResult> read = KPCacheIndex::read(*bytes, m_folder->path());
    if (!read)
        return {};
    return std::move(read->index);
}

KPDownloadResult KPDownloadManager::startDownloadFromURL(
    const std::string& url, std::string forKey, const std::string& toFilePath)
{
    return makeDownloadObject(url, std::move(forKey), toFilePath, true);
}

KPDownloadResult KPDownloadManager::createDownloadObjectFromURL(
    const std::string& url, std::string forKey, const std::string& toFilePath)
{
    return makeDownloadObject(url, std::move(forKey), toFilePath, false);
}

KPDownloadResult KPDownloadManager::makeDownloadObject(
    const std::string& url, std::string key, const std::string& path, bool start)
{
    // An empty key is stored as NullKey, so the index entry and the object share one key for
    // keyless requests.
    if (key.empty())
        key = NullKey;
    std::string requested;
    // A requested path is used only when the folder accepts it as a file inside itself. Otherwise
    // the path stays empty and the object gets a generated name.
    if (!path.empty()) {
        if (const std::optional<std::filesystem::path> inside = m_folder->fileInside(path))
            requested = inside->string();
        else
            Log::write("download: %s is not a file of the cache folder; a generated name is used", path.c_str());
    }
    const KPCacheEntry* entry = m_cache.entry(url, key);
    // A finished entry answers the request without any object. Example: an entry {url,
    // ".../a.jpg", finished} with no requested path returns that entry; a request for ".../b.jpg"
    // goes on to the steps below.
    if (entry != nullptr && entry->Finished && (requested.empty() || requested == entry->FilePath))
        return *entry;

    // A second object for an address would write a second file, or the same file twice.
    if (std::shared_ptr<KPDownloadObject> live = downloadObjectWithURL(url);
        live && (requested.empty() || live->file_path() == requested)) {
        const KPDownloadStatus status = live->status();
        // A live object is started only when it is Created or Paused. Offline it is paused
        // instead, so the host's return starts it. Downloading or Failed objects are returned
        // untouched.
        if (start && (status == KPDownloadStatus::Created || status == KPDownloadStatus::Paused)) {
            if (m_internetAvailable)
                live->startDownload();
            else
                live->pause();
        }
        return live;
    }

    std::string file = requested;
    // With no requested path, an unfinished entry's file is handed to the new object, so it names
    // the same file as that entry.
    if (file.empty() && entry != nullptr && !entry->Finished)
        file = entry->FilePath;
    std::shared_ptr<KPDownloadObject> object = newObject(url, std::move(key), std::move(file));
    // The object joins the live list before it is started, because starting can fail it at once,
    // and the failure callback removes it from this list.
    m_downloadObjects.push_back(object);
    if (start) {
        // Paused rather than left as created, so that the host's return starts it.
        if (m_internetAvailable)
            object->startDownload();
        else
            object->pause();
    }
    return object;
}

std::shared_ptr<KPDownloadObject> KPDownloadManager::newObject(
    const std::string& url, std::string key, std::string path)
{
    auto object = std::make_shared<KPDownloadObject>(url, m_objectServices);
    // Setting the manager as the delegate is what routes the object's start, progress, failure and
    // finish callbacks to the overloads below.
    object->setDelegate(this);
    object->setKey(std::move(key));
    object->setFile_path(std::move(path));
    if (m_progressViewFactory)
        object->setProgressView(m_progressViewFactory());
    return object;
}

std::shared_ptr<KPDownloadObject> KPDownloadManager::reloadDownloadObjectFromURL(
    const std::string& url, std::string forKey)
{
    if (forKey.empty())
        forKey = NullKey;
    // The fresh object replaces any live one: two would write one file.
    std::erase_if(m_downloadObjects, [&](const std::shared_ptr<KPDownloadObject>& object) {
        if (object->url() != url)
            return false;
        object->detach();
        return true;
    });
    std::string path;
    // The file is found under any key, deleted, and its path given to the new object, which is not
    // started here.
    if (const KPCacheEntry* entry = m_cache.entry(url)) {
        path = entry->FilePath;
        m_services.files.remove(path);
        m_folder->fileRemoved(path);
    }
    std::shared_ptr<KPDownloadObject> object = newObject(url, forKey, path);
    m_downloadObjects.push_back(object);
    // Only the entry under forKey is removed from the index.
    if (m_cache.remove(forKey, url))
        indexChanged();
    return object;
}

std::optional<KPCacheEntry> KPDownloadManager::existFileFromURL(std::string_view url, std::string_view withKey) const
{
    // A copy is returned because the pointer refers to an entry that the index may replace or drop
    // on a later change.
    if (const KPCacheEntry* entry = m_cache.entry(url, withKey))
        return *entry;
    return std::nullopt;
}

std::optional<KPCacheEntry> KPDownloadManager::existFileFromURL(std::string_view url) const
{
    if (const KPCacheEntry* entry = m_cache.entry(url))
        return *entry;
    return std::nullopt;
}

std::shared_ptr<KPDownloadObject> KPDownloadManager::downloadObjectWithURL(std::string_view url) const
{
    // Each of these lookups scans the live list linearly and returns the first match in list
    // order.
    for (const auto& object : m_downloadObjects)
        if (object->url() == url)
            return object;
    return nullptr;
}

std::shared_ptr<KPDownloadObject> KPDownloadManager::downloadObjectForKey(std::string_view key) const
{
    for (const auto& object : m_downloadObjects)
        if (object->key() == key)
            return object;
    return nullptr;
}

std::shared_ptr<KPDownloadObject> KPDownloadManager::downloadObjectForPath(std::string_view path) const
{
    for (const auto& object : m_downloadObjects)
        if (object->file_path() == path)
            return object;
    return nullptr;
}

std::string KPDownloadManager::createKey() const
{
    // Example: if Key0 and Key1 are taken by the index or by a live object, Key2 is returned. A
    // key counts as used in either place.
    const auto used = [this](const std::string& key) { return m_cache.containsKey(key) || downloadObjectForKey(key); };
    if (!used("Key0"))
        return "Key0";
    for (int number = 1;; ++number) {
        std::string key = "Key" + std::to_string(number);
        if (!used(key))
            return key;
    }
}

void KPDownloadManager::linkOriginalURL(
    const std::string& originalURL, const std::string& forURL, std::string_view withKey)
{
    if (originalURL.empty() || forURL.empty())
        return;
    // The link is kept in memory so that entries added when a download starts or finishes carry
    // it, even when no entry exists yet.
    m_originalURLs.insert_or_assign(forURL, originalURL);
    const KPCacheEntry* entry = m_cache.entry(forURL, withKey);
    // When there is no entry, or the entry already has this link, nothing is rewritten and no
    // index write is scheduled.
    if (entry == nullptr || entry->OriginalURL == originalURL)
        return;
    KPCacheEntry linked = *entry;
    linked.OriginalURL = originalURL;
    m_cache.replaceOrAppend(withKey, std::move(linked));
    indexChanged();
}

std::string KPDownloadManager::originalURLFor(const std::string& url) const
{
    const auto found = m_originalURLs.find(url);
    return found == m_originalURLs.end() ? std::string() : found->second;
}

void KPDownloadManager::prepareForSimultantDownloads()
{
    // Starting an object can fail it at once, and its failure schedules again from inside this
    // walk; the inner call only asks for another round, so no walk works on a stale order.
    if (m_scheduling) {
        m_scheduleAgain = true;
        return;
    }
    m_scheduling = true;
    do {
        m_scheduleAgain = false;
        // -1 means no limit, so nothing is scheduled. Negative values other than -1 count as 0,
        // and 0 slots pause every running object.
        if (m_simultantDownloads == -1 || m_downloadObjects.empty() || !m_internetAvailable)
            break;
        // The slots go to the highest priorities, the earlier object first among equals. Only
        // those few are picked out: sorting thousands of objects at every finish held the loop.
        const std::size_t slots = static_cast<std::size_t>(std::max(m_simultantDownloads, 0));
        std::vector<std::shared_ptr<KPDownloadObject>> chosen;
        chosen.reserve(slots + 1);
        for (const auto& object : m_downloadObjects) {
            if (slots == 0)
                break;
            // chosen stays sorted by descending priority. Example: with 2 slots and priorities 1,
            // 3, 3, 2 in list order, chosen goes [1], [3,1], [3,3,1] trimmed to [3,3], and the 2
            // is skipped.
            if (chosen.size() == slots && object->priority() <= chosen.back()->priority())
                continue;
            // upper_bound under greater places the object after every entry of equal priority, so
            // among equals the earlier object keeps its slot.
            const auto place = std::ranges::upper_bound(
                chosen, object->priority(), std::ranges::greater {}, &KPDownloadObject::priority);
            chosen.insert(place, object);
            if (chosen.size() > slots)
                chosen.pop_back();
        }
        // Pausing reports nothing to the manager, so the live list stays as it is meanwhile.
        for (const auto& object : m_downloadObjects)
            if (object->status() == KPDownloadStatus::Downloading && std::ranges::find(chosen, object) == chosen.end())
                object->pause();
        // Running objects outside chosen were paused first, freeing their connections. Chosen
        // objects that are already running or have failed are left as they are.
        for (const auto& object : chosen)
            if (object->status() != KPDownloadStatus::Downloading && object->status() != KPDownloadStatus::Failed)
                object->startDownload();
    } while (m_scheduleAgain);
    m_scheduling = false;
}

void KPDownloadManager::allPause()
{
    for (const auto& object : m_downloadObjects)
        if (object->status() == KPDownloadStatus::Downloading || object->isWaitingToRetry())
            object->pause();
}

void KPDownloadManager::allResume()
{
    if (!m_internetAvailable)
        return;
    // With a limit the scheduler picks which paused ones run; starting them all first would
    // open connections only to cancel them.
    if (m_simultantDownloads == -1) {
        // Iterates over a copy, because starting an object can fail it and the failure callback
        // erases it from m_downloadObjects.
        const std::vector<std::shared_ptr<KPDownloadObject>> objects = m_downloadObjects;
        for (const auto& object : objects)
            if (object->status() == KPDownloadStatus::Paused)
                object->startDownload();
    }
    // Always called; with no limit it returns at once.
    prepareForSimultantDownloads();
}

void KPDownloadManager::pauseObjects(std::span<const std::shared_ptr<KPDownloadObject>> objects)
{
    // Null pointers are skipped, and only running objects are paused.
    for (const auto& object : objects)
        if (object && object->status() == KPDownloadStatus::Downloading)
            object->pause();
}

void KPDownloadManager::clearCache()
{
    m_services.files.removeFolder(m_folder->path());
    if (const Status created = m_services.files.createFolder(m_folder->path()); !created)
        Log::write("%s", created.error().c_str());
    m_folder->allFilesRemoved();
    // Entries of files that are gone would report them as cached; running downloads add theirs
    // again as they start.
    m_cache = {};
    indexChanged();
    // A running download's file is gone: start it again, or it would finish into nothing.
    const std::vector<std::shared_ptr<KPDownloadObject>> objects = m_downloadObjects;
    for (const auto& object : objects)
        if (object->status() == KPDownloadStatus::Downloading)
            object->reloadDownload();
}

void KPDownloadManager::removeFilesUnnecessaryFiles()
{
    std::set<std::string, std::less<>> referenced;
    // Entries are matched to files by their plain file names, so a path that is not a plain name
    // protects no file.
    for (const std::string& key : m_cache.keys())
        for (const KPCacheEntry& entry : m_cache.entries(key))
            if (const auto name = KPCacheIndex::plainFileName(entry.FilePath))
                referenced.insert(*name);
    std::vector<std::string> names = m_services.files.fileNames(m_folder->path());
    // Sorted so that adopted files are appended to the index in name order.
    std::ranges::sort(names);
    std::size_t adopted = 0;
    for (const std::string& name : names) {
        // The index file itself and every file the index names are kept.
        if (name == KPCacheIndex::fileName || referenced.contains(name))
            continue;
        const std::filesystem::path file = m_folder->path() / name;
        // A file the index does not name but whose record says what it is: the index was
        // damaged, or quitting came before its last write. Take it back instead of deleting it.
        std::optional<KPCacheFileRecord> record;
        if (const std::optional<std::string> text = m_services.files.readRecord(file))
            record = KPCacheFileRecord::parse(*text);
        if (record && KPCacheIndex::plainFileName(name) && !m_cache.entry(record->URL, record->key)) {
            // A file counts as whole only when its record says finished and its size equals the
            // record's length. Example: a length of 2048 with a 1024-byte file is adopted as
            // unfinished. A negative length is never cast.
            const bool whole = record->finished && record->length >= 0
                && m_services.files.fileSize(file) == static_cast<std::uint64_t>(record->length);
            m_cache.append(record->key, KPCacheEntry {record->URL, file.string(), whole});
            ++adopted;
            continue;
        }
        // Removed are files with no readable record, with a name that is not plain, or whose
        // address the index already has under the record's key.
        m_services.files.remove(file);
    }
    // A write is scheduled only when something was adopted.
    if (adopted > 0) {
        Log::write("download cache: %zu files taken back into the index from their records", adopted);
        indexChanged();
    }
}

void KPDownloadManager::logCountDownloadingObjects() const
{
    const auto downloading = std::ranges::count_if(
        m_downloadObjects, [](const auto& object) { return object->status() == KPDownloadStatus::Downloading; });
    Log::write(
        "downloading objects: %d of: %d", static_cast<int>(downloading), static_cast<int>(m_downloadObjects.size()));
}

void KPDownloadManager::downloadObject(KPDownloadObject& downloadObject, const std::string& willStartDownloadFromURL)
{
    // The unfinished entry is added only when the address is absent under every key, and it
    // carries any in-memory link.
    if (m_cache.entry(willStartDownloadFromURL) == nullptr) {
        m_cache.append(downloadObject.key(),
            KPCacheEntry {
                willStartDownloadFromURL, downloadObject.file_path(), false, originalURLFor(willStartDownloadFromURL)});
        indexChanged();
    }
    prepareForSimultantDownloads();
}

void KPDownloadManager::downloadObject(
    KPDownloadObject& downloadObject, const std::string& failedDownloadFromURL, const KPDownloadError*)
{
    // keep holds a strong reference, so the object outlives removeLiveObject while its own
    // callback is still running.
    const auto keep = downloadObject.shared_from_this();
    // The entry is removed only under the object's key.
    if (m_cache.remove(downloadObject.key(), failedDownloadFromURL))
        indexChanged();
    removeLiveObject(downloadObject);
    prepareForSimultantDownloads();
}

void KPDownloadManager::downloadObject(KPDownloadObject& downloadObject, float)
{
    post(kDidChangeProgressDownloadFile, downloadObject);
}

void KPDownloadManager::downloadObject(
    KPDownloadObject& downloadObject, const std::string& didFinishDownloadFromURL, const std::string& withFileToPath)
{
    const auto keep = downloadObject.shared_from_this();
    // The in-memory link wins. Failing that, the earlier entry's link is kept, so a download run
    // again does not lose it.
    std::string original = originalURLFor(didFinishDownloadFromURL);
    if (const KPCacheEntry* earlier = m_cache.entry(didFinishDownloadFromURL, downloadObject.key());
        original.empty() && earlier != nullptr)
        original = earlier->OriginalURL;
    // replaceOrAppend keeps the entry's place in the key's order.
    m_cache.replaceOrAppend(
        downloadObject.key(), KPCacheEntry {didFinishDownloadFromURL, withFileToPath, true, std::move(original)});
    indexChanged();
    removeLiveObject(downloadObject);
    // Posted after the object has left the live list, so observers no longer find it among live
    // downloads.
    post(kDidFinishDownloadFileNotification, downloadObject);
    prepareForSimultantDownloads();
}

void KPDownloadManager::forceStopedDownloadObject(KPDownloadObject& downloadObject)
{
    const auto keep = downloadObject.shared_from_this();
    // Matches address, file and the unfinished state, so a finished entry for the same address is
    // not removed.
    if (m_cache.removeExactly(
            downloadObject.key(), KPCacheEntry {downloadObject.url(), downloadObject.file_path(), false}))
        indexChanged();
    removeLiveObject(downloadObject);
    post(kDidFinishDownloadFileNotification, downloadObject);
    prepareForSimultantDownloads();
}

void KPDownloadManager::removeLiveObject(const KPDownloadObject& object)
{
    // Matched by identity, not by address, so other objects for the same URL stay.
    std::erase_if(m_downloadObjects, [&](const auto& live) { return live.get() == &object; });
}

// The writer keeps a pointer to m_cache and snapshots it when the write is due, not now.
void KPDownloadManager::indexChanged() { m_writer->setNeedsWrite(m_cache); }

void KPDownloadManager::reachabilityChanged()
{
    // Any monitor's change (the notice poller's too) is a hint to look again; what counts is
    // whether this manager's own host can be reached.
    m_internetAvailable = !m_reach_net || m_reach_net->currentReachabilityStatus() != NotReachable;
    // Going online resumes and reschedules objects; going offline pauses running and retry-waiting
    // ones.
    if (m_internetAvailable)
        allResume();
    else
        allPause();
}

void KPDownloadManager::post(std::string_view name, const KPDownloadObject& object)
{
    // The payload carries the address, the file path and the status as an int, and the object
    // itself is passed along with it.
    m_services.center.post(name,
        Value(Value::Dictionary {{"url", Value(object.url())}, {"file_path", Value(object.file_path())},
            {"status", Value(static_cast<int>(object.status()))}}),
        &object);
}

} // namespace orbisend
