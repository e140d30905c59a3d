// The login redirect listener on Qt Network: a QTcpServer on 127.0.0.1 that reads one request
// head per connection and answers it at once.
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

#include "foundation/RunLoop.h"
#include "platform/net/LoopbackRedirectListener.h"

namespace orbisend {

namespace {

// The most bytes buffered before the blank line that ends the head is seen. A connection that goes
// past it is aborted with no reply.
constexpr qsizetype maximumHeadSize = 8 * 1024;

class QtLoopbackRedirectListener final : public LoopbackRedirectListener {
public:
    ~QtLoopbackRedirectListener() override { close(); }

    Result<std::string> listen(const std::string& path, std::string pageText, Handler handler) override
    {
        // A second listen() first drops the previous server and handler, so only the latest path
        // and handler are live.
        close();
        m_path = path;
        m_page = std::move(pageText);
        m_handler = std::move(handler);
        m_server = new QTcpServer();
        // Port 0 lets the system pick a free port, which serverPort() then reports for the base
        // address.
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            const std::string reason = m_server->errorString().toStdString();
            close();
            return Error {"cannot listen for the login's redirect: " + reason};
        }
        m_base = "http://127.0.0.1:" + std::to_string(m_server->serverPort());
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
        return m_base + m_path;
    }

    void close() override
    {
        if (m_server) {
            m_server->close();
            // Sockets are parented to the server, so its deferred deletion also removes any
            // connection still open.
            m_server->deleteLater();
        }
        m_server = nullptr;
        m_handler = nullptr;
    }

private:
    void accept()
    {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(m_server);
            // The shared buffer lives in the lambda, so a head split over several readyRead
            // signals accumulates per socket.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    if (buffer->size() > maximumHeadSize)
                        socket->abort();
                    return;
                }
                // end + 2 keeps the last header line's CRLF and drops the empty line. For example,
                // "GET /cb HTTP/1.1\r\nHost: x\r\n\r\n" is passed on up to and including "Host:
                // x\r\n".
                answer(socket, std::string(buffer->constData(), static_cast<std::size_t>(end + 2)));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket* socket, const std::string& head)
    {
        const std::optional<std::string> target = requestTarget(head);
        // The path matches exactly or with a query. For "/callback", "/callback?code=1" matches,
        // while "/callbackx" and "/callback/x" get 404.
        const bool ours = target && (*target == m_path || target->starts_with(m_path + "?"));
        const std::string body = ours ? m_page : "not found";
        const std::string reply = std::string(ours ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found")
            + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        socket->disconnectFromHost();
        // A non-matching request, or any request after the first match, still gets its reply but
        // never reaches the handler.
        if (!ours || !m_handler)
            return;
        // Once: a reload of the page in the browser must not log in twice.
        Handler handler = std::exchange(m_handler, nullptr);
        const std::string url = m_base + *target;
        // The handler runs later on the main run loop, outside the socket's signal, with the full
        // address built from the base and the target.
        RunLoop::main().post([handler = std::move(handler), url] { handler(url); });
    }

    QPointer<QTcpServer> m_server;
    std::string m_path;
    std::string m_base;
    std::string m_page;
    Handler m_handler;
};

} // namespace

std::unique_ptr<LoopbackRedirectListener> makeLoopbackRedirectListener()
{
    return std::make_unique<QtLoopbackRedirectListener>();
}

} // namespace orbisend
