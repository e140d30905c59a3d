#pragma once

#include <memory>
#include <string>

namespace orbisend {

class URLOpener;

// What the desktop does with a received file: shows it selected in its folder (the file
// manager's org.freedesktop.FileManager1.ShowItems on the session bus, else the folder opened
// with xdg-open), or opens it with the program the desktop has for it. Returns at once; a
// failure is logged. Main thread only.
class DesktopFileManager {
public:
    virtual ~DesktopFileManager() = default;
    virtual void showInFolder(const std::string& path) = 0;
    virtual void open(const std::string& path) = 0;

    // opener: where addresses go (the folder, the file), as file: URLs.
    static std::unique_ptr<DesktopFileManager> sessionFileManager(URLOpener& opener);
    // The address of a local file, its path percent-encoded.
    static std::string fileURL(const std::string& path);
};

} // namespace orbisend
