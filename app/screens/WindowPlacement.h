#pragma once

#include <filesystem>

namespace orbisend {

namespace ui {
class Window;
}

// Where the desktop window stood and how large it was when this home's window last closed,
// kept in the home's Library folder ("window.plist"), so each home's window comes back where
// its user left it. A missing or damaged file, or a place no screen shows any more, leaves the
// window centred at its own size.
//
// With a folder of open windows (one file per running window, named by its process), a window
// that would cover another home's open window goes beside it, or cascades below it when there
// is no room beside. Files of processes that are gone are removed as they are found.
class WindowPlacement {
public:
    explicit WindowPlacement(std::filesystem::path file, std::filesystem::path openWindows = {});

    // Puts the window where it was, or centres it, clear of the other open windows; true when a
    // remembered place was used. With keepSize (or when the window was turned since), only the
    // place is taken.
    bool restore(ui::Window& window, bool keepSize) const;
    // Remembers the place for the next start; the window is closing, so it leaves the open ones.
    void save(const ui::Window& window) const;

    // Pixels between a window and the one it goes beside, and the step of a cascade.
    static constexpr double gap = 16;
    static constexpr double cascadeStep = 40;

private:
    bool placeRemembered(ui::Window& window, bool keepSize) const;
    void keepClearOfOthers(ui::Window& window) const;
    std::filesystem::path ownEntry() const;

    std::filesystem::path m_file;
    std::filesystem::path m_openWindows;
};

} // namespace orbisend
