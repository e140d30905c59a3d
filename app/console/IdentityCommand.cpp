#include <cstdio>
#include <memory>

#include "app/console/CliCommand.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "platform/peer/DeviceIdentity.h"

namespace orbisend {

namespace {

// identity: prints this device's fingerprint, whole and in the short form peers see in their
// lists, so two users can compare them. Makes the identity if the home has none yet.
class IdentityCommand final : public CliCommand {
public:
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (!arguments.empty())
            return usageError(localizedFormat("unknown argument %@", {arguments.front()}));
        const Result<DeviceIdentity> identity = DeviceIdentity::loadOrCreate(Paths::library());
        if (!identity) {
            std::fprintf(stderr, "%s\n", localizedFormat("error: no device identity: %@", {identity.error()}).c_str());
            return exitFailure;
        }
        std::printf("fingerprint\t%s\nshort\t%s\n", Fingerprint::longForm(identity->fingerprint).c_str(),
            Fingerprint::shortForm(identity->fingerprint).c_str());
        return exitSuccess;
    }
};

} // namespace

std::unique_ptr<CliCommand> makeIdentityCommand(CliContext&) { return std::make_unique<IdentityCommand>(); }

} // namespace orbisend
