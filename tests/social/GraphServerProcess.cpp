/*
 * Runs the Graph test server as a Python child process, reads its address from the first line it
 * prints, and talks to it over HTTP through the shared URL loader. If the process does not start
 * or prints no http address, the constructor leaves base empty and sets error. Every other call
 * joins its path straight onto base with no separator. get is the one HTTP path; setFault, log and
 * content are control requests built on it, and each blocks on the Qt loop until its answer
 * arrives.
 */
#include "tests/social/GraphServerProcess.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cctype>

#include "foundation/Json.h"
#include "platform/net/URLLoader.h"
#include "social/FBURLEncoding.h"
#include "tests/support/QtWait.h"

namespace orbisend {

GraphServerProcess::GraphServerProcess(const std::filesystem::path& photos, std::vector<std::string> arguments)
{
    // The server ends with this process even when a crash skips the destructor.
    QStringList list {QStringLiteral(ORBISEND_GRAPH_SERVER), "--exit-with-stdin", "--port", "0", "--photos",
        QString::fromStdString(photos)};
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ORBISEND_PYTHON), list);
    if (!m_process.waitForStarted(10000)) {
        m_error = "cannot start " ORBISEND_PYTHON;
        return;
    }
    QDeadlineTimer deadline(20000);
    QByteArray output;
    // Reads until the first newline, the 20 second deadline or the process exiting, whichever
    // comes first.
    while (!output.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        output += m_process.readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n'));
    const qsizetype at = line.indexOf("http://");
    if (at < 0) {
        m_error = "the server did not start: " + line.toStdString();
        return;
    }
    m_base = line.mid(at, line.indexOf(' ', at) - at).toStdString();
}

GraphServerProcess::~GraphServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::string GraphServerProcess::mediaURL(const std::string& album, const std::string& file) const
{
    return m_base + "media/" + FBPercentEncode(album) + "/" + FBPercentEncode(file) + "?size=original";
}

std::string GraphServerProcess::Answer::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (std::ranges::equal(key, name, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return value;
    return {};
}

GraphServerProcess::Answer GraphServerProcess::get(const std::string& url)
{
    Answer answer;
    bool done = false;
    URLLoader::sharedLoader().sendAsynchronousRequest(
        URLRequest::requestWithURL(url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 30.0),
        [&](const URLResponse& response, const Data& data, const URLError*) {
            answer.statusCode = response.statusCode;
            answer.headers = response.headers;
            answer.body = data;
            done = true;
        });
    waitUntil([&] { return done; }, 30000);
    return answer;
}

void GraphServerProcess::setFault(const std::string& name, const std::string& value, int count)
{
    std::string url = m_base + "_control/fault?name=" + FBPercentEncode(name) + "&value=" + FBPercentEncode(value);
    if (count > 0)
        url += "&count=" + std::to_string(count);
    get(url);
}

Value::Array GraphServerProcess::log(bool clear)
{
    const Answer answer = get(m_base + "_control/log" + (clear ? "?clear=1" : ""));
    Result<Value> parsed
        = Json::parse(std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
    // A body that is not JSON, or is JSON but not an array, reads as an empty log.
    if (!parsed || !parsed->asArray())
        return {};
    return *parsed->asArray();
}

Data GraphServerProcess::content(const std::string& album, const std::string& file)
{
    return get(m_base + "_control/content/" + FBPercentEncode(album) + "/" + FBPercentEncode(file)).body;
}

} // namespace orbisend
