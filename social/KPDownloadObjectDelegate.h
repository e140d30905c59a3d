#pragma once

#include <string>

namespace orbisend {

class KPDownloadObject;

// Why a download failed.
struct KPDownloadError {
    enum class Kind {
        // The connection failed or timed out.
        Transport,
        // The server answered with an error status (statusCode).
        HTTPStatus,
        // The server's answers cannot give a whole file (a range that does not fit, a body cut short
        // again and again).
        Protocol,
        // The file could not be written.
        Write,
    };
    Kind kind = Kind::Transport;
    std::string message;
    int statusCode = 0;
};

// How a download object reports to its manager, on the main thread.
class KPDownloadObjectDelegate {
public:
    virtual ~KPDownloadObjectDelegate() = default;
    virtual void downloadObject(KPDownloadObject& downloadObject, const std::string& willStartDownloadFromURL) = 0;
    // withError is null when no connection could be made.
    virtual void downloadObject(
        KPDownloadObject& downloadObject, const std::string& failedDownloadFromURL, const KPDownloadError* withError)
        = 0;
    virtual void downloadObject(KPDownloadObject& downloadObject, float didChangeProgress) = 0;
    virtual void downloadObject(KPDownloadObject& downloadObject, const std::string& didFinishDownloadFromURL,
        const std::string& withFileToPath)
        = 0;
    virtual void forceStopedDownloadObject(KPDownloadObject& downloadObject) = 0;
};

} // namespace orbisend
