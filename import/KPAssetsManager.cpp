/*
 * Keeps the process-wide photo library behind one mutex. An installed library takes precedence;
 * otherwise a folder library on the Pictures folder, with desktop thumbnails in the shared folder,
 * is made on first use and kept. Ending moves both out under the lock, so the next use builds the
 * default again.
 */
#include "import/KPAssetsManager.h"

#include <mutex>

#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "platform/photos/FolderPhotoLibrary.h"

namespace orbisend {

namespace {

struct Shared {
    std::mutex mutex;
    std::shared_ptr<PhotoLibrary> installed;
    std::shared_ptr<PhotoLibrary> folder;
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

} // namespace

PhotoLibrary& KPAssetsManager::defaultAssetsLibrary()
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    // A folder library made earlier is kept while another is installed, and installing nullptr
    // brings it back rather than making a new one.
    if (state.installed)
        return *state.installed;
    if (!state.folder) {
        FolderPhotoLibrary::Options options;
        options.root = Paths::pictures();
        options.desktopThumbnailFolder = Paths::sharedThumbnails();
        state.folder = std::make_shared<FolderPhotoLibrary>(RunLoop::main(), std::move(options));
    }
    return *state.folder;
}

void KPAssetsManager::setDefaultAssetsLibrary(std::shared_ptr<PhotoLibrary> library)
{
    Shared& state = shared();
    const std::lock_guard lock(state.mutex);
    state.installed = std::move(library);
}

// The locals take ownership under the lock and release it at the closing brace, after the lock is
// gone.
void KPAssetsManager::endDefaultAssetsLibrary()
{
    std::shared_ptr<PhotoLibrary> installed;
    std::shared_ptr<PhotoLibrary> folder;
    {
        Shared& state = shared();
        const std::lock_guard lock(state.mutex);
        installed = std::move(state.installed);
        folder = std::move(state.folder);
    }
    // Destroyed outside the lock: a library's end may wait for its background work.
}

} // namespace orbisend
