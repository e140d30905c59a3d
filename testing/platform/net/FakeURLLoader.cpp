/*
 * Fakes URL loading: each request is recorded, then either served from an answer set for its exact
 * URL or parked for the test to drive. A streaming request gets a FakeConnection handle and a
 * PendingConnection that share one Connection record; the handle owns it through a shared_ptr
 * while the PendingConnection only holds a weak_ptr, so once the caller cancels or destroys its
 * handle every later respond, send, finish or fail is dropped. Canned answers and completions run
 * as tasks of the loop, never inside the call that made the request. The mutex guards the answers
 * and lists, not the delegate calls.
 */
#include "testing/platform/net/FakeURLLoader.h"

#include <algorithm>

namespace orbisend {

// Delegate and handle are raw pointers; handle is set by the FakeConnection constructor and
// cleared by its destructor, so a null handle means the caller's connection is gone.
struct FakeURLLoader::PendingConnection::Connection {
    URLRequest request;
    URLConnectionDelegate* delegate = nullptr;
    URLConnection* handle = nullptr;
    bool cancelled = false;
    bool responded = false;
};

namespace {

using Connection = FakeURLLoader::PendingConnection::Connection;

class FakeConnection final : public URLConnection {
public:
    explicit FakeConnection(std::shared_ptr<Connection> state)
        : m_state(std::move(state))
    {
        m_state->handle = this;
    }
    // Destroying the handle counts as cancelling, so a pending connection stops delivering to the
    // delegate.
    ~FakeConnection() override
    {
        m_state->cancelled = true;
        m_state->handle = nullptr;
    }
    const URLRequest& originalRequest() const override { return m_state->request; }
    void cancel() override { m_state->cancelled = true; }

private:
    std::shared_ptr<Connection> m_state;
};

URLResponse responseFor(
    const URLRequest& request, int statusCode, std::int64_t expectedContentLength, FakeURLLoader::Headers headers = {})
{
    URLResponse response;
    response.url = request.url;
    response.statusCode = statusCode;
    response.expectedContentLength = expectedContentLength;
    response.headers = std::move(headers);
    return response;
}

// A connection can take events only while its record exists, is not cancelled and still has a
// handle.
bool live(const std::shared_ptr<Connection>& state) { return state && !state->cancelled && state->handle; }

} // namespace

FakeURLLoader::Answer FakeURLLoader::Answer::ok(std::string_view body, int statusCode)
{
    return ok(Data(body.begin(), body.end()), statusCode);
}

FakeURLLoader::Answer FakeURLLoader::Answer::ok(Data body, int statusCode)
{
    Answer answer;
    answer.statusCode = statusCode;
    answer.body = std::move(body);
    return answer;
}

FakeURLLoader::Answer FakeURLLoader::Answer::fail(std::string message, URLError::Code code)
{
    Answer answer;
    answer.failure = URLError {code, std::move(message)};
    return answer;
}

bool FakeURLLoader::PendingConnection::isCancelled() const { return !live(m_connection.lock()); }

// Each of respond, send, finish and fail calls the delegate at once on the test's thread, not
// through the loop, and does nothing once the connection is no longer live.
void FakeURLLoader::PendingConnection::respond(int statusCode, std::int64_t expectedContentLength, Headers headers)
{
    const auto state = m_connection.lock();
    if (!live(state))
        return;
    state->responded = true;
    state->delegate->connection(
        *state->handle, responseFor(m_request, statusCode, expectedContentLength, std::move(headers)));
}

void FakeURLLoader::PendingConnection::send(const Data& block)
{
    const auto state = m_connection.lock();
    if (live(state))
        state->delegate->connectionDidReceiveBytes(*state->handle, block);
}

void FakeURLLoader::PendingConnection::send(std::string_view block) { send(Data(block.begin(), block.end())); }

void FakeURLLoader::PendingConnection::finish()
{
    const auto state = m_connection.lock();
    if (live(state))
        state->delegate->connectionDidFinishLoading(*state->handle);
}

void FakeURLLoader::PendingConnection::fail(std::string message, URLError::Code code)
{
    const auto state = m_connection.lock();
    if (live(state))
        state->delegate->connection(*state->handle, URLError {code, std::move(message)});
}

FakeURLLoader::FakeURLLoader(RunLoop& loop)
    : m_loop(loop)
{ }

FakeURLLoader::~FakeURLLoader() = default;

void FakeURLLoader::setAnswer(const std::string& url, Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[url] = std::move(answer);
}

void FakeURLLoader::clearAnswer(const std::string& url)
{
    std::lock_guard lock(m_mutex);
    m_answers.erase(url);
}

std::unique_ptr<URLConnection> FakeURLLoader::connectionWithRequest(
    const URLRequest& request, URLConnectionDelegate& delegate)
{
    auto state = std::make_shared<Connection>();
    state->request = request;
    state->delegate = &delegate;
    auto handle = std::make_unique<FakeConnection>(state);
    auto pending = std::make_shared<PendingConnection>();
    pending->m_request = request;
    pending->m_connection = state;

    std::optional<Answer> answer;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        // The answer is copied out under the lock, so a later setAnswer or clearAnswer cannot
        // change what this request gets; a request with no answer is parked and waits for
        // takePendingConnections.
        if (const auto found = m_answers.find(request.url); found != m_answers.end())
            answer = found->second;
        else
            m_pendingConnections.push_back(pending);
    }
    if (answer) {
        // Served on a later turn of the loop, so the caller holds the returned handle before any
        // delegate call, and a cancel before the task runs silences all of it. Example:
        // Answer::ok("abc") gives respond(200, 3), one send of 3 bytes, then finish; an empty body
        // skips send.
        m_loop.post([pending, answer = std::move(*answer)] {
            if (answer.failure) {
                pending->fail(answer.failure->message, answer.failure->code);
                return;
            }
            pending->respond(answer.statusCode, static_cast<std::int64_t>(answer.body.size()), answer.headers);
            if (!answer.body.empty())
                pending->send(answer.body);
            pending->finish();
        });
    }
    return handle;
}

