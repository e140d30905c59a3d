// Opening addresses with the desktop's handler (xdg-open), detached so it never blocks us.
#include <QProcess>
#include <QStandardPaths>
#include <mutex>

#include "foundation/Log.h"
#include "platform/device/URLOpener.h"

namespace orbisend {

namespace {

class SystemURLOpener final : public URLOpener {
public:
    bool canOpenURL(const std::string& url) override
    {
        // A leading '-' would be read by xdg-open as an option.
        return !url.empty() && url.front() != '-' && !QStandardPaths::findExecutable("xdg-open").isEmpty();
    }

    bool openURL(const std::string& url) override
    {
        if (!canOpenURL(url)) {
            Log::write("cannot open %s", url.c_str());
            return false;
        }
        return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
    }
};

std::mutex sharedMutex;
std::shared_ptr<URLOpener> sharedInstance;

} // namespace

URLOpener& URLOpener::sharedOpener()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_shared<SystemURLOpener>();
    return *sharedInstance;
}

void URLOpener::setSharedOpener(std::shared_ptr<URLOpener> opener)
{
    std::lock_guard lock(sharedMutex);
    sharedInstance = std::move(opener);
}

} // namespace orbisend
