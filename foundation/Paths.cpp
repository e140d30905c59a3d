/*
 * Holds the process-wide folder choices (home, pictures, resources) in one mutex-guarded state
 * that is filled lazily on first use. Each getter picks between the home layout and the
 * DesktopFolders locations, then creates the folder through ensure(). home() resolves a default
 * under the data folder without marking it explicit, so the layout only switches when setHome() is
 * called.
 */
#include "foundation/Paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "foundation/DesktopFolders.h"

namespace orbisend {

namespace {

constexpr const char* folderName = "orbisend";

struct PathState {
    std::mutex mutex;
    std::filesystem::path home;
    bool explicitHome = false;
    std::filesystem::path pictures;
    std::filesystem::path resources;
};

PathState& state()
{
    static PathState instance;
    return instance;
}

// Failures are ignored: the path comes back whether or not it could be created, and an existing
// folder is not an error.
std::filesystem::path ensure(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::filesystem::path programResources()
{
    std::error_code code;
    // Reads the running executable's path; on failure the empty result lets resources() fall back.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code)
        return {};
    std::filesystem::path installed = Paths::installedResources(program);
    // For /usr/bin/orbisend this checks /usr/share/orbisend, and returns it only if it is a
    // directory.
    return std::filesystem::is_directory(installed, code) ? installed : std::filesystem::path();
}

} // namespace

void Paths::setHome(const std::filesystem::path& home)
{
    const std::lock_guard lock(state().mutex);
    // Made absolute now so that a later change of working directory does not move the home.
    state().home = std::filesystem::absolute(home);
    state().explicitHome = true;
}

bool Paths::hasHome()
{
    const std::lock_guard lock(state().mutex);
    return state().explicitHome;
}

std::filesystem::path Paths::home()
{
    std::filesystem::path home;
    {
        const std::lock_guard lock(state().mutex);
        // The default fills the path but leaves explicitHome false, so hasHome() keeps the desktop
        // layout.
        if (state().home.empty())
            state().home = DesktopFolders::dataHome() / folderName;
        home = state().home;
    }
    return ensure(home);
}

std::filesystem::path Paths::library() { return ensure(home() / "Library"); }
std::filesystem::path Paths::documents() { return ensure(home() / "Documents"); }
std::filesystem::path Paths::contacts() { return ensure(home() / "Contacts"); }

void Paths::setPictures(const std::filesystem::path& pictures)
{
    const std::lock_guard lock(state().mutex);
    // An empty path clears the choice instead of becoming the current directory, so pictures()
    // falls back again.
    state().pictures = pictures.empty() ? pictures : std::filesystem::absolute(pictures);
}

std::filesystem::path Paths::pictures()
{
    {
        const std::lock_guard lock(state().mutex);
        if (!state().pictures.empty())
            return ensure(state().pictures);
    }
    // hasHome() takes the same non-recursive mutex, so it runs only after the scoped lock above is
    // released.
    if (hasHome())
        return ensure(home() / "Pictures");
    return ensure(DesktopFolders::userDirectory("PICTURES", "Pictures"));
}

std::filesystem::path Paths::preferencesFile()
{
    if (hasHome())
        return ensure(library() / "Preferences") / "orbisend.plist";
    return ensure(DesktopFolders::configHome() / folderName) / "orbisend.plist";
}

std::filesystem::path Paths::logFile() { return ensure(library() / "Logs") / "orbisend.log"; }

std::filesystem::path Paths::thumbnails()
{
    if (hasHome())
        return ensure(library() / "Thumbnails");
    return ensure(DesktopFolders::cacheHome() / folderName / "Thumbnails");
}

std::filesystem::path Paths::sharedThumbnails()
{
    // A home keeps its own, so that tests and side-by-side instances never write into the
    // user's cache.
    if (hasHome())
        return home() / ".cache" / "thumbnails";
    // Unlike the other getters, this one does not create the folder.
    return DesktopFolders::cacheHome() / "thumbnails";
}

void Paths::setResources(const std::filesystem::path& resources)
{
    const std::lock_guard lock(state().mutex);
    state().resources = resources;
}

std::filesystem::path Paths::installedResources(const std::filesystem::path& program)
{
    return program.parent_path().parent_path() / "share" / folderName;
}

std::filesystem::path Paths::resources()
{
    const std::lock_guard lock(state().mutex);
    // The lookup order is the ORBISEND_RESOURCES variable, then the installed bundle, then the
    // build-time default. A non-empty result is cached; an empty one is looked up again on the
    // next call.
    if (state().resources.empty()) {
        if (const char* configured = std::getenv("ORBISEND_RESOURCES"); configured != nullptr && *configured != '\0')
            state().resources = configured;
        else
            state().resources = programResources();
#ifdef ORBISEND_DEFAULT_RESOURCES
        if (state().resources.empty())
            state().resources = ORBISEND_DEFAULT_RESOURCES;
#endif
    }
    return state().resources;
}

} // namespace orbisend
