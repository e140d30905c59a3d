/*
 * Implements receive. It parses its flags, replaces the default assets library with a
 * pictures-folder library that neither watches for changes nor prepares thumbnails, and builds a
 * ConsoleLink whose transfer events feed counters. Each stored or failed item and each finished
 * list calls checkDone, which ends the link once the --items or --lists target is met. With
 * neither count set, checkDone never ends the run; the global timeout, if positive, ends it
 * through timedOut.
 */
#include <memory>

#include "app/CommandLineArguments.h"
#include "app/console/CliCommand.h"
#include "app/console/ConsoleLink.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "import/KPAssetsManager.h"
#include "platform/photos/FolderPhotoLibrary.h"

namespace orbisend {

namespace {

// receive [--accept-peers] [--yes] [--items N] [--lists N]: waits for peers and stores what they
// send; with a count it exits once that many items or transfers arrived (1 when one failed).
class ReceiveCommand final : public CliCommand {
public:
    explicit ReceiveCommand(CliContext& context)
        : m_context(context)
    { }

    std::optional<int> run(std::vector<std::string> arguments) override
    {
        std::string error;
        // Flags and values are taken out first, so anything left over is an unknown argument.
        const bool acceptPeers = takeFlag(arguments, "--accept-peers");
        const bool yes = takeFlag(arguments, "--yes");
        const std::optional<std::string> items = takeValue(arguments, "--items", error);
        const std::optional<std::string> lists = takeValue(arguments, "--lists", error);
        if (!error.empty())
            return usageError(error);
        if (!arguments.empty())
            return usageError(localizedFormat("unknown argument %@", {arguments.front()}));
        if (items) {
            // A count of zero acts like no count, since the checks only act on values above zero.
            const std::optional<int> number = parseCount(*items);
            if (!number)
                return usageError(localized("--items needs a whole number"));
            m_wantedItems = *number;
        }
        if (lists) {
            const std::optional<int> number = parseCount(*lists);
            if (!number)
                return usageError(localized("--lists needs a whole number"));
            m_wantedLists = *number;
        }
        // A receiver without screens needs neither thumbnails nor a watch on outside changes.
        FolderPhotoLibrary::Options libraryOptions;
        libraryOptions.root = Paths::pictures();
        libraryOptions.watchForChanges = false;
        libraryOptions.prepareThumbnails = false;
        // Replaced before the ConsoleLink is built, because the link is handed whatever
        // KPAssetsManager holds at that moment.
        KPAssetsManager::setDefaultAssetsLibrary(
            std::make_shared<FolderPhotoLibrary>(m_context.loop, libraryOptions, NotificationCenter::defaultCenter()));

        TransferEvents events;
        events.itemStored = [this](bool stored) { itemStored(stored); };
        events.listReceived = [this] { listReceived(); };
        m_link = std::make_unique<ConsoleLink>(m_context, KPAssetsManager::defaultAssetsLibrary(),
            ConsolePresenter::Options {.acceptOffers = yes, .acceptPeers = acceptPeers}, std::move(events),
            ConsoleLink::Hooks {});
        if (m_context.options.timeout > 0)
            m_deadline = Timer::once(m_context.loop, m_context.options.timeout, [this] { timedOut(); });
        m_link->presenter().line(localizedFormat("waiting for a peer as %@...", {m_context.deviceName()}));
        // The returned session is not kept; the call is made only for its side effects.
        m_link->bluetooth().currentSession();
        return std::nullopt;
    }

private:
    void timedOut()
    {
        // With no target, reaching the timeout is the normal end and succeeds. With one, for
        // example --items 5 and only 3 arrived, it fails.
        if (m_wantedItems == 0 && m_wantedLists == 0)
            m_link->finish(exitSuccess, localized("time-out reached"));
        else
            m_link->finish(exitFailure, localized("error: timed out"));
    }

    void itemStored(bool stored)
    {
        m_link->presenter().finishProgressLine();
        if (stored)
            ++m_storedItems;
        else
            ++m_failedItems;
        // Outside multiple-send mode each item is its own transfer, so a single stored item also
        // counts as one finished list.
        if (!m_link->engine().multipleSend())
            ++m_finishedLists;
        // Our "svd" went out just now: the sender hangs up once it has read it.
        checkDone(ConsoleLink::Ending::AfterPeerLeaves);
    }

    void listReceived()
    {
        ++m_finishedLists;
        checkDone(ConsoleLink::Ending::Now);
    }

    void checkDone(ConsoleLink::Ending ending)
    {
        // Any failed item makes the exit a failure even when the target is met.
        const int code = m_failedItems == 0 ? exitSuccess : exitFailure;
        // Example: with --items 3, two stored and one failed gives 3 >= 3, so the link ends with
        // exitFailure. The item target is checked before the list target.
        if (m_wantedItems > 0 && m_storedItems + m_failedItems >= m_wantedItems)
            m_link->finish(code,
                localizedPlural("received %d item(s), %d failed", m_storedItems, {m_storedItems, m_failedItems}),
                ending);
        else if (m_wantedLists > 0 && m_finishedLists >= m_wantedLists)
            m_link->finish(code,
                localizedPlural("received %d item(s) in %d transfer(s), %d failed", m_storedItems,
                    {m_storedItems, m_finishedLists, m_failedItems}),
                ending);
    }

    CliContext& m_context;
    std::unique_ptr<ConsoleLink> m_link;
    Timer m_deadline;
    int m_wantedItems = 0;
    int m_wantedLists = 0;
    int m_storedItems = 0;
    // Raised by listReceived and, outside multiple-send mode, by each stored item.
    int m_finishedLists = 0;
    int m_failedItems = 0;
};

} // namespace

std::unique_ptr<CliCommand> makeReceiveCommand(CliContext& context)
{
    return std::make_unique<ReceiveCommand>(context);
}

} // namespace orbisend
