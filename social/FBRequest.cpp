/*
 * Turns a Graph path, parameters and an HTTP method into an HTTP request, and runs batches of such
 * requests. A connection sends each entry once start() is called. Each answer lands in its slot of
 * m_answers as it arrives, and requestEnded() releases handlers strictly in the order the requests
 * were added. The connection captures a shared pointer to itself in every callback, so it lives
 * until all answers are in.
 */
#include "social/FBRequest.h"

#include <algorithm>

#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "social/FBSession.h"
#include "social/FBURLEncoding.h"

namespace orbisend {

namespace {

constexpr double requestTimeout = 30.0;

} // namespace

// Both factories bind the request to the active session, creating that session if none exists yet.
FBRequest FBRequest::requestForMe() { return FBRequest(FBSession::activeSession(), "me"); }

FBRequest FBRequest::requestForGraphPath(std::string graphPath)
{
    return FBRequest(FBSession::activeSession(), std::move(graphPath));
}

FBRequest::FBRequest(
    std::shared_ptr<FBSession> session, std::string graphPath, Value::Dictionary parameters, std::string HTTPMethod)
    : m_session(std::move(session))
    , m_graphPath(std::move(graphPath))
    , m_parameters(std::move(parameters))
    , m_HTTPMethod(HTTPMethod.empty() ? "GET" : std::move(HTTPMethod))
{ }

// Builds a connection with this request alone, starts it and returns it. The caller may drop the
// result, because pending callbacks keep the connection alive.
std::shared_ptr<FBRequestConnection> FBRequest::startWithCompletionHandler(Handler handler) const
{
    auto connection = std::make_shared<FBRequestConnection>();
    connection->addRequest(*this, std::move(handler));
    connection->start();
    return connection;
}

URLRequest FBRequest::urlRequest() const
{
    std::string path = m_graphPath;
    // Strips leading slashes so the path appends cleanly to graphURL: "/me/feed" becomes
    // "me/feed".
    while (path.starts_with('/'))
        path.erase(path.begin());
    std::string address = m_session->services().configuration.graphURL + path;

    // Works on a copy, so adding the token never changes the stored parameters.
    Value::Dictionary parameters = m_parameters;
    // Adds the session token only when the session is open, the token is non-empty and the caller
    // did not supply its own access_token.
    if (m_session->isOpen() && !m_session->accessToken().empty() && !parameters.contains("access_token"))
        parameters.emplace("access_token", Value(m_session->accessToken()));
    const bool hasData
        = std::ranges::any_of(parameters, [](const auto& item) { return item.second.asData() != nullptr; });

    URLRequest request
        = URLRequest::requestWithURL("", URLRequestCachePolicy::ReloadIgnoringLocalCacheData, requestTimeout);
    request.httpMethod = m_HTTPMethod;
    // GET and DELETE put every parameter in the query, including data values, as text. Other
    // methods send a body, multipart when any value is data and a form otherwise.
    if (m_HTTPMethod == "GET" || m_HTTPMethod == "DELETE") {
        FBQueryItems items;
        for (const auto& [name, value] : parameters)
            items.emplace_back(name, value.toString());
        if (!items.empty())
            address += (address.find('?') == std::string::npos ? "?" : "&") + FBQueryString(items);
    } else if (hasData) {
        FBMultipartBody body = FBMultipartBody::make(parameters);
        request.setValue(body.contentType, "Content-Type");
        request.httpBody = std::move(body.body);
    } else {
        FBQueryItems items;
        for (const auto& [name, value] : parameters)
            items.emplace_back(name, value.toString());
        const std::string body = FBQueryString(items);
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.httpBody = Data(body.begin(), body.end());
    }
    // The address is set last, because the GET branch may have appended a query to it.
    request.url = std::move(address);
    return request;
}

std::shared_ptr<FBRequestConnection> FBRequestConnection::startWithGraphPath(
    std::string graphPath, Value::Dictionary parameters, std::string HTTPMethod, FBRequest::Handler handler)
{
    auto connection = std::make_shared<FBRequestConnection>();
    connection->addRequest(
        FBRequest(FBSession::activeSession(), std::move(graphPath), std::move(parameters), std::move(HTTPMethod)),
        std::move(handler));
    connection->start();
    return connection;
}

void FBRequestConnection::addRequest(FBRequest request, FBRequest::Handler completionHandler)
{
    // Requests added after start() are ignored, because start() has already sized m_answers and
    // sent the requests.
    if (m_started)
        return;
    m_entries.push_back(Entry {std::move(request), std::move(completionHandler)});
}

void FBRequestConnection::start()
{
    if (m_started)
        return;
    m_started = true;
    // Sizes m_answers to hold one empty slot per entry. A slot is filled once its answer is known.
    m_answers.resize(m_entries.size());
    const auto self = shared_from_this();
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const FBRequest& request = m_entries[index].request;
        FBSession& session = *request.session();
        // A closed session never sends its request. Its error is stored and delivered from the
        // loop, so handlers never run from inside start().
        if (!session.isOpen()) {
            const FBError error {FBError::Kind::SessionClosed, "the session is not open"};
            session.services().loop.post([self, index, error] {
                self->m_answers[index] = std::pair {Value(), error};
                self->requestEnded(index, {}, {}, nullptr);
            });
            continue;
        }
        session.services().loader.sendAsynchronousRequest(request.urlRequest(),
            [self, index](const URLResponse& response, const Data& data, const URLError* failure) {
                self->requestEnded(index, response, data, failure);
            });
    }
}

