#pragma once

#include <filesystem>

namespace orbisend {

// The app's folders. Everything lives under one home (--home DIR, else the XDG data folder),
// so two instances can run side by side. Each folder is created the first time it is asked for.
class Paths {
public:
    static void setHome(const std::filesystem::path& home);
    static std::filesystem::path home();
    static std::filesystem::path library();
    static std::filesystem::path documents();
    static std::filesystem::path pictures();
    static std::filesystem::path contacts();
    static std::filesystem::path preferencesFile();
    static std::filesystem::path logFile();
    // The read-only bundle: images, sounds and strings tables shipped with the program.
    static void setResources(const std::filesystem::path& resources);
    static std::filesystem::path resources();
};

} // namespace orbisend
