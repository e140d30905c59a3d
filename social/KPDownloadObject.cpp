/*
 * Carries out one download into a cache-folder file: picking or checking the file, sending a
 * ranged request, judging the answer, appending bytes and finishing or failing. Control runs
 * startDownload or resume, then assignFile, then request, then the connection callbacks (response,
 * bytes, finish or error), and ends in one of the delegate reports. The file's stored record
 * (address, key, validator, length, finished) links runs across restarts: assignFile reads it, the
 * response and finish steps rewrite it, and a final failure removes it. Answers that do not
 * continue the file exactly lead to startOver; failures that may pass lead to fail's retry timer.
 */
#include "social/KPDownloadObject.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "social/CacheFileSystem.h"
#include "social/HTTPContentRange.h"
#include "social/KPCacheFolder.h"
#include "social/KPDownloadProgressView.h"

namespace orbisend {

namespace {

// A server whose answers do not fit the file even after the file was started again (twice)
// will not do better on a third try.
constexpr int maximumStartsOver = 2;

// "If-Range" takes a strong entity tag or a date; a weak tag may not be sent there.
std::string validatorOf(const URLResponse& response)
{
    // A strong tag comes first, then Last-Modified; an empty result means request sends no
    // "If-Range" at all.
    if (const auto tag = response.valueForHTTPHeaderField("ETag"); tag && !tag->empty() && !tag->starts_with("W/"))
        return *tag;
    if (const auto modified = response.valueForHTTPHeaderField("Last-Modified"); modified && !modified->empty())
        return *modified;
    return {};
}

// Only a bad address, too many redirects and a failed secure connection are taken as lasting;
// time-outs, refused connections and cancellations may succeed on a later try.
bool mayPass(const URLError& error)
{
    switch (error.code) {
    case URLError::Code::BadURL:
    case URLError::Code::TooManyRedirects:
    case URLError::Code::SecureConnectionFailed:
        return false;
    case URLError::Code::Unknown:
    case URLError::Code::TimedOut:
    case URLError::Code::CannotConnect:
    case URLError::Code::Cancelled:
    case URLError::Code::TooLarge:
        return true;
    }
    // Any code outside the switch counts as passing.
    return true;
}

// Server errors (5xx), 408 and 429 may pass; every other status, such as 404 or 403, fails for
// good.
bool mayPass(int statusCode) { return statusCode >= 500 || statusCode == 408 || statusCode == 429; }

} // namespace

KPDownloadObject::KPDownloadObject(std::string url, std::shared_ptr<const Services> services)
    : m_services(std::move(services))
    , m_url(std::move(url))
{ }

KPDownloadObject::~KPDownloadObject() = default;

// Holding self keeps the object alive if a delegate report inside fail makes its owner drop it;
// the object must already be owned by a shared_ptr.
void KPDownloadObject::startDownload()
{
    if (m_detached)
        return;
    const auto self = shared_from_this();
    m_status = KPDownloadStatus::Downloading;
    // assignFile checks the file's record again, so a reload also starts over a file that belongs
    // to another address.
    if (!assignFile()) {
        fail(KPDownloadError {KPDownloadError::Kind::Write, "cannot create a file in the cache folder"},
            Transience::Permanent);
        return;
    }
    resume();
}

void KPDownloadObject::resume()
{
    if (m_detached)
        return;
    // A manual resume cancels any pending retry, so the timer cannot start a second request later.
    m_retryTimer.invalidate();
    m_status = KPDownloadStatus::Downloading;
    if (m_file_path.empty() && !assignFile()) {
        fail(KPDownloadError {KPDownloadError::Kind::Write, "cannot create a file in the cache folder"},
            Transience::Permanent);
        return;
    }
    request(true);
}

// Pausing does not report to the delegate; the file and its record stay, so a later resume
// continues from the file's end.
void KPDownloadObject::pause()
{
    m_retryTimer.invalidate();
    stopTransfer();
    if (m_progressView)
        m_progressView->stopAnimating();
    m_status = KPDownloadStatus::Paused;
}

void KPDownloadObject::reloadDownload()
{
    pause();
    startDownload();
}

// The file and its record go, and the folder is told; the status is left as it was.
void KPDownloadObject::forceStopDownload()
{
    const auto self = shared_from_this();
    m_retryTimer.invalidate();
    stopTransfer();
    if (!m_file_path.empty()) {
        m_services->folder->files().remove(m_file_path);
        m_services->folder->fileRemoved(m_file_path);
    }
    if (m_progressView)
        m_progressView->stopAnimating();
    if (m_delegate != nullptr && !m_detached)
        m_delegate->forceStopedDownloadObject(*this);
}

float KPDownloadObject::progress() const
{
    // With no known length, progress is 0; with 250 of 1000 bytes it is 0.25.
    if (m_responseLenght <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(m_receivedLenght) / static_cast<double>(m_responseLenght));
}

void KPDownloadObject::detach()
{
    // After this, startDownload and resume do nothing and a pending retry's callback skips its
    // reload.
    m_detached = true;
    m_retryTimer.invalidate();
    stopTransfer();
    m_delegate = nullptr;
}

// Three cases: no path yet (a new generated file with a fresh record), a path whose file is
// missing (created empty), or an existing file whose record must match this address before its
// bytes are kept.
bool KPDownloadObject::assignFile()
{
    KPCacheFolder& folder = *m_services->folder;
    CacheFileSystem& files = folder.files();
    if (m_file_path.empty()) {
        const std::optional<std::filesystem::path> created = folder.createGeneratedFile();
        if (!created)
            return false;
        m_file_path = created->string();
        m_record = KPCacheFileRecord {m_url, m_key};
        saveRecord();
        return true;
    }
    const std::filesystem::path file(m_file_path);
    if (!files.fileSize(file)) {
        // A creation that does not report Created is still accepted when the file can now be
        // measured.
        if (files.createNewFile(file) != CacheFileSystem::Creation::Created && !files.fileSize(file))
            return false;
        m_record = KPCacheFileRecord {m_url, m_key};
        saveRecord();
        return true;
    }
    // The file's bytes continue only if they are this address's: a path reused for another
    // address (an album cover whose address changed) would splice two files.
    std::optional<KPCacheFileRecord> stored;
    if (const std::optional<std::string> text = files.readRecord(file))
        stored = KPCacheFileRecord::parse(*text);
    if (stored && stored->URL != m_url) {
        Log::write(
            "download: %s held %s; starting it again for %s", m_file_path.c_str(), stored->URL.c_str(), m_url.c_str());
        if (!files.truncate(file))
            return false;
        stored.reset();
    }
    // The stored validator and length from an earlier run are kept so the next request can send
    // "If-Range"; finished is cleared because bytes will be appended.
    m_record = stored.value_or(KPCacheFileRecord {m_url, m_key});
    m_record.key = m_key;
    m_record.finished = false;
    saveRecord();
    return true;
}

// With withRange, a 4096-byte file gives "Range: bytes=4096-" and, when a validator is stored,
// "If-Range"; without it the request starts from byte 0.
void KPDownloadObject::request(bool withRange)
{
    stopTransfer();
    CacheFileSystem& files = m_services->folder->files();
    std::optional<std::uint64_t> size = files.fileSize(m_file_path);
    if (!size) {
        if (files.createNewFile(m_file_path) != CacheFileSystem::Creation::Created) {
            fail(KPDownloadError {KPDownloadError::Kind::Write, "cannot create " + m_file_path}, Transience::Permanent);
            return;
        }
        size = 0;
    }
    m_requestedOffset = withRange ? *size : 0;
    m_expectedLength.reset();
    m_answerSaysComplete = false;
    URLRequest request
        = URLRequest::requestWithURL(m_url, URLRequestCachePolicy::UseProtocolCachePolicy, m_services->timeoutInterval);
    if (withRange) {
        request.setValue("bytes=" + std::to_string(m_requestedOffset) + "-", "Range");
        if (m_requestedOffset > 0 && !m_record.validator.empty())
            request.setValue(m_record.validator, "If-Range");
    }
    m_connection = m_services->loader.connectionWithRequest(request, *this);
    if (!m_connection) {
        // No connection at all is reported with no error.
        fail(std::nullopt, Transience::Permanent);
        return;
    }
    if (m_progressView)
        m_progressView->startAnimating();
}

void KPDownloadObject::connection(URLConnection& connection, const URLResponse& didReceiveResponse)
{
    const auto self = shared_from_this();
    const URLResponse& response = didReceiveResponse;
    CacheFileSystem& files = m_services->folder->files();
    const int status = response.statusCode;
    const std::string contentRange = response.valueForHTTPHeaderField("Content-Range").value_or("");
    const std::optional<HTTPContentRange> range = HTTPContentRange::parse(contentRange);

    // The 206 must start exactly at the offset asked for; for a 4096 request, "bytes
    // 4096-9999/10000" gives an expected length of 10000, and without a total it is the offset
    // plus the body length.
    if (status == 206) {
        if (!range || range->first != m_requestedOffset) {
            startOver(
                "the server sent \"" + contentRange + "\" for the bytes from " + std::to_string(m_requestedOffset));
            return;
        }
        m_expectedLength = range->total;
        if (!m_expectedLength && response.expectedContentLength >= 0)
            m_expectedLength = m_requestedOffset + static_cast<std::uint64_t>(response.expectedContentLength);
    } else if (status == 416) {
        // Nothing is left after the file's end: the file is whole when the server's length is
        // exactly what the file holds, and stale otherwise.
        if (!range || !range->total || *range->total != m_requestedOffset) {
            startOver("the server cannot send the bytes from " + std::to_string(m_requestedOffset));
            return;
        }
        m_answerSaysComplete = true;
        m_expectedLength = m_requestedOffset;
    } else if (status >= 200 && status < 300) {
        // The whole file instead of its rest (no range support, or "If-Range" found it changed):
        // start the file again with this answer rather than append a second copy.
        if (m_requestedOffset > 0) {
            // Truncating first keeps the full body from being appended after the old bytes.
            Log::write("download: %s sent the whole file; starting it again", m_url.c_str());
            if (const Status truncated = files.truncate(m_file_path); !truncated) {
                fail(KPDownloadError {KPDownloadError::Kind::Write, truncated.error()}, Transience::Permanent);
                return;
            }
            m_requestedOffset = 0;
        }
        if (response.expectedContentLength >= 0)
            m_expectedLength = static_cast<std::uint64_t>(response.expectedContentLength);
    } else {
        // Statuses below 200 or from 300 to 415 and above 416 fail; mayPass decides whether a
        // retry is scheduled.
        fail(KPDownloadError {KPDownloadError::Kind::HTTPStatus, "HTTP status " + std::to_string(status), status},
            mayPass(status) ? Transience::MayPass : Transience::Permanent);
        return;
    }

    // A 416 leaves the record's validator and length as they were, since its headers describe no
    // file body.
    if (!m_answerSaysComplete) {
        m_record.validator = validatorOf(response);
        m_record.length = m_expectedLength ? static_cast<std::int64_t>(*m_expectedLength) : -1;
        saveRecord();
    }
    if (m_delegate != nullptr)
        m_delegate->downloadObject(*this, m_url);
    // The willStart report may pause or stop this object, which replaces or clears m_connection.
    if (m_connection.get() != &connection)
        return; // the delegate paused or stopped this download
    m_receivedLenght = static_cast<std::int64_t>(m_requestedOffset);
    m_responseLenght = m_expectedLength ? static_cast<std::int64_t>(*m_expectedLength) : 0;
    if (!m_answerSaysComplete) {
        Result<std::unique_ptr<CacheOutputFile>> opened = files.openForAppending(m_file_path);
        if (!opened) {
            fail(KPDownloadError {KPDownloadError::Kind::Write, opened.error()}, Transience::Permanent);
            return;
        }
        m_outStream = std::move(*opened);
        // The received count is taken from the opened file, which after a truncate is 0 and
        // otherwise equals the offset asked for.
        m_receivedLenght = static_cast<std::int64_t>(m_outStream->size());
    }
    m_status = KPDownloadStatus::Downloading;
    showProgress();
}

void KPDownloadObject::connection(URLConnection& connection, const Data& didReceiveData)
{
    connectionDidReceiveBytes(connection, didReceiveData);
}

void KPDownloadObject::connectionDidReceiveBytes(URLConnection&, std::span<const std::uint8_t> bytes)
{
    if (m_answerSaysComplete || !m_outStream || bytes.empty())
        return;
    const auto self = shared_from_this();
    // With 10000 bytes expected, a 9990-byte file and 20 new bytes would make 10010, so the file
    // starts over instead of growing past the length.
    if (m_expectedLength && m_outStream->size() + bytes.size() > *m_expectedLength) {
        startOver("the server sent more than the " + std::to_string(*m_expectedLength) + " bytes it announced");
        return;
    }
    if (const Status written = m_outStream->append(bytes); !written) {
        // Going on would leave a hole in the file that the next resume could not see.
        Log::write("stream error: %s", written.error().c_str());
        fail(KPDownloadError {KPDownloadError::Kind::Write, written.error()}, Transience::Permanent);
        return;
    }
    m_receivedLenght = static_cast<std::int64_t>(m_outStream->size());
    // Any arriving bytes reset the retry count, so maximumAttempts counts only failures with
    // nothing received in between.
    m_failuresInARow = 0;
    showProgress();
    if (m_delegate != nullptr)
        m_delegate->downloadObject(*this, progress());
}

void KPDownloadObject::connectionDidFinishLoading(URLConnection&)
{
    const auto self = shared_from_this();
    // For a 416 there is no stream, and the file's size is the offset that was asked for.
    const std::uint64_t size = m_outStream ? m_outStream->size() : m_requestedOffset;
    // A body cut short may pass; the retry resumes from the file's new end.
    if (m_expectedLength && size != *m_expectedLength) {
        fail(KPDownloadError {KPDownloadError::Kind::Transport,
                 "the answer ended after " + std::to_string(size) + " of " + std::to_string(*m_expectedLength)
                     + " bytes"},
            Transience::MayPass);
        return;
    }
    stopTransfer();
    m_status = KPDownloadStatus::Finished;
    m_receivedLenght = static_cast<std::int64_t>(size);
    // When the server gave no length, the finished size becomes the length so progress reads 1.
    if (m_responseLenght <= 0)
        m_responseLenght = m_receivedLenght;
    m_failuresInARow = 0;
    m_startsOver = 0;
    m_record.finished = true;
    m_record.length = static_cast<std::int64_t>(size);
    saveRecord();
    if (m_progressView)
        m_progressView->stopAnimating();
    m_progressView.reset();
    if (m_delegate != nullptr)
        m_delegate->downloadObject(*this, m_url, m_file_path);
}

void KPDownloadObject::connection(URLConnection&, const URLError& didFailWithError)
{
    const auto self = shared_from_this();
    fail(KPDownloadError {KPDownloadError::Kind::Transport, didFailWithError.message},
        mayPass(didFailWithError) ? Transience::MayPass : Transience::Permanent);
}

// The counter is cleared only by a finished download: the first two calls start the file over, the
// third fails for good.
void KPDownloadObject::startOver(const std::string& reason)
{
    if (++m_startsOver > maximumStartsOver) {
        fail(KPDownloadError {KPDownloadError::Kind::Protocol, reason}, Transience::Permanent);
        return;
    }
    Log::write("download: %s starts again: %s", m_url.c_str(), reason.c_str());
    stopTransfer();
    if (const Status truncated = m_services->folder->files().truncate(m_file_path); !truncated) {
        fail(KPDownloadError {KPDownloadError::Kind::Write, truncated.error()}, Transience::Permanent);
        return;
    }
    m_record.validator.clear();
    m_record.length = -1;
    saveRecord();
    m_receivedLenght = 0;
    // Without "Range": a server whose ranges cannot be trusted still sends a whole file.
    request(false);
}

void KPDownloadObject::fail(const std::optional<KPDownloadError>& error, Transience transience)
{
    stopTransfer();
    m_status = KPDownloadStatus::Failed;
    Log::write("download of %s failed: %s", m_url.c_str(), error ? error->message.c_str() : "no connection");
    const RetryPolicy& retry = m_services->retry;
    if (m_autoreload && transience == Transience::MayPass && m_failuresInARow < retry.maximumAttempts) {
        // With the defaults, the delays are 1, 2, 4, 8, 16 and 32 seconds, capped at 60; the
        // seventh failure in a row is reported.
        const double delay = std::min(retry.firstDelay * std::pow(2.0, m_failuresInARow), retry.maximumDelay);
        ++m_failuresInARow;
        m_retryTimer = Timer::once(m_services->loop, delay, [this] {
            // A pause, resume or detach in between cancels the timer or changes the status, so no
            // reload follows.
            if (!m_detached && m_status == KPDownloadStatus::Failed)
                reloadDownload();
        });
        return;
    }
    // Giving up resets the count so a later manual start gets the full number of retries.
    m_failuresInARow = 0;
    if (m_progressView)
        m_progressView->stopAnimating();
    // Without its record the partial file is not taken back into the index at the next start.
    if (!m_file_path.empty())
        m_services->folder->files().removeRecord(m_file_path);
    if (m_delegate != nullptr)
        m_delegate->downloadObject(*this, m_url, error ? &*error : nullptr);
}

void KPDownloadObject::stopTransfer()
{
    // Releasing the connection and the output file also makes later byte callbacks return early,
    // because m_outStream is empty.
    m_connection.reset();
    m_outStream.reset();
}

void KPDownloadObject::showProgress()
{
    if (!m_progressView)
        return;
    if (m_setProgress != nullptr)
        (m_progressView.get()->*m_setProgress)(progress());
    else
        m_progressView->startAnimating();
}

void KPDownloadObject::saveRecord()
{
    // Where the file system keeps no records the download works the same; only a damaged
    // index can then not be rebuilt, and a changed file not be told by its validator.
    if (!m_file_path.empty())
        (void)m_services->folder->files().writeRecord(m_file_path, m_record.serialize());
}

} // namespace orbisend
