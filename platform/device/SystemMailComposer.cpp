// The desktop's mail program through xdg-email, detached so it never blocks us.
#include <QProcess>
#include <QStandardPaths>
#include <mutex>

#include "foundation/Log.h"
#include "platform/device/MailComposer.h"

namespace orbisend {

namespace {

class SystemMailComposer final : public MailComposer {
public:
    // Returns true only when xdg-email is on the path and xdg-mime names a default handler for
    // mailto links. This check blocks the caller for up to about four seconds.
    bool canSendMail() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty())
            return false;
        // Without a handler for mail addresses xdg-email would open a browser or nothing.
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
        // After 3 seconds the query is killed, and the next second waits for it to exit.
        if (!query.waitForFinished(3000)) {
            query.kill();
            query.waitForFinished(1000);
            return false;
        }
        // A non-zero exit code, or output that is only whitespace, means no handler is set.
        return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
    }

    // An empty subject or body is left out. True only means that xdg-email started, not that any
    // mail was sent.
    bool compose(const Message& message) override
    {
        // Tells xdg-email that the arguments that follow are UTF-8.
        QStringList arguments {QStringLiteral("--utf8")};
        if (!message.subject.empty())
            arguments << QStringLiteral("--subject") << QString::fromStdString(message.subject);
        if (!message.body.empty())
            arguments << QStringLiteral("--body") << QString::fromStdString(message.body);
        for (const std::filesystem::path& file : message.attachments)
            arguments << QStringLiteral("--attach") << QString::fromStdString(file.string());
        // Recipients go last, as plain arguments after all the options. A single bad recipient
        // stops the whole message before anything is launched.
        for (const std::string& recipient : message.recipients) {
            // A leading '-' would be read by xdg-email as an option.
            if (recipient.empty() || recipient.front() == '-') {
                Log::write("not a mail address: %s", recipient.c_str());
                return false;
            }
            arguments << QString::fromStdString(recipient);
        }
        if (!QProcess::startDetached(QStringLiteral("xdg-email"), arguments)) {
            Log::write("cannot start xdg-email");
            return false;
        }
        return true;
    }
};

std::mutex sharedMutex;
std::shared_ptr<MailComposer> sharedInstance;

} // namespace

// Creates the system composer the first time it is needed. The reference returned is to whichever
// composer is installed at the time of the call.
MailComposer& MailComposer::sharedComposer()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_shared<SystemMailComposer>();
    return *sharedInstance;
}

// Installing an empty pointer makes the next sharedComposer() call create a system composer again.
void MailComposer::setSharedComposer(std::shared_ptr<MailComposer> composer)
{
    std::lock_guard lock(sharedMutex);
    sharedInstance = std::move(composer);
}

} // namespace orbisend
