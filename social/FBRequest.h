#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "platform/net/URLLoader.h"
#include "social/FBError.h"

namespace orbisend {

class FBRequestConnection;
class FBSession;

// One Graph API request: a path (with or without its own query), parameters and a method, for
// a session's token. GET parameters go into the query; POST parameters into a form body, a
// multipart one when a parameter is data (a photo's "source").
class FBRequest {
public:
    // result is the parsed JSON answer; error is null on success.
    using Handler = std::function<void(FBRequestConnection& connection, const Value& result, const FBError* error)>;

    // For the active session.
    static FBRequest requestForMe();
    static FBRequest requestForGraphPath(std::string graphPath);
    // initWithSession:graphPath:parameters:HTTPMethod:
    FBRequest(std::shared_ptr<FBSession> session, std::string graphPath, Value::Dictionary parameters = {},
        std::string HTTPMethod = "GET");

    // Starts a connection with this request alone.
    std::shared_ptr<FBRequestConnection> startWithCompletionHandler(Handler handler) const;

    const std::shared_ptr<FBSession>& session() const { return m_session; }
    // The HTTP request this makes.
    URLRequest urlRequest() const;

private:
    std::shared_ptr<FBSession> m_session;
    std::string m_graphPath;
    Value::Dictionary m_parameters;
    std::string m_HTTPMethod;
};

// Runs requests and calls each one's handler once, on the main loop, in the order they were
// added. A refused token (OAuthException 190) also closes the session. A connection keeps
// itself alive until its requests have ended; cancel() drops the handlers not yet called.
class FBRequestConnection : public std::enable_shared_from_this<FBRequestConnection> {
public:
    static std::shared_ptr<FBRequestConnection> startWithGraphPath(
        std::string graphPath, Value::Dictionary parameters, std::string HTTPMethod, FBRequest::Handler handler);

    FBRequestConnection() = default;
    void addRequest(FBRequest request, FBRequest::Handler completionHandler);
    void start();
    void cancel();

    // An answer as the Graph API gives it: the parsed result, or why there is none.
    static std::pair<Value, std::optional<FBError>> readAnswer(
        const URLResponse& response, const Data& data, const URLError* failure);

private:
    struct Entry {
        FBRequest request;
        FBRequest::Handler handler;
    };
    void requestEnded(std::size_t index, const URLResponse& response, const Data& data, const URLError* failure);

    std::vector<Entry> m_entries;
    std::vector<std::optional<std::pair<Value, std::optional<FBError>>>> m_answers;
    std::size_t m_delivered = 0;
    bool m_started = false;
    bool m_cancelled = false;
};

} // namespace orbisend
