#pragma once

#include <filesystem>

namespace orbisend {

// The app's folders, in one of two layouts. With a home (--home DIR) everything lives under it,
// so two instances run side by side: settings in Library/Preferences, the photo library in
// Pictures. Without one the app lives like a desktop program: settings under the XDG config
// folder, Library, Documents and Contacts under the XDG data folder, caches under the XDG
// cache folder, and the photo library is the user's own Pictures folder. A chosen pictures
// folder (--pictures, or the setting) wins in both. Folders are created when asked for.
class Paths {
public:
    static void setHome(const std::filesystem::path& home);
    static bool hasHome();
    static std::filesystem::path home();
    static std::filesystem::path library();
    static std::filesystem::path documents();
    static void setPictures(const std::filesystem::path& pictures);
    static std::filesystem::path pictures();
    static std::filesystem::path contacts();
    static std::filesystem::path preferencesFile();
    static std::filesystem::path logFile();
    // The app's own thumbnails, and the desktop's thumbnail cache that file managers share.
    static std::filesystem::path thumbnails();
    static std::filesystem::path sharedThumbnails();
    // The read-only bundle: images, sounds and strings tables shipped with the program. Found
    // beside the installed program (../share/orbisend), else in the source tree it was built from.
    static void setResources(const std::filesystem::path& resources);
    static std::filesystem::path resources();
    // Where the installed bundle lies relative to a program in bin/.
    static std::filesystem::path installedResources(const std::filesystem::path& program);
};

} // namespace orbisend
