#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "platform/peer/LinkSecurity.h"

namespace orbisend {

// The command-line front end: peers, receive, send, library, contacts and settings, on the same
// engine and platform layer as the window. start() returns an exit code for commands that finish
// at once, or nothing when the run loop must run; those end by calling the quit function.
class OrbisendCli {
public:
    using Quit = std::function<void(int exitCode)>;

    // linkSecurity: none gives TLS with the home's device identity; a benchmark may pass another.
    OrbisendCli(RunLoop& loop, Quit quit, std::shared_ptr<const LinkSecurity> linkSecurity = nullptr);
    ~OrbisendCli();
    OrbisendCli(const OrbisendCli&) = delete;
    OrbisendCli& operator=(const OrbisendCli&) = delete;

    std::optional<int> start(std::vector<std::string> arguments);

    static std::string usage();

private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

} // namespace orbisend
