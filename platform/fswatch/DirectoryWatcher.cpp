#include "platform/fswatch/DirectoryWatcher.h"

#include <array>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

#include "foundation/Log.h"

namespace orbisend {

DirectoryWatcher::DirectoryWatcher(DirectoryWatcherDelegate* delegate, RunLoop& loop)
    : m_delegate(delegate)
    , m_loop(loop)
{ }

DirectoryWatcher::~DirectoryWatcher() { invalidate(); }

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::watchFolderWithPath(
    const std::filesystem::path& watchPath, DirectoryWatcherDelegate* watchDelegate, RunLoop& loop)
{
    if (watchPath.empty() || watchDelegate == nullptr)
        return nullptr;
    auto watcher = std::make_unique<DirectoryWatcher>(watchDelegate, loop);
    if (!watcher->startMonitoringDirectory(watchPath))
        return nullptr;
    return watcher;
}

bool DirectoryWatcher::startMonitoringDirectory(const std::filesystem::path& dirPath)
{
    if (m_inotify.isOpen() || m_source != 0)
        return false;
    FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify.isOpen()) {
        Log::write("cannot watch %s: %s", dirPath.c_str(), lastSystemError().message().c_str());
        return false;
    }
    // Entries added, removed or renamed; IN_ONLYDIR refuses a path that is not a folder, and
    // IN_DONT_FOLLOW a symbolic link standing in for one.
    const int watch = ::inotify_add_watch(inotify.get(), dirPath.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (watch < 0) {
        Log::write("cannot watch %s: %s", dirPath.c_str(), lastSystemError().message().c_str());
        return false;
    }
    m_inotify = std::move(inotify);
    m_watch = watch;
    m_source = m_loop.addReadSource(m_inotify.get(), [this] { eventsArrived(); });
    return true;
}

void DirectoryWatcher::eventsArrived()
{
    // The events themselves do not matter, only that something changed: drain them all, then
    // make one call.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer {};
    for (;;) {
        const ssize_t length = ::read(m_inotify.get(), buffer.data(), buffer.size());
        if (length > 0)
            continue;
        if (length < 0 && errno == EINTR)
            continue;
        break;
    }
    if (m_delegate != nullptr)
        m_delegate->directoryDidChange(*this);
}

void DirectoryWatcher::invalidate()
{
    if (m_source != 0) {
        m_loop.removeReadSource(m_source);
        m_source = 0;
    }
    m_watch = -1;
    // Closing the inotify instance drops its watch too.
    (void)m_inotify.close();
}

} // namespace orbisend