void FakeURLLoader::sendAsynchronousRequest(const URLRequest& request, Completion completion)
{
    std::optional<Answer> answer;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (const auto found = m_answers.find(request.url); found != m_answers.end())
            answer = found->second;
        else
            m_pendingRequests.push_back(PendingRequest {request, std::move(completion)});
    }
    // A canned one-shot answer still goes through complete, so the completion runs on the loop
    // rather than inside this call.
    if (answer)
        complete(PendingRequest {request, std::move(completion)}, std::move(*answer));
}

void FakeURLLoader::complete(PendingRequest pending, Answer answer)
{
    m_loop.post([pending = std::move(pending), answer = std::move(answer)] {
        if (answer.failure) {
            // The error pointer points into the task's own copy of the answer, so a completion
            // that keeps the error beyond the call has to copy it.
            pending.completion(URLResponse {}, Data {}, &*answer.failure);
            return;
        }
        // The expected content length here is always the body size, unlike
        // PendingConnection::respond where the test picks it.
        pending.completion(responseFor(pending.request, answer.statusCode,
                               static_cast<std::int64_t>(answer.body.size()), answer.headers),
            answer.body, nullptr);
    });
}

std::vector<URLRequest> FakeURLLoader::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t FakeURLLoader::requestCount(const std::string& url) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(m_requests, [&](const URLRequest& request) { return request.url == url; }));
}

std::vector<std::shared_ptr<FakeURLLoader::PendingConnection>> FakeURLLoader::takePendingConnections()
{
    std::lock_guard lock(m_mutex);
    // Exchanging under the lock hands the test every parked connection at once and leaves the list
    // empty, so a second call returns only those that arrived since.
    return std::exchange(m_pendingConnections, {});
}

std::vector<FakeURLLoader::PendingRequest> FakeURLLoader::takePendingRequests()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_pendingRequests, {});
}

} // namespace orbisend
