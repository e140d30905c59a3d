// URL loading on Qt Network. Replies live on the main thread; their signals arrive there as
// events of Qt's loop, which is the main run loop when the app runs on QtRunLoop.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "platform/net/URLLoader.h"

namespace orbisend {

namespace {

std::optional<URLError> checkURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return URLError {URLError::Code::BadURL, "unsupported URL"};
    return std::nullopt;
}

QNetworkRequest qtRequest(const URLRequest& request, const QUrl& url)
{
    QNetworkRequest qt(url);
    bool hasEncoding = false;
    for (const auto& [name, value] : request.headers) {
        qt.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        hasEncoding
            = hasEncoding || QByteArray::fromStdString(name).compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
    }
    // Byte offsets of a "Range" request count the bytes as sent, so ask for them unencoded.
    if (!hasEncoding && request.valueForHTTPHeaderField("Range"))
        qt.setRawHeader("Accept-Encoding", "identity");
    const double timeout = std::clamp(request.timeoutInterval, 0.001, 24.0 * 3600.0);
    qt.setTransferTimeout(static_cast<int>(std::lround(timeout * 1000.0)));
    qt.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    qt.setMaximumRedirectsAllowed(URLLoader::maximumRedirects);
    if (request.cachePolicy == URLRequestCachePolicy::ReloadIgnoringLocalCacheData) {
        qt.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qt.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    return qt;
}

QNetworkReply* send(QNetworkAccessManager& manager, const URLRequest& request, const QNetworkRequest& qt)
{
    if (request.httpMethod.empty() || request.httpMethod == "GET")
        return manager.get(qt);
    const QByteArray body(
        reinterpret_cast<const char*>(request.httpBody.data()), static_cast<qsizetype>(request.httpBody.size()));
    return manager.sendCustomRequest(qt, QByteArray::fromStdString(request.httpMethod), body);
}

URLResponse responseOf(QNetworkReply* reply)
{
    URLResponse response;
    response.url = reply->url().toString().toStdString();
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    response.expectedContentLength = length.isValid() ? length.toLongLong() : -1;
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(name.toStdString(), value.toStdString());
    return response;
}

// Qt reports HTTP error statuses as reply errors; for us an answer with any status is an answer.
// Transport faults (codes below 100) stay failures, also after a head was received.
std::optional<URLError> failureOf(QNetworkReply* reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status > 0 && error >= 100 && error != QNetworkReply::UnknownNetworkError)
        return std::nullopt;
    URLError failure;
    failure.message = reply->errorString().toStdString();
    switch (error) {
    // Our own cancel() disconnects before aborting, so a cancel seen here is Qt's transfer time-out.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        failure.code = URLError::Code::TimedOut;
        failure.message = "The request timed out.";
        break;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        failure.code = URLError::Code::TooManyRedirects;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        failure.code = URLError::Code::SecureConnectionFailed;
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        failure.code = URLError::Code::CannotConnect;
        break;
    case QNetworkReply::ProtocolUnknownError:
        failure.code = URLError::Code::BadURL;
        break;
    default:
        failure.code = URLError::Code::Unknown;
        break;
    }
    return failure;
}

// Cuts only our connections, whose context is the reply itself. Qt's own connections carry the
// abort and the clean-up to its HTTP thread: cutting those too (disconnect() with no arguments)
// leaks that thread's half of the reply.
void disconnectOurSlots(QNetworkReply* reply) { reply->disconnect(reply); }

void postToMain(std::function<void()> task)
{
    if (RunLoop::hasMain())
        RunLoop::main().post(std::move(task));
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

class QtURLConnection final : public URLConnection {
public:
    QtURLConnection(QNetworkAccessManager* manager, URLRequest request, URLConnectionDelegate& delegate)
        : m_request(std::move(request))
        , m_delegate(delegate)
    {
        const QUrl url(QString::fromStdString(m_request.url));
        std::optional<URLError> bad = checkURL(url);
        if (!bad && !manager)
            bad = URLError {URLError::Code::Cancelled, "The application is closing."};
        if (bad) {
            // Reported from the loop, like every other failure, so the caller holds the handle first.
            m_badURL = std::move(*bad);
            m_context = new QObject();
            QMetaObject::invokeMethod(
                m_context, [this] { m_delegate.connection(*this, *m_badURL); }, Qt::QueuedConnection);
            return;
        }
        QNetworkRequest qt = qtRequest(m_request, url);
        // No zero-copy buffer for small answers: a connection that carried one was seen to read
        // the next stream on it without limit (140 MB of a 1 GiB file held at once).
        qt.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, 0);
        m_reply = send(*manager, m_request, qt);
        m_reply->setReadBufferSize(static_cast<qint64>(URLLoader::streamBufferSize));
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [this] { deliverData(); });
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this] { finished(); });
    }

    ~QtURLConnection() override
    {
        *m_alive = false;
        cancel();
        delete m_context;
    }

    const URLRequest& originalRequest() const override { return m_request; }

    void cancel() override
    {
        if (m_context)
            m_context->disconnect(), QCoreApplication::removePostedEvents(m_context);
        if (!m_reply)
            return;
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        disconnectOurSlots(reply);
        reply->abort();
        reply->deleteLater();
    }

