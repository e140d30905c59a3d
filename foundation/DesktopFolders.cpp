#include "foundation/DesktopFolders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace orbisend {

namespace {

std::filesystem::path environmentFolder(const char* name)
{
    // The conventions ignore relative paths: they would depend on the working folder.
    if (const char* value = std::getenv(name); value != nullptr && value[0] == '/')
        return value;
    return {};
}

std::filesystem::path orUnderHome(const char* name, std::string_view fallback)
{
    std::filesystem::path folder = environmentFolder(name);
    return folder.empty() ? DesktopFolders::userHome() / fallback : folder;
}

// One value of user-dirs.dirs: "$HOME/Pictures" or "/absolute/path", double-quoted, with
// backslash escapes. Empty when the value is neither form.
std::filesystem::path parseUserDirectory(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"')
        return {};
    value.remove_prefix(1);
    std::string text;
    for (std::size_t index = 0; index < value.size(); ++index) {
        const char character = value[index];
        if (character == '"')
            break;
        if (character == '\\' && index + 1 < value.size())
            text += value[++index];
        else
            text += character;
    }
    constexpr std::string_view homePrefix = "$HOME";
    if (text.starts_with(homePrefix) && (text.size() == homePrefix.size() || text[homePrefix.size()] == '/'))
        return DesktopFolders::userHome() / std::filesystem::path(text.substr(homePrefix.size())).relative_path();
    if (!text.empty() && text.front() == '/')
        return text;
    return {};
}

} // namespace

std::filesystem::path DesktopFolders::userHome()
{
    if (std::filesystem::path home = environmentFolder("HOME"); !home.empty())
        return home;
    return std::filesystem::temp_directory_path() / ("orbisend-" + std::to_string(::getuid()));
}

std::filesystem::path DesktopFolders::dataHome() { return orUnderHome("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path DesktopFolders::configHome() { return orUnderHome("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path DesktopFolders::cacheHome() { return orUnderHome("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path DesktopFolders::userDirectory(std::string_view kind, std::string_view fallback)
{
    const std::filesystem::path home = userHome();
    std::filesystem::path found;
    std::ifstream file(configHome() / "user-dirs.dirs");
    const std::string key = "XDG_" + std::string(kind) + "_DIR=";
    // A small file of a dozen lines; the last assignment wins, as when the shell sources it.
    for (std::string line; std::getline(file, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && std::string_view(line).substr(start).starts_with(key))
            found = parseUserDirectory(std::string_view(line).substr(start + key.size()));
    }
    // A directory set to the home itself is switched off; taking the whole home as a photo
    // library would scan every file the user has.
    if (found.empty() || found.lexically_normal() == home.lexically_normal()
        || found.lexically_normal() == (home / "").lexically_normal())
        return home / fallback;
    return found;
}

} // namespace orbisend
