#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "platform/peer/LanPeerOptions.h"

namespace orbisend {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// What every subcommand of the command line gets: the loop, the way to end the process once the
// loop runs, and the options given before the command.
struct CliContext {
    struct Options {
        std::string name;
        double timeout = 0.0;
        LanPeerOptions lan;
    };

    RunLoop& loop;
    std::function<void(int exitCode)> quit;
    Options options;

    // The name this device shows: --name, else the setting, else the host's name.
    std::string deviceName() const;
};

// One subcommand. run() returns an exit code when the command finished at once, or nothing when
// the loop must run; the command then ends the process through the context's quit.
class CliCommand {
public:
    virtual ~CliCommand() = default;
    virtual std::optional<int> run(std::vector<std::string> arguments) = 0;
};

// Prints the message and the usage to standard error and returns the usage exit code.
int usageError(const std::string& message);

std::unique_ptr<CliCommand> makePeersCommand(CliContext& context);
std::unique_ptr<CliCommand> makeSendCommand(CliContext& context);
std::unique_ptr<CliCommand> makeReceiveCommand(CliContext& context);
std::unique_ptr<CliCommand> makeLibraryCommand(CliContext& context);
std::unique_ptr<CliCommand> makeContactsCommand(CliContext& context);
std::unique_ptr<CliCommand> makeSettingsCommand(CliContext& context);
std::unique_ptr<CliCommand> makeSocialCommand(CliContext& context);
std::unique_ptr<CliCommand> makeIdentityCommand(CliContext& context);
std::unique_ptr<CliCommand> makePathsCommand(CliContext& context);
std::unique_ptr<CliCommand> makeHistoryCommand(CliContext& context);

} // namespace orbisend
