#include "foundation/Paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace orbisend {

namespace {

struct PathState {
    std::mutex mutex;
    std::filesystem::path home;
    std::filesystem::path resources;
};

PathState& state()
{
    static PathState instance;
    return instance;
}

std::filesystem::path defaultHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0')
        return std::filesystem::path(data) / "orbisend";
    if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0')
        return std::filesystem::path(user) / ".local" / "share" / "orbisend";
    return std::filesystem::temp_directory_path() / "orbisend";
}

std::filesystem::path ensure(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

} // namespace

void Paths::setHome(const std::filesystem::path& home)
{
    const std::lock_guard lock(state().mutex);
    state().home = std::filesystem::absolute(home);
}

std::filesystem::path Paths::home()
{
    std::filesystem::path home;
    {
        const std::lock_guard lock(state().mutex);
        if (state().home.empty())
            state().home = defaultHome();
        home = state().home;
    }
    return ensure(home);
}

std::filesystem::path Paths::library() { return ensure(home() / "Library"); }
std::filesystem::path Paths::documents() { return ensure(home() / "Documents"); }
std::filesystem::path Paths::pictures() { return ensure(home() / "Pictures"); }
std::filesystem::path Paths::contacts() { return ensure(home() / "Contacts"); }
std::filesystem::path Paths::preferencesFile() { return ensure(library() / "Preferences") / "orbisend.plist"; }
std::filesystem::path Paths::logFile() { return ensure(library() / "Logs") / "orbisend.log"; }

void Paths::setResources(const std::filesystem::path& resources)
{
    const std::lock_guard lock(state().mutex);
    state().resources = resources;
}

std::filesystem::path Paths::resources()
{
    const std::lock_guard lock(state().mutex);
    if (state().resources.empty()) {
        if (const char* configured = std::getenv("ORBISEND_RESOURCES"); configured != nullptr && *configured != '\0')
            state().resources = configured;
#ifdef ORBISEND_DEFAULT_RESOURCES
        else
            state().resources = ORBISEND_DEFAULT_RESOURCES;
#endif
    }
    return state().resources;
}

} // namespace orbisend
