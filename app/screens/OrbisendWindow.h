#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbisend {

// The window front end, its composition root: reads the command line (home, name, idiom,
// transport, screenshots), starts the application delegate and hands unattended runs to an
// UnattendedRun. A start on a home whose window runs hands its files to that window instead.
// start() returns an exit code when there is nothing to run, or nothing when the run loop must
// run; the quit function ends it.
class OrbisendWindow {
public:
    using Quit = std::function<void(int exitCode)>;

    explicit OrbisendWindow(Quit quit);
    ~OrbisendWindow();
    OrbisendWindow(const OrbisendWindow&) = delete;
    OrbisendWindow& operator=(const OrbisendWindow&) = delete;

    // Takes the window's options out of arguments before the application object exists:
    // --offscreen must be known before Qt picks a platform.
    static bool wantsOffscreen(const std::vector<std::string>& arguments);
    std::optional<int> start(std::vector<std::string> arguments);

    static std::string usage();

private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

} // namespace orbisend
