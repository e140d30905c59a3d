#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbisend {

// One window per home. The first window on a home takes a name on the session bus made from the
// home's path (the desktop's org.freedesktop.Application interface, Activate and Open); a later
// start on the same home hands its files to that window and ends. With no session bus every
// start runs on its own, as it always did. Main thread only.
class HomeInstance {
public:
    // Files handed over by a later start (absolute paths; none when it only asked to be shown).
    using OpenHandler = std::function<void(std::vector<std::filesystem::path> files)>;

    enum class Role {
        First, // this start owns the home's name and hears later ones
        HandedOver, // another window had the home and took the files: this start is done
        Alone, // no session bus, or it refused the name: this start runs on its own
    };

    virtual ~HomeInstance() = default;
    virtual Role role() const = 0;
    // Where later starts' files go; set it once the window can take them.
    virtual void setOpenHandler(OpenHandler handler) = 0;

    // Claims home (the folder that tells homes apart) for this start, or hands files to the
    // window that has it.
    static std::unique_ptr<HomeInstance> claim(
        const std::filesystem::path& home, const std::vector<std::filesystem::path>& files);
    // The bus name of home's window: the same for every spelling of its path.
    static std::string busNameFor(const std::filesystem::path& home);
    // How many files a start may hand over, and how long a path may be: what the owner accepts.
    static constexpr std::size_t mostFiles = 10000;
};

} // namespace orbisend
