#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"

namespace orbisend {

// "orbisend-cli social ...": log in at the social network, list the albums and photos, and
// download an album through the download cache into a folder, resuming what an earlier run
// left unfinished. Runs on the same engines as the window.
class SocialCommand {
public:
    using Quit = std::function<void(int exitCode)>;

    // timeout: seconds after which a command still waiting (a login nobody finishes) fails; 0: none.
    SocialCommand(RunLoop& loop, Quit quit, double timeout = 0.0);
    ~SocialCommand();
    SocialCommand(const SocialCommand&) = delete;
    SocialCommand& operator=(const SocialCommand&) = delete;

    // The arguments after "social". An exit code when the command ended at once; nothing when
    // the loop must run, which it ends through quit.
    std::optional<int> start(std::vector<std::string> arguments);

    static std::string usage();

private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

} // namespace orbisend