private:
    // Each delegate call may destroy this object; callers return right after one.
    // Each delegate call may destroy this object or cancel it; `alive` outlives both, so after a
    // call the caller checks it before touching any member.
    bool deliverData()
    {
        const std::shared_ptr<bool> alive = m_alive;
        // Only the final reply's head is reported, never a redirect's.
        if (!m_responded) {
            m_responded = true;
            m_delegate.connection(*this, responseOf(m_reply));
            if (!*alive || !m_reply)
                return false;
        }
        // One buffer for the connection's life: a block is read into it and handed on without
        // another copy or an allocation per block.
        m_block.resize(blockSize);
        for (;;) {
            const qint64 read = m_reply->read(reinterpret_cast<char*>(m_block.data()), blockSize);
            if (read <= 0)
                return true;
            m_delegate.connectionDidReceiveBytes(*this, std::span(m_block.data(), static_cast<std::size_t>(read)));
            if (!*alive || !m_reply)
                return false;
        }
    }

    void finished()
    {
        QNetworkReply* reply = m_reply;
        if (auto failure = failureOf(reply)) {
            m_reply = nullptr;
            disconnectOurSlots(reply);
            reply->deleteLater();
            m_delegate.connection(*this, *failure);
            return;
        }
        if ((reply->bytesAvailable() > 0 || !m_responded) && !deliverData())
            return;
        m_reply = nullptr;
        disconnectOurSlots(reply);
        reply->deleteLater();
        m_delegate.connectionDidFinishLoading(*this);
    }

    static constexpr qint64 blockSize = 256 * 1024;

    URLRequest m_request;
    URLConnectionDelegate& m_delegate;
    QPointer<QNetworkReply> m_reply;
    std::vector<std::uint8_t> m_block;
    QObject* m_context = nullptr;
    std::optional<URLError> m_badURL;
    bool m_responded = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class QtURLLoader final : public URLLoader {
public:
    // The managers belong to the application object so that they never outlive Qt, even when a
    // static shared loader is destroyed at exit. Streams have a manager, and so connections, of
    // their own: a stream sent on a connection that an unthrottled one-shot answer used was read
    // without limit (360 MB held for a 1 GiB download after one small request).
    QtURLLoader()
        : m_manager(new QNetworkAccessManager(QCoreApplication::instance()))
        , m_streamManager(new QNetworkAccessManager(QCoreApplication::instance()))
    {
        m_manager->setAutoDeleteReplies(false);
        m_streamManager->setAutoDeleteReplies(false);
    }
    ~QtURLLoader() override
    {
        delete m_manager.data();
        delete m_streamManager.data();
    }

    std::unique_ptr<URLConnection> connectionWithRequest(
        const URLRequest& request, URLConnectionDelegate& delegate) override
    {
        return std::make_unique<QtURLConnection>(m_streamManager, request, delegate);
    }

    void sendAsynchronousRequest(const URLRequest& request, Completion completion) override
    {
        if (!m_manager) {
            completeWithFailure(
                std::move(completion), URLError {URLError::Code::Cancelled, "The application is closing."});
            return;
        }
        if (QThread::currentThread() != m_manager->thread()) {
            QMetaObject::invokeMethod(
                m_manager,
                [this, request, completion = std::move(completion)]() mutable {
                    start(request, std::move(completion));
                },
                Qt::QueuedConnection);
            return;
        }
        start(request, std::move(completion));
    }

private:
    static void completeWithFailure(Completion completion, URLError failure)
    {
        postToMain([completion = std::move(completion), failure = std::move(failure)] {
            completion(URLResponse {}, Data {}, &failure);
        });
    }

    void start(const URLRequest& request, Completion completion)
    {
        const QUrl url(QString::fromStdString(request.url));
        if (auto bad = checkURL(url)) {
            completeWithFailure(std::move(completion), std::move(*bad));
            return;
        }
        if (!m_manager) {
            completeWithFailure(
                std::move(completion), URLError {URLError::Code::Cancelled, "The application is closing."});
            return;
        }
        QNetworkReply* reply = send(*m_manager, request, qtRequest(request, url));
        auto shared = std::make_shared<Completion>(std::move(completion));
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, shared] {
            if (reply->bytesAvailable() <= static_cast<qint64>(maximumReplySize))
                return;
            disconnectOurSlots(reply);
            reply->abort();
            reply->deleteLater();
            completeWithFailure(std::move(*shared), URLError {URLError::Code::TooLarge, "The reply is too large."});
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, shared] {
            disconnectOurSlots(reply);
            reply->deleteLater();
            if (auto failure = failureOf(reply)) {
                completeWithFailure(std::move(*shared), std::move(*failure));
                return;
            }
            const QByteArray body = reply->readAll();
            postToMain([completion = std::move(*shared), response = responseOf(reply),
                           data = Data(body.begin(), body.end())] { completion(response, data, nullptr); });
        });
    }

    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkAccessManager> m_streamManager;
};

} // namespace

std::shared_ptr<URLLoader> makeSystemURLLoader() { return std::make_shared<QtURLLoader>(); }

} // namespace orbisend
