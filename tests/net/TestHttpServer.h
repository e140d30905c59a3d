#pragma once

#include <QTcpServer>
#include <map>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

// A tiny HTTP/1.1 server on 127.0.0.1 for the URL loader's tests. Paths:
//   /file       the test pattern (honours "Range: bytes=a-" and "bytes=a-b")
//   /big        a larger pattern, sent in several writes
//   /slow       accepts and never answers
//   /stall      sends the head and part of the body, then nothing
//   /close      closes the connection without an answer
//   /redirect   302 to /file;  /loop  302 to itself
//   /missing    404 with a short body
//   /echo       the request's method, its Content-Type and its body, one per line
// and whatever a test serves with serve(); every other path is a 404.
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();

    std::string url(const std::string& path) const;
    static Data pattern(std::size_t size);
    // Answers path (any query ignored) with body from now on.
    void serve(const std::string& path, std::string body);

    // Answers every request whose path (with its query) begins with pathPrefix.
    void serve(const std::string& pathPrefix, int status, const std::string& body);

    // The heads of the requests received so far, as sent.
    const std::vector<std::string>& requests() const { return m_requests; }

private:
    void answer(class QTcpSocket* socket, const std::string& head, const std::string& body);

    struct Served {
        std::string pathPrefix;
        int status = 200;
        std::string body;
        bool exactPath = false; // else a prefix of the path with its query
    };
    std::vector<Served> m_served;
    std::vector<std::string> m_requests;
    std::map<QTcpSocket*, std::string> m_pending;
    // Last, so that its sockets go before the state their handlers use.
    QTcpServer m_server;
};

} // namespace orbisend
