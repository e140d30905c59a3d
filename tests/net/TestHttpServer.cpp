/*
 * Serves scripted HTTP/1.1 answers on a loopback port the system picks. Each accepted socket
 * collects bytes in m_pending until a full head and the body announced by Content-Length are
 * present. The head is then recorded in m_requests, and answer() picks the reply. Replies
 * registered with serve() are checked first, newest first, before the built-in paths. send()
 * states the full body size in Content-Length but may write fewer bytes, which is how a stalled
 * answer is made.
 */
#include "tests/net/TestHttpServer.h"

#include <QTcpSocket>
#include <algorithm>
#include <cctype>
#include <sstream>

namespace orbisend {

namespace {

constexpr std::size_t fileSize = 1000;
constexpr std::size_t bigSize = 300000;

// Looks up the first header named name in head, ignoring case. Returns its value trimmed of
// leading spaces and of a trailing carriage return or spaces, or an empty string when absent. For
// "content-length:  42\r" and the name "Content-Length" it gives "42". Lines without a colon are
// skipped.
std::string headerValue(const std::string& head, std::string name)
{
    std::istringstream lines(head);
    std::string line;
    std::ranges::transform(name, name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        std::ranges::transform(key, key.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        if (key != name)
            continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' '))
            value.erase(value.begin());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        return value;
    }
    return {};
}

// Content-Length always states the whole body size, while only min(body size, bodyBytesToSend)
// bytes are written. With a 1000-byte body and 500 to send, the client waits for 500 bytes that
// never come.
void send(QTcpSocket* socket, int status, const char* reason, const std::string& extraHeaders, const Data& body,
    std::size_t bodyBytesToSend)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    socket->write(head.data(), static_cast<qint64>(head.size()));
    const std::size_t count = std::min(body.size(), bodyBytesToSend);
    // Several writes, so that bigger bodies arrive in several blocks.
    for (std::size_t offset = 0; offset < count; offset += 65536) {
        // Each block holds at most 65536 bytes. For /big's 300000 bytes that is four full blocks
        // and a last one of 37856.
        const std::size_t length = std::min<std::size_t>(65536, count - offset);
        socket->write(reinterpret_cast<const char*>(body.data() + offset), static_cast<qint64>(length));
        socket->flush();
    }
}

} // namespace

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system choose a free port, which url() reads back through serverPort().
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Holds each socket's bytes received but not yet answered, since one request may
                // arrive over several readyRead signals.
                std::string& buffer = m_pending[socket];
                const QByteArray bytes = socket->readAll();
                buffer.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                const auto end = buffer.find("\r\n\r\n");
                if (end == std::string::npos)
                    return;
                // The head runs up to and including the CRLF of its last header line. The body
                // starts at end + 4, past the blank line.
                const std::string head = buffer.substr(0, end + 2);
                const std::string length = headerValue(head, "Content-Length");
                const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
                // Without Content-Length the body size is 0. Otherwise the handler returns and
                // waits until that many body bytes are buffered.
                if (buffer.size() < end + 4 + bodySize)
                    return;
                const std::string body = buffer.substr(end + 4, bodySize);
                buffer.clear();
                m_requests.push_back(head);
                answer(socket, head, body);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_pending.erase(socket);
                // Deleted later because the socket is still the sender of the signal being
                // handled.
                socket->deleteLater();
            });
        }
    });
}

TestHttpServer::~TestHttpServer() { m_server.close(); }

std::string TestHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
}

void TestHttpServer::serve(const std::string& pathPrefix, int status, const std::string& body)
{
    m_served.push_back({pathPrefix, status, body});
}

void TestHttpServer::serve(const std::string& path, std::string body)
{
    // An exact entry is matched against the path with its query cut off, and is always answered
    // with status 200.
    m_served.push_back({path, 200, std::move(body), true});
}

Data TestHttpServer::pattern(std::size_t size)
{
    Data bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<std::uint8_t>((index * 7 + 3) % 251);
    return bytes;
}

void TestHttpServer::answer(QTcpSocket* socket, const std::string& head, const std::string& body)
{
    // Takes the request target between the first and second spaces of the request line. "GET
    // /file?a=1 HTTP/1.1" gives "/file?a=1", query included.
    const std::string path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    // The latest serve() of a path wins.
    for (auto latest = m_served.rbegin(); latest != m_served.rend(); ++latest) {
        const Served& served = *latest;
        // Exact entries compare the path up to any '?'. Prefix entries need the path, query
        // included, to start with pathPrefix. Status 200 gets the reason "OK", any other status
        // gets "Error".
        if (served.exactPath ? path.substr(0, path.find('?')) == served.pathPrefix
                             : path.rfind(served.pathPrefix, 0) == 0) {
            send(socket, served.status, served.status == 200 ? "OK" : "Error", "",
                Data(served.body.begin(), served.body.end()), served.body.size());
            socket->disconnectFromHost();
            return;
        }
    }
    if (path == "/file") {
        const Data whole = pattern(fileSize);
        const std::string range = headerValue(head, "Range");
        // For "bytes=10-19", first is 10 and last is 19, giving ten bytes and Content-Range "bytes
        // 10-19/1000". For "bytes=100-" the dash is the last character, so last stays 999. A
        // larger last is clamped to 999.
        if (range.rfind("bytes=", 0) == 0) {
            const std::string spec = range.substr(6);
            const auto dash = spec.find('-');
            const std::size_t first = std::stoul(spec.substr(0, dash));
            std::size_t last = fileSize - 1;
            if (dash + 1 < spec.size())
                last = std::min<std::size_t>(std::stoul(spec.substr(dash + 1)), fileSize - 1);
            const Data part(whole.begin() + static_cast<std::ptrdiff_t>(first),
                whole.begin() + static_cast<std::ptrdiff_t>(last + 1));
            send(socket, 206, "Partial Content",
                "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                    + std::to_string(fileSize) + "\r\n",
                part, part.size());
        } else {
            send(socket, 200, "OK", "", whole, whole.size());
        }
    } else if (path == "/echo") {
        const std::string text
            = head.substr(0, head.find(' ')) + "\n" + headerValue(head, "Content-Type") + "\n" + body;
        send(socket, 200, "OK", "", Data(text.begin(), text.end()), text.size());
    } else if (path == "/big") {
        const Data whole = pattern(bigSize);
        send(socket, 200, "OK", "", whole, whole.size());
    } else if (path == "/slow") {
        // No answer and no disconnect, so only the client giving up ends this request.
        return;
    } else if (path == "/stall") {
        const Data whole = pattern(fileSize);
        // Announces 1000 bytes, writes 500 and keeps the connection open, so the body never
        // completes.
        send(socket, 200, "OK", "", whole, fileSize / 2);
        return;
    } else if (path == "/close") {
        socket->disconnectFromHost();
        return;
    } else if (path == "/redirect") {
        // An empty body with Content-Length 0 and a relative Location pointing at the built-in
        // /file.
        send(socket, 302, "Found", "Location: /file\r\n", {}, 0);
    } else if (path == "/loop") {
        send(socket, 302, "Found", "Location: /loop\r\n", {}, 0);
    } else {
        // Every unlisted path, /missing included, gets this 404 with a twelve-byte body.
        const std::string text = "no such file";
        send(socket, 404, "Not Found", "", Data(text.begin(), text.end()), text.size());
    }
    // Reached by every answered path. disconnectFromHost lets Qt finish writing pending data
    // before the socket closes.
    socket->disconnectFromHost();
}

} // namespace orbisend
