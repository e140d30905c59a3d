#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "social/KPCacheIndex.h"
#include "social/KPDownloadObject.h"
#include "social/KPDownloadObjectDelegate.h"

namespace orbisend {

class CacheFileSystem;
class KPCacheFolder;
class KPCacheIndexWriter;
class KPDownloadProgressView;
class Reachability;
class URLLoader;

inline constexpr std::string_view kDidChangeProgressDownloadFile = "kDidChangeProgressDownloadFile";
inline constexpr std::string_view kDidFinishDownloadFileNotification = "kDidFinishDownloadFileNotification";

// What a start or create call gives: the finished index entry when the file is ready, else the
// download object that will fetch it.
using KPDownloadResult = std::variant<KPCacheEntry, std::shared_ptr<KPDownloadObject>>;

// The download manager: fetches files into the cache folder, resumes where a file ends,
// remembers in the index which address went to which file (also across restarts), runs at
// most simultantDownloads at once by priority, and pauses everything while the social
// network's host is unreachable. Its notifications carry the object's "url", "file_path" and
// "status" in a dictionary, with the object as sender. Main thread only.
class KPDownloadManager final : private KPDownloadObjectDelegate {
public:
    struct Services {
        RunLoop& loop;
        URLLoader& loader;
        NotificationCenter& center;
        CacheFileSystem& files;
        // The "CacheDownloader" folder.
        std::filesystem::path cacheFolder;
        // The host whose reachability pauses and resumes downloads; empty: always reachable.
        std::string hostName;
        // Changes of the index within this many seconds are written together.
        double indexWriteDelay = 1.0;
        double timeoutInterval = 5.0;
        KPDownloadObject::RetryPolicy retry;
    };

    static constexpr std::string_view NullKey = "NullKey";

    // The shared manager, created on first use with the shared services, the home's Library
    // and the configured social network's host (unless one was installed).
    static KPDownloadManager& defaultManager();
    // Installs the shared manager (the command line, tests); null drops it, so that it goes
    // before the run loop and the URL loader do.
    static void setDefaultManager(std::shared_ptr<KPDownloadManager> manager);

    explicit KPDownloadManager(Services services);
    // Stops every download and writes the index.
    ~KPDownloadManager() override;
    KPDownloadManager(const KPDownloadManager&) = delete;
    KPDownloadManager& operator=(const KPDownloadManager&) = delete;

    // Empty key: "NullKey"; empty path: none.
    KPDownloadResult startDownloadFromURL(const std::string& url, std::string forKey, const std::string& toFilePath);
    KPDownloadResult createDownloadObjectFromURL(
        const std::string& url, std::string forKey, const std::string& toFilePath);
    std::shared_ptr<KPDownloadObject> reloadDownloadObjectFromURL(const std::string& url, std::string forKey);
    std::optional<KPCacheEntry> existFileFromURL(std::string_view url, std::string_view withKey) const;
    std::optional<KPCacheEntry> existFileFromURL(std::string_view url) const;
    std::shared_ptr<KPDownloadObject> downloadObjectWithURL(std::string_view url) const;
    std::shared_ptr<KPDownloadObject> downloadObjectForKey(std::string_view key) const;
    std::shared_ptr<KPDownloadObject> downloadObjectForPath(std::string_view path) const;
    std::string createKey() const;
    // The picture at forURL (under withKey) is the small picture of the photo at originalURL.
    // Its index entry keeps that link, from now or from when the entry is made, so that the
    // offline grid pairs the two by it.
    void linkOriginalURL(const std::string& originalURL, const std::string& forURL, std::string_view withKey);

    void prepareForSimultantDownloads();
    void allPause();
    void allResume();
    void pauseObjects(std::span<const std::shared_ptr<KPDownloadObject>> objects);

    const KPCacheIndex& cache() const { return m_cache; }
    // The index as it is on disk now: empty when missing or unreadable.
    KPCacheIndex getCache() const;
    // Removes every cached file and forgets them in the index; running downloads start again.
    void clearCache();
    void removeFilesUnnecessaryFiles();
    void logCountDownloadingObjects() const;

    int simultantDownloads() const { return m_simultantDownloads; }
    void setSimultantDownloads(int simultantDownloads) { m_simultantDownloads = simultantDownloads; }
    bool internetAvailable() const { return m_internetAvailable; }
    const std::vector<std::shared_ptr<KPDownloadObject>>& downloadObjects() const { return m_downloadObjects; }
    const std::filesystem::path& cacheFolder() const;
    // The bytes the cache folder holds.
    std::uint64_t cacheSize() const;
    // The bytes of the regular files directly in folder; what cannot be read counts as nothing.
    static std::uint64_t folderSize(const std::filesystem::path& folder);

    // Screens that show downloads give each new object a view of this kind.
    void setProgressViewFactory(std::function<std::shared_ptr<KPDownloadProgressView>()> factory);
    // Writes pending index changes now (before quitting).
    void synchronizeCache();

private:
    void downloadObject(KPDownloadObject& downloadObject, const std::string& willStartDownloadFromURL) override;
    void downloadObject(KPDownloadObject& downloadObject, const std::string& failedDownloadFromURL,
        const KPDownloadError* withError) override;
    void downloadObject(KPDownloadObject& downloadObject, float didChangeProgress) override;
    void downloadObject(KPDownloadObject& downloadObject, const std::string& didFinishDownloadFromURL,
        const std::string& withFileToPath) override;
    void forceStopedDownloadObject(KPDownloadObject& downloadObject) override;

    KPDownloadResult makeDownloadObject(const std::string& url, std::string key, const std::string& path, bool start);
    std::shared_ptr<KPDownloadObject> newObject(const std::string& url, std::string key, std::string path);
    void removeLiveObject(const KPDownloadObject& object);
    void indexChanged();
    void reachabilityChanged();
    void post(std::string_view name, const KPDownloadObject& object);
    void loadCache();
    std::string originalURLFor(const std::string& url) const;

    Services m_services;
    std::shared_ptr<KPCacheFolder> m_folder;
    std::shared_ptr<const KPDownloadObject::Services> m_objectServices;
    std::vector<std::shared_ptr<KPDownloadObject>> m_downloadObjects;
    KPCacheIndex m_cache;
    std::unique_ptr<KPCacheIndexWriter> m_writer;
    std::unique_ptr<Reachability> m_reach_net;
    bool m_internetAvailable = false;
    int m_simultantDownloads = -1;
    bool m_scheduling = false;
    bool m_scheduleAgain = false;
    std::function<std::shared_ptr<KPDownloadProgressView>()> m_progressViewFactory;
    ScopedObserver m_reachabilityObserver;
    // Small picture's address to its full-size photo's, for entries made later.
    std::unordered_map<std::string, std::string> m_originalURLs;
};

} // namespace orbisend
