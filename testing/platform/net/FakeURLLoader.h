#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "platform/net/URLLoader.h"

namespace orbisend {

// The in-memory twin of URL loading for tests. Answers are set per address before the request
// (served as tasks of the run loop), or a test drives a pending request by hand. Every request
// is recorded.
class FakeURLLoader final : public URLLoader {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // A canned answer: a status, headers and body, or a failure when failure is set.
    struct Answer {
        int statusCode = 200;
        Data body;
        std::optional<URLError> failure;
        Headers headers;

        static Answer ok(std::string_view body, int statusCode = 200);
        static Answer ok(Data body, int statusCode = 200);
        static Answer fail(std::string message, URLError::Code code = URLError::Code::CannotConnect);
    };

    // A streaming request that had no canned answer; the test plays the server.
    class PendingConnection {
    public:
        const URLRequest& request() const { return m_request; }
        bool isCancelled() const;
        void respond(int statusCode, std::int64_t expectedContentLength = -1, Headers headers = {});
        void send(const Data& block);
        void send(std::string_view block);
        void finish();
        void fail(std::string message, URLError::Code code = URLError::Code::CannotConnect);

        struct Connection; // the state shared with the caller's connection handle

    private:
        friend class FakeURLLoader;
        URLRequest m_request;
        std::weak_ptr<Connection> m_connection;
    };

    explicit FakeURLLoader(RunLoop& loop = RunLoop::main());
    ~FakeURLLoader() override;

    // Every later request for url gets this answer (until replaced or cleared).
    void setAnswer(const std::string& url, Answer answer);
    void clearAnswer(const std::string& url);

    std::unique_ptr<URLConnection> connectionWithRequest(
        const URLRequest& request, URLConnectionDelegate& delegate) override;
    void sendAsynchronousRequest(const URLRequest& request, Completion completion) override;

    // Every request seen, streaming and one-shot, in order.
    std::vector<URLRequest> requests() const;
    std::size_t requestCount(const std::string& url) const;
    // Streaming requests without a canned answer, oldest first; taken ones are removed.
    std::vector<std::shared_ptr<PendingConnection>> takePendingConnections();
    // One-shot requests without a canned answer are completed with this, by the test.
    struct PendingRequest {
        URLRequest request;
        Completion completion;
    };
    std::vector<PendingRequest> takePendingRequests();
    // Completes a pending one-shot request as a task of the loop.
    void complete(PendingRequest pending, Answer answer);

private:
    RunLoop& m_loop;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<URLRequest> m_requests;
    std::vector<std::shared_ptr<PendingConnection>> m_pendingConnections;
    std::vector<PendingRequest> m_pendingRequests;
};

} // namespace orbisend
