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
class WindowPlacement {
public:
    explicit WindowPlacement(std::filesystem::path file);

    // Puts the window where it was, or centres it; true when a remembered place was used. With
    // keepSize (or when the window was turned since), only the place is taken.
    bool restore(ui::Window& window, bool keepSize) const;
    void save(const ui::Window& window) const;

private:
    std::filesystem::path m_file;
};

} // namespace orbisend
