#include <cstdio>
#include <memory>

#include "app/console/CliCommand.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"

namespace orbisend {

namespace {

// paths: where this instance keeps what, so a user (or a script) can find the photo library,
// the settings and the log without knowing the layout rules.
class PathsCommand final : public CliCommand {
public:
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (!arguments.empty())
            return usageError(localizedFormat("unknown argument %@", {arguments.front()}));
        const std::pair<const char*, std::filesystem::path> rows[] = {
            {"settings", Paths::preferencesFile()},
            {"library", Paths::library()},
            {"documents", Paths::documents()},
            {"pictures", Paths::pictures()},
            {"contacts", Paths::contacts()},
            {"thumbnails", Paths::thumbnails()},
            {"shared-thumbnails", Paths::sharedThumbnails()},
            {"log", Paths::logFile()},
            {"resources", Paths::resources()},
        };
        for (const auto& [name, path] : rows)
            std::printf("%s\t%s\n", name, path.c_str());
        return exitSuccess;
    }
};

} // namespace

std::unique_ptr<CliCommand> makePathsCommand(CliContext&) { return std::make_unique<PathsCommand>(); }

} // namespace orbisend
