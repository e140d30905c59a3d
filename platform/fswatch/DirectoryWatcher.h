#pragma once

#include <filesystem>
#include <memory>

#include "foundation/FileDescriptor.h"
#include "foundation/RunLoop.h"

namespace orbisend {

class DirectoryWatcher;

class DirectoryWatcherDelegate {
public:
    virtual ~DirectoryWatcherDelegate() = default;
    virtual void directoryDidChange(DirectoryWatcher& folderWatcher) = 0;
};

// Tells its delegate, on the main run loop, when an entry of one folder is added, removed or
// renamed (inotify). Changes inside the files themselves are not reported: whoever needs to know
// when a file stops growing checks its size. Events that arrive together make one call.
class DirectoryWatcher {
public:
    explicit DirectoryWatcher(DirectoryWatcherDelegate* delegate, RunLoop& loop = RunLoop::main());
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // A started watcher, or nothing when the delegate is missing or the folder cannot be watched.
    static std::unique_ptr<DirectoryWatcher> watchFolderWithPath(const std::filesystem::path& watchPath,
        DirectoryWatcherDelegate* watchDelegate, RunLoop& loop = RunLoop::main());

    // False when this watcher already watches, or the folder cannot be watched; what was made on
    // the way is undone then.
    bool startMonitoringDirectory(const std::filesystem::path& dirPath);
    void invalidate();
    DirectoryWatcherDelegate* delegate() const { return m_delegate; }

private:
    void eventsArrived();

    DirectoryWatcherDelegate* m_delegate;
    RunLoop& m_loop;
    FileDescriptor m_inotify;
    int m_watch = -1;
    ReadSourceId m_source = 0;
};

} // namespace orbisend
