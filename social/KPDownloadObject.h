#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/RunLoop.h"
#include "platform/net/URLLoader.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPDownloadObjectDelegate.h"

namespace orbisend {

class CacheOutputFile;
class KPCacheFolder;
class KPDownloadProgressView;

enum class KPDownloadStatus : std::int32_t { Created = 0, Paused = 1, Downloading = 2, Finished = 3, Failed = 4 };

// One download into a file of the cache folder. It asks for the bytes after those already in
// the file ("Range"), checks that the answer continues exactly there (else it starts the file
// again), and counts as finished only when the whole length the server gave has arrived.
// Failures that may pass (time-outs, a dropped connection, a 5xx) are retried when autoreload
// is set, after 1, 2, 4... seconds, a bounded number of times. Main thread only.
class KPDownloadObject final : public std::enable_shared_from_this<KPDownloadObject>, private URLConnectionDelegate {
public:
    struct RetryPolicy {
        // Retries in a row without a byte arriving in between.
        int maximumAttempts = 6;
        double firstDelay = 1.0;
        double maximumDelay = 60.0;
    };
    // What every object of a manager shares; objects keep it alive while they live.
    struct Services {
        RunLoop& loop;
        URLLoader& loader;
        std::shared_ptr<KPCacheFolder> folder;
        // Seconds without progress before a request fails.
        double timeoutInterval = 5.0;
        RetryPolicy retry;
    };
    using ProgressSelector = void (KPDownloadProgressView::*)(float);

    // initWithURL:
    KPDownloadObject(std::string url, std::shared_ptr<const Services> services);
    ~KPDownloadObject() override;
    KPDownloadObject(const KPDownloadObject&) = delete;
    KPDownloadObject& operator=(const KPDownloadObject&) = delete;

    void startDownload();
    void resume();
    void pause();
    void reloadDownload();
    void forceStopDownload();
    float progress() const;

    std::int64_t responseLenght() const { return m_responseLenght; }
    std::int64_t receivedLenght() const { return m_receivedLenght; }
    const std::string& url() const { return m_url; }
    const URLConnection* connection() const { return m_connection.get(); }
    void setProgressView(std::shared_ptr<KPDownloadProgressView> view) { m_progressView = std::move(view); }
    void setAutoreload(bool autoreload) { m_autoreload = autoreload; }
    ProgressSelector setProgress() const { return m_setProgress; }
    void setSetProgress(ProgressSelector selector) { m_setProgress = selector; }
    float priority() const { return m_priority; }
    void setPriority(float priority) { m_priority = priority; }
    // Empty until a file is assigned.
    const std::string& file_path() const { return m_file_path; }
    void setFile_path(std::string path) { m_file_path = std::move(path); }
    KPDownloadStatus status() const { return m_status; }
    KPDownloadObjectDelegate* delegate() const { return m_delegate; }
    void setDelegate(KPDownloadObjectDelegate* delegate) { m_delegate = delegate; }
    const std::string& key() const { return m_key; }
    void setKey(std::string key) { m_key = std::move(key); }

    // Failed for now, with a retry scheduled.
    bool isWaitingToRetry() const { return m_retryTimer.isValid(); }
    // Its manager is going away: stop, and never report or start again.
    void detach();

private:
    void connection(URLConnection& connection, const URLResponse& didReceiveResponse) override;
    void connection(URLConnection& connection, const Data& didReceiveData) override;
    void connectionDidReceiveBytes(URLConnection& connection, std::span<const std::uint8_t> bytes) override;
    void connectionDidFinishLoading(URLConnection& connection) override;
    void connection(URLConnection& connection, const URLError& didFailWithError) override;

    enum class Transience { MayPass, Permanent };
    bool assignFile();
    void request(bool withRange);
    void startOver(const std::string& reason);
    void fail(const std::optional<KPDownloadError>& error, Transience transience);
    void stopTransfer();
    void showProgress();
    void saveRecord();

    std::shared_ptr<const Services> m_services;
    std::int64_t m_responseLenght = 0;
    std::int64_t m_receivedLenght = 0;
    std::string m_url;
    std::unique_ptr<CacheOutputFile> m_outStream;
    std::unique_ptr<URLConnection> m_connection;
    std::shared_ptr<KPDownloadProgressView> m_progressView;
    bool m_autoreload = false;
    ProgressSelector m_setProgress = nullptr;
    float m_priority = 0.0f;
    std::string m_file_path;
    KPDownloadStatus m_status = KPDownloadStatus::Created;
    KPDownloadObjectDelegate* m_delegate = nullptr;
    std::string m_key;

    // The running request: where it asked to start and what its answer turned out to be.
    std::uint64_t m_requestedOffset = 0;
    // The whole file's length from the answer; nothing when the server did not say.
    std::optional<std::uint64_t> m_expectedLength;
    // A 416 that says the file is already whole: its body is not the file's.
    bool m_answerSaysComplete = false;
    KPCacheFileRecord m_record;
    int m_failuresInARow = 0;
    int m_startsOver = 0;
    Timer m_retryTimer;
    bool m_detached = false;
};

} // namespace orbisend
