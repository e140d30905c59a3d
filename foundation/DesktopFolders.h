#pragma once

#include <filesystem>
#include <string_view>

namespace orbisend {

// The desktop's per-user folders as the XDG base directory and user directory conventions name
// them: XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME with their defaults under HOME, and
// the user directories of "user-dirs.dirs" (the file xdg-user-dir reads). Reads the environment
// and one small file on each call; nothing is created.
class DesktopFolders {
public:
    static std::filesystem::path userHome();
    static std::filesystem::path dataHome();
    static std::filesystem::path configHome();
    static std::filesystem::path cacheHome();
    // The user directory named by kind ("PICTURES", "DOCUMENTS"), as xdg-user-dir answers it;
    // fallback (under the user's home) when the file names none, names the home itself (the
    // desktop's way of switching a directory off) or cannot be read.
    static std::filesystem::path userDirectory(std::string_view kind, std::string_view fallback);
};

} // namespace orbisend
