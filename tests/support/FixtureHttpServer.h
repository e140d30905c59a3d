/*
 * Serves canned GET bodies over loopback for tests. The constructor listens on a port the system
 * picks and hands each accepted socket's readyRead to serve, which gathers the socket's bytes
 * until the blank line that ends the head. It then takes the request target from between the first
 * two spaces and records it in paths(). It answers 200 with the body set for that exact target, or
 * 404 with "not here", and closes. A body must be set before its request arrives, since serve
 * reads the map at answer time.
 */
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <string>
#include <vector>

namespace orbisend {

// A local stand-in for a remote service: answers GET requests on 127.0.0.1 with the bodies
// set per path (query included), 404 for anything else, one request per connection.
class FixtureHttpServer {
public:
    FixtureHttpServer()
    {
        // Port 0 lets the system choose a free port; url() reads the chosen one back through
        // serverPort().
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Each socket is the context object of its own connections, so they end with it, and
            // deleteLater frees it once the peer or disconnectFromHost closes the link.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void setBody(const std::string& path, std::string body) { m_bodies[path] = std::move(body); }
    std::string url(const std::string& path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
    }
    const std::vector<std::string>& paths() const { return m_paths; }

private:
    void serve(QTcpSocket* socket)
    {
        // A head may arrive over several readyRead calls, so bytes build up per socket until
        // "\r\n\r\n" shows.
        m_heads[socket] += socket->readAll().toStdString();
        const std::string& head = m_heads[socket];
        if (head.find("\r\n\r\n") == std::string::npos)
            return;
        // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1", query included, which is why bodies
        // are keyed on path and query together.
        const std::size_t start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        // The partial head is dropped before answering, so the map keeps no entry for a socket
        // that is about to be deleted.
        m_heads.erase(socket);
        m_paths.push_back(path);
        const auto found = m_bodies.find(path);
        const std::string body = found == m_bodies.end() ? "not here" : found->second;
        const std::string status = found == m_bodies.end() ? "404 Not Found" : "200 OK";
        // Content-Length and Connection: close let the client end the single response without
        // waiting for more.
        const std::string answer = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(answer.data(), static_cast<qint64>(answer.size()));
        socket->disconnectFromHost();
    }

    std::map<std::string, std::string> m_bodies;
    std::map<QTcpSocket*, std::string> m_heads;
    std::vector<std::string> m_paths;
    // Last, so that its sockets go before the state their handlers use.
    QTcpServer m_server;
};

} // namespace orbisend
