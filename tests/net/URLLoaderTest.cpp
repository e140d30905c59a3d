/*
 * Runs the system URLLoader against a TestHttpServer on the loopback address, in both of its
 * forms. connectionWithRequest streams a response, data and then a finish or a failure to a
 * delegate. sendAsynchronousRequest hands the whole answer to one completion. Each test drives
 * Qt's event loop through runUntil until a Recorder or OneShot reports the end, so server and
 * loader progress on the same thread. The tests pin the order and count of delegate events,
 * main-thread delivery of completions, the URLError code for each kind of failure, and silence
 * after a connection is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <cstring>
#include <thread>

#include "platform/net/URLLoader.h"
#include "tests/net/TestHttpServer.h"

namespace orbisend {
namespace {

// Runs Qt's loop until done() holds; false after a generous deadline so a broken loader fails
// the test instead of hanging it.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 15000)
            return false;
        // Each pass blocks at most 50 ms for events, so the deadline is checked at least that
        // often and done() is re-evaluated after every batch.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Records delegate callbacks as a sequence of event names. Consecutive data callbacks collapse
// into one "data" entry, so an expected sequence does not depend on how many blocks arrived. data
// still gathers every byte in order.
struct Recorder final : URLConnectionDelegate {
    void connection(URLConnection&, const URLResponse& didReceiveResponse) override
    {
        events.push_back("response");
        responses.push_back(didReceiveResponse);
    }
    void connection(URLConnection&, const Data& didReceiveData) override
    {
        if (events.empty() || events.back() != "data")
            events.push_back("data");
        data.insert(data.end(), didReceiveData.begin(), didReceiveData.end());
    }
    void connectionDidFinishLoading(URLConnection&) override { events.push_back("finish"); }
    void connection(URLConnection&, const URLError& didFailWithError) override
    {
        events.push_back("failure");
        failure = didFailWithError;
    }
    // True once a terminal event, finish or failure, is the latest one. This is what stream()
    // waits for.
    bool done() const { return !events.empty() && (events.back() == "finish" || events.back() == "failure"); }

    std::vector<std::string> events;
    std::vector<URLResponse> responses;
    Data data;
    std::optional<URLError> failure;
};

// Captures what a one-shot completion delivered and the QThread it ran on. completion() returns a
// callback that writes into this object, so the object must outlive the request.
struct OneShot {
    bool called = false;
    URLResponse response;
    Data data;
    std::optional<URLError> failure;
    QThread* thread = nullptr;

    URLLoader::Completion completion()
    {
        return [this](const URLResponse& answer, const Data& bytes, const URLError* error) {
            called = true;
            response = answer;
            data = bytes;
            // A null error pointer means success, and failure then stays empty.
            if (error != nullptr)
                failure = *error;
            thread = QThread::currentThread();
        };
    }
};

class URLLoaderTest : public testing::Test {
protected:
    Recorder stream(const URLRequest& request)
    {
        Recorder recorder;
        // The connection lives in a local until the recorder is done and is destroyed on return,
        // so each stream() call ends before the next begins.
        auto connection = loader->connectionWithRequest(request, recorder);
        EXPECT_TRUE(runUntil([&] { return recorder.done(); })) << request.url;
        return recorder;
    }

    OneShot fetch(const URLRequest& request)
    {
        OneShot result;
        loader->sendAsynchronousRequest(request, result.completion());
        EXPECT_TRUE(runUntil([&] { return result.called; })) << request.url;
        return result;
    }

    // The range is inclusive: slice(bytes, 10, 19) returns ten bytes, matching the server's
    // Content-Range form.
    static Data slice(const Data& bytes, std::size_t first, std::size_t last)
    {
        return Data(
            bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(last + 1));
    }

    // Declared before the loader, so the loader is destroyed first and the server after it.
    TestHttpServer server;
    std::shared_ptr<URLLoader> loader = makeSystemURLLoader();
};

TEST_F(URLLoaderTest, StreamingDeliversOneResponseTheDataInOrderAndOneFinish)
{
    // The 300000 bytes come in several server writes, yet the recorder shows one "data" entry, and
    // the bytes must equal the pattern exactly.
    const Recorder recorder = stream(URLRequest::requestWithURL(server.url("/big")));
    EXPECT_EQ(recorder.events, (std::vector<std::string> {"response", "data", "finish"}));
    ASSERT_EQ(recorder.responses.size(), 1u);
    EXPECT_EQ(recorder.responses[0].statusCode, 200);
    EXPECT_EQ(recorder.responses[0].expectedContentLength, 300000);
    EXPECT_EQ(recorder.data, TestHttpServer::pattern(300000));
}

TEST_F(URLLoaderTest, RangeRequestsGetThePartAskedFor)
{
    struct Case {
        const char* range;
        std::size_t first;
        std::size_t last;
    };
    const Data whole = TestHttpServer::pattern(1000);
    // The open-ended "bytes=100-" yields 900 bytes, 100 to 999, and "bytes=10-19" yields ten. Each
    // row is checked in both forms with the same request.
    for (const Case row : {Case {"bytes=100-", 100, 999}, Case {"bytes=10-19", 10, 19}}) {
        URLRequest request = URLRequest::requestWithURL(server.url("/file"));
        request.setValue(row.range, "Range");

        const Recorder streamed = stream(request);
        ASSERT_EQ(streamed.responses.size(), 1u) << row.range;
        EXPECT_EQ(streamed.responses[0].statusCode, 206) << row.range;
        // expectedContentLength is the size of the part, not of the whole 1000-byte file.
        EXPECT_EQ(streamed.responses[0].expectedContentLength, static_cast<std::int64_t>(row.last - row.first + 1));
        EXPECT_EQ(streamed.data, slice(whole, row.first, row.last)) << row.range;

        const OneShot fetched = fetch(request);
        EXPECT_FALSE(fetched.failure) << row.range;
        EXPECT_EQ(fetched.response.statusCode, 206) << row.range;
        EXPECT_EQ(fetched.response.valueForHTTPHeaderField("content-range").value_or(""),
            "bytes " + std::to_string(row.first) + "-" + std::to_string(row.last) + "/1000");
        EXPECT_EQ(fetched.data, slice(whole, row.first, row.last)) << row.range;
    }
    ASSERT_FALSE(server.requests().empty());
    // The last recorded head comes from the fetch of the "bytes=10-19" row. It must carry the
    // Range header as set and ask for the identity encoding.
    const std::string& head = server.requests().back();
    EXPECT_NE(head.find("Range: bytes=10-19"), std::string::npos) << head;
    EXPECT_NE(head.find("Accept-Encoding: identity"), std::string::npos) << head;
}

TEST_F(URLLoaderTest, OneShotCompletesLaterOnTheMainThreadFromAnyCaller)
{
    OneShot direct;
    loader->sendAsynchronousRequest(URLRequest::requestWithURL(server.url("/file")), direct.completion());
    EXPECT_FALSE(direct.called) << "never from inside the call";
    ASSERT_TRUE(runUntil([&] { return direct.called; }));
    // The callback stored QThread::currentThread, which must be the application's thread.
    EXPECT_EQ(direct.thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(direct.response.statusCode, 200);
    EXPECT_EQ(direct.data, TestHttpServer::pattern(1000));

    OneShot fromWorker;
    // The worker issues the request and is joined before any event processing, so the completion
    // can only come later through the main loop, as the thread check below confirms.
    std::thread worker([&] {
        loader->sendAsynchronousRequest(URLRequest::requestWithURL(server.url("/file")), fromWorker.completion());
    });
    worker.join();
    ASSERT_TRUE(runUntil([&] { return fromWorker.called; }));
    EXPECT_EQ(fromWorker.thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(fromWorker.data, TestHttpServer::pattern(1000));

    // A bad address fails the same way: later, on the main thread.
    OneShot bad;
    loader->sendAsynchronousRequest(URLRequest::requestWithURL("file:///etc/passwd"), bad.completion());
    EXPECT_FALSE(bad.called);
    ASSERT_TRUE(runUntil([&] { return bad.called; }));
    ASSERT_TRUE(bad.failure);
    EXPECT_EQ(bad.failure->code, URLError::Code::BadURL);
}

TEST_F(URLLoaderTest, FailuresReachBothFormsWithTheirReason)
{
    // Listening and then closing at once leaves a loopback port with no listener, so connecting to
    // it is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const std::string refusedURL = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/file";
    closed.close();

    struct Case {
        const char* name;
        std::string url;
        URLError::Code code;
    };
    const Case cases[] = {
        {"no answer", server.url("/slow"), URLError::Code::TimedOut},
        {"answer stalls halfway", server.url("/stall"), URLError::Code::TimedOut},
        {"closed without answer", server.url("/close"), URLError::Code::CannotConnect},
        {"connection refused", refusedURL, URLError::Code::CannotConnect},
        {"endless redirects", server.url("/loop"), URLError::Code::TooManyRedirects},
        {"file address", "file:///etc/passwd", URLError::Code::BadURL},
        {"not an address", "not an address", URLError::Code::BadURL},
    };
    for (const Case& row : cases) {
        // /slow and /stall never finish on their own, so TimedOut is expected for them. /close
        // counts as CannotConnect, like the refused port.
        const URLRequest request
            = URLRequest::requestWithURL(row.url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 0.3);
        const Recorder streamed = stream(request);
        ASSERT_TRUE(streamed.failure) << row.name;
        EXPECT_EQ(streamed.failure->code, row.code) << row.name << ": " << streamed.failure->message;
        // Exactly one failure and no finish: a failed stream never also reports completion.
        EXPECT_EQ(std::ranges::count(streamed.events, "failure"), 1) << row.name;
        EXPECT_EQ(std::ranges::count(streamed.events, "finish"), 0) << row.name;

        const OneShot fetched = fetch(request);
        ASSERT_TRUE(fetched.failure) << row.name;
        EXPECT_EQ(fetched.failure->code, row.code) << row.name << ": " << fetched.failure->message;
        // A failed fetch hands over no data, even for /stall, where half the body arrived.
        EXPECT_TRUE(fetched.data.empty()) << row.name;
    }
}

TEST_F(URLLoaderTest, RedirectsAreFollowedAndErrorStatusesAreAnswers)
{
    // The 302 is followed without being reported: one response, for the final /file URL, then the
    // file's data.
    const Recorder redirected = stream(URLRequest::requestWithURL(server.url("/redirect")));
    EXPECT_EQ(redirected.events, (std::vector<std::string> {"response", "data", "finish"}));
    ASSERT_EQ(redirected.responses.size(), 1u);
    EXPECT_EQ(redirected.responses[0].url, server.url("/file"));
    EXPECT_EQ(redirected.data, TestHttpServer::pattern(1000));

    const Recorder missing = stream(URLRequest::requestWithURL(server.url("/missing")));
    // A 404 is an answer, not a failure. The delegate gets the response and the body "no such
    // file".
    EXPECT_FALSE(missing.failure);
    ASSERT_EQ(missing.responses.size(), 1u);
    EXPECT_EQ(missing.responses[0].statusCode, 404);
    EXPECT_EQ(std::string(missing.data.begin(), missing.data.end()), "no such file");

    const OneShot fetched = fetch(URLRequest::requestWithURL(server.url("/missing")));
    EXPECT_FALSE(fetched.failure);
    EXPECT_EQ(fetched.response.statusCode, 404);
}

// Both forms send the method and body they were given: the social client's posts and token
// exchange are one-shot POSTs, a download is a streaming GET.
TEST_F(URLLoaderTest, RequestsSendTheirMethodAndBody)
{
    struct Case {
        const char* name;
        const char* method;
        const char* contentType;
        const char* body;
        const char* echoed;
    };
    // The echo is method, Content-Type and body on three lines. A GET with no Content-Type echoes
    // "GET\n\n", with an empty second line and an empty body.
    for (const Case row : {Case {"get", "GET", "", "", "GET\n\n"},
             Case {"form post", "POST", "application/x-www-form-urlencoded", "message=hello%20there",
                 "POST\napplication/x-www-form-urlencoded\nmessage=hello%20there"},
             Case {"empty post", "POST", "text/plain", "", "POST\ntext/plain\n"},
             Case {"delete", "DELETE", "", "", "DELETE\n\n"}}) {
        URLRequest request = URLRequest::requestWithURL(server.url("/echo"));
        request.httpMethod = row.method;
        request.httpBody = Data(row.body, row.body + std::strlen(row.body));
        // Rows with an empty type set no header, so they expect an empty second line in the echo.
        if (*row.contentType != '\0')
            request.setValue(row.contentType, "Content-Type");

        const OneShot fetched = fetch(request);
        EXPECT_FALSE(fetched.failure) << row.name;
        EXPECT_EQ(std::string(fetched.data.begin(), fetched.data.end()), row.echoed) << row.name;
        // The same request is sent again through the streaming form and must echo identically.
        const Recorder streamed = stream(request);
        EXPECT_EQ(std::string(streamed.data.begin(), streamed.data.end()), row.echoed) << row.name;
    }
}

TEST_F(URLLoaderTest, NothingArrivesAfterTheConnectionIsGone)
{
    Recorder cancelled;
    {
        // Destroyed at the end of this block, after the server has the request but before /slow
        // could answer. cancelled must therefore stay empty.
        auto connection = loader->connectionWithRequest(URLRequest::requestWithURL(server.url("/slow")), cancelled);
        ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
    }
    // A delegate that drops its connection as soon as the head arrives.
    struct Dropper final : URLConnectionDelegate {
        void connection(URLConnection&, const URLResponse&) override
        {
            ++calls;
            // Destroys the connection from inside its own response callback. No later callback,
            // including /big's data, may follow, so calls must end at 1.
            handle.reset();
        }
        void connection(URLConnection&, const Data&) override { ++calls; }
        void connectionDidFinishLoading(URLConnection&) override { ++calls; }
        void connection(URLConnection&, const URLError&) override { ++calls; }
        // Owned by the delegate so that the callback can drop it. It is filled in after the struct
        // is built.
        std::unique_ptr<URLConnection> handle;
        int calls = 0;
    } dropper;
    dropper.handle = loader->connectionWithRequest(URLRequest::requestWithURL(server.url("/big")), dropper);
    ASSERT_TRUE(runUntil([&] { return dropper.calls > 0; }));

    // A later request's answer means every event of the earlier ones has been processed.
    const OneShot after = fetch(URLRequest::requestWithURL(server.url("/file")));
    EXPECT_FALSE(after.failure);
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_EQ(dropper.calls, 1);
}

} // namespace
} // namespace orbisend
