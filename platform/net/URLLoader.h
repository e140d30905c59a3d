#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy,
    // Always asks the server; nothing is answered from a local cache.
    ReloadIgnoringLocalCacheData,
};

// What to fetch. Header names are matched case-insensitively by the server, so they are kept as
// given; setValue replaces an earlier header of the same name.
struct URLRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Seconds without any progress (connecting, or between two data blocks) before the request
    // fails with a time-out, as the platform's URL loading counts it.
    double timeoutInterval = 60.0;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    // "GET" unless set; any other method sends httpBody (which may be empty) with the
    // "Content-Type" header the caller set.
    std::string httpMethod = "GET";
    Data httpBody;

    static URLRequest requestWithURL(std::string url,
        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
        double timeoutInterval = 60.0);
    void setValue(std::string value, std::string_view forHTTPHeaderField);
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
};

// The head of the server's answer. Redirects have been followed: url is the final address.
struct URLResponse {
    std::string url;
    int statusCode = 0;
    // Content-Length of this answer (for a "Range" request: of the part), -1 when unknown.
    std::int64_t expectedContentLength = -1;
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
};

// Why a request failed: transport faults only. An HTTP error status is an answer, not a failure.
struct URLError {
    enum class Code {
        Unknown,
        BadURL,
        TimedOut,
        CannotConnect,
        TooManyRedirects,
        SecureConnectionFailed,
        Cancelled,
        TooLarge
    };
    Code code = Code::Unknown;
    std::string message;
};

class URLConnection;

// Receives a streaming request's events on the main run loop: one response (a redirect is not
// reported), data blocks in order, then exactly one of finish or failure. Nothing arrives after
// the connection was cancelled or destroyed.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void connection(URLConnection& connection, const URLResponse& didReceiveResponse) = 0;
    virtual void connection(URLConnection& connection, const Data& didReceiveData) = 0;
    // Loaders hand data blocks here. The bytes are valid during the call only; delegates that
    // write them on at once override this to skip the copy into a Data block.
    virtual void connectionDidReceiveBytes(URLConnection& connection, std::span<const std::uint8_t> bytes)
    {
        this->connection(connection, Data(bytes.begin(), bytes.end()));
    }
    virtual void connectionDidFinishLoading(URLConnection& connection) = 0;
    virtual void connection(URLConnection& connection, const URLError& didFailWithError) = 0;
};

// A running streaming request. Destroying it cancels the request.
class URLConnection {
public:
    virtual ~URLConnection() = default;
    virtual const URLRequest& originalRequest() const = 0;
    virtual void cancel() = 0;
};

// URL loading over HTTP and HTTPS. Certificates are verified, redirects are followed up to
// maximumRedirects (never from https to http), and a one-shot answer larger than
// maximumReplySize fails instead of growing without bound. A streaming connection buffers at
// most streamBufferSize bytes that its delegate has not taken yet: while the main loop is busy,
// the loader stops reading from the socket and the server waits (TCP's own back-pressure).
class URLLoader {
public:
    // error is null on success; on failure response and data are empty.
    using Completion = std::function<void(const URLResponse& response, const Data& data, const URLError* error)>;
    static constexpr int maximumRedirects = 10;
    static constexpr std::size_t maximumReplySize = 64u << 20;
    static constexpr std::size_t streamBufferSize = 1u << 20;

    virtual ~URLLoader() = default;

    // Starts at once; the delegate must outlive the returned connection. Main thread only.
    virtual std::unique_ptr<URLConnection> connectionWithRequest(
        const URLRequest& request, URLConnectionDelegate& delegate)
        = 0;
    // Runs the request and calls completion once, as a task of the main run loop, never from
    // inside this call. May be called from any thread.
    virtual void sendAsynchronousRequest(const URLRequest& request, Completion completion) = 0;

    // The loader the product uses: the Qt Network one unless a test or front end installed another.
    static URLLoader& sharedLoader();
    static void setSharedLoader(std::shared_ptr<URLLoader> loader);
};

// The Qt Network loader. Create it on the main thread, after the Q(Core)Application.
std::shared_ptr<URLLoader> makeSystemURLLoader();

} // namespace orbisend