void FBRequestConnection::cancel() { m_cancelled = true; }

// Checks run in a fixed order: transport failure, then a non-JSON body, then an "error"
// dictionary, and only then the HTTP status. A Graph error therefore keeps its message and code
// even on a non-2xx status.
std::pair<Value, std::optional<FBError>> FBRequestConnection::readAnswer(
    const URLResponse& response, const Data& data, const URLError* failure)
{
    if (failure != nullptr)
        return {Value(), FBError {FBError::Kind::Network, failure->message}};
    Result<Value> parsed = Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed)
        return {Value(),
            FBError {FBError::Kind::InvalidResponse, "the answer is not JSON: " + parsed.error(), 0, {},
                response.statusCode}};
    if (const Value* error = parsed->find("error"); error != nullptr && error->asDictionary() != nullptr)
        return {Value(),
            FBError {FBError::Kind::Graph, (*error)["message"].toString(),
                static_cast<int>((*error)["code"].toInteger()), (*error)["type"].toString(), response.statusCode}};
    if (response.statusCode < 200 || response.statusCode >= 300)
        return {Value(),
            FBError {FBError::Kind::InvalidResponse, "HTTP status " + std::to_string(response.statusCode), 0, {},
                response.statusCode}};
    return {std::move(*parsed), std::nullopt};
}

void FBRequestConnection::requestEnded(
    std::size_t index, const URLResponse& response, const Data& data, const URLError* failure)
{
    // A pre-filled slot, set for a closed session, is kept as it is and not read from the empty
    // response.
    if (!m_answers[index])
        m_answers[index] = readAnswer(response, data, failure);
    // Handlers run in the order the requests were added, each as soon as those before it ran.
    while (m_delivered < m_entries.size() && m_answers[m_delivered]) {
        // Handlers are released in order. For example, with three requests whose answers arrive in
        // the order 2, 0, 1: after answer 2 nothing runs, after answer 0 handler 0 runs, and after
        // answer 1 handlers 1 and 2 both run.
        const std::size_t next = m_delivered++;
        const auto& [result, error] = *m_answers[next];
        const Entry& entry = m_entries[next];
        // A rejected token closes the session even when the connection is cancelled. Only the
        // handler call depends on m_cancelled.
        if (error && error->kind == FBError::Kind::Graph && error->code == FBError::invalidTokenCode
            && entry.request.session()->isOpen())
            entry.request.session()->accessTokenWasRejected();
        if (error)
            Log::write("error: %s", error->description().c_str());
        if (!m_cancelled && entry.handler)
            entry.handler(*this, result, error ? &*error : nullptr);
    }
}

} // namespace orbisend
