#include <cstdio>
#include <ctime>
#include <memory>

#include "app/console/CliCommand.h"
#include "foundation/DisplayName.h"
#include "foundation/Paths.h"
#include "transfer/ReceivedHistory.h"

namespace orbisend {

namespace {

// history: the "Received" list, oldest first: one line per transfer (local time and peer), then
// one indented line per item (kind, name, where it went).
class HistoryCommand final : public CliCommand {
public:
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (!arguments.empty())
            return usageError("unknown argument " + arguments.front());
        const ReceivedHistory history(Paths::library() / ReceivedHistory::fileName);
        const std::vector<ReceivedHistory::Entry> entries = history.entries();
        if (entries.empty())
            std::printf("nothing received yet\n");
        for (const ReceivedHistory::Entry& entry : entries) {
            const std::time_t seconds = static_cast<std::time_t>(entry.time);
            std::tm local {};
            char when[32] = "?";
            if (::localtime_r(&seconds, &local) != nullptr)
                std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
            const std::size_t count = entry.items.size() + entry.itemsLeftOut;
            // Names and places came from a peer: nothing in them may steer the terminal.
            std::printf("%s\tfrom %s\t%zu item(s)\n", when, terminalSafe(entry.peer).c_str(), count);
            for (const ReceivedHistory::Item& item : entry.items)
                std::printf("\t%s\t%s\t%s\n", terminalSafe(item.kind).c_str(), terminalSafe(item.name).c_str(),
                    terminalSafe(item.place).c_str());
            if (entry.itemsLeftOut > 0)
                std::printf("\t... and %zu more\n", entry.itemsLeftOut);
        }
        return exitSuccess;
    }
};

} // namespace

std::unique_ptr<CliCommand> makeHistoryCommand(CliContext&) { return std::make_unique<HistoryCommand>(); }

} // namespace orbisend
