#include <memory>

#include "app/CommandLineArguments.h"
#include "app/SendPlan.h"
#include "app/console/CliCommand.h"
#include "app/console/ConsoleLink.h"
#include "app/console/FileListPhotoLibrary.h"

namespace orbisend {

namespace {

// send [--to NAME] [--yes] PATH...: finds the peer, offers each item of the plan in turn and
// exits 0 once the peer stored everything, 1 when it declined or the link failed.
class SendCommand final : public CliCommand {
public:
    explicit SendCommand(CliContext& context)
        : m_context(context)
    { }

    std::optional<int> run(std::vector<std::string> arguments) override
    {
        std::string error;
        const std::optional<std::string> to = takeValue(arguments, "--to", error);
        if (!error.empty())
            return usageError(error);
        const bool yes = takeFlag(arguments, "--yes");
        if (arguments.empty())
            return usageError("send needs at least one path");
        for (const std::string& path : arguments)
            if (!path.empty() && path[0] == '-')
                return usageError("unknown option " + path);
        Result<SendPlan> read = SendPlan::fromPaths(arguments);
        if (!read)
            return usageError(read.error());
        m_plan = std::move(*read);
        m_library = std::make_unique<FileListPhotoLibrary>(m_context.loop);
        for (std::size_t index = 0; index < m_plan.media().size(); ++index) {
            const Result<std::string> url = m_library->addFile(m_plan.media()[index].file);
            if (!url)
                return usageError(url.error());
            m_plan.setMediaURL(index, *url);
        }
        m_target = to.value_or("*");

        TransferEvents events;
        events.sendingEnded = [this](bool delivered) { sendingEnded(delivered); };
        ConsoleLink::Hooks hooks;
        hooks.stateChanged = [this](PeerState state) { stateChanged(state); };
        hooks.peersChanged = [this] { pickTarget(); };
        m_link = std::make_unique<ConsoleLink>(m_context, *m_library,
            ConsolePresenter::Options {.acceptOffers = false, .acceptPeers = false, .sendWithoutAsking = yes},
            std::move(events), std::move(hooks));
        if (m_context.options.timeout > 0)
            m_deadline = Timer::once(
                m_context.loop, m_context.options.timeout, [this] { m_link->finish(exitFailure, "error: timed out"); });
        m_link->presenter().line(m_target == "*" ? "looking for a peer..." : "looking for " + m_target + "...");
        m_link->bluetooth().connectToPeer();
        return std::nullopt;
    }

private:
    void stateChanged(PeerState state)
    {
        if (state == PeerState::Connected && !m_transferRunning)
            m_context.loop.post([this] { startNextTransfer(); });
        if (state == PeerState::Disconnected && m_transferRunning)
            m_link->finish(exitFailure, "error: the link to the peer was lost");
    }

    void pickTarget()
    {
        HeadlessPeerPicker* picker = m_link->picker();
        if (picker == nullptr || picker->phase() != HeadlessPeerPicker::Phase::Browsing || m_retry.isValid())
            return;
        if (picker->lastAttemptDeclined()) {
            // Asking again at once would only ask the other user again; that takes a new send.
            m_link->finish(exitFailure, "error: the peer declined the connection");
            return;
        }
        if (picker->failedAttempts() > m_attemptsWaitedFor) {
            // A peer that is not there yet, or refuses links: try again, less and less often.
            m_attemptsWaitedFor = picker->failedAttempts();
            const double delay
                = std::min(maximumRetryDelay, firstRetryDelay * (1 << std::min(m_attemptsWaitedFor - 1, 8)));
            m_retry = Timer::once(m_context.loop, delay, [this] { pickTarget(); });
            return;
        }
        const auto& peers = picker->availablePeers();
        const HeadlessPeerPicker::Peer* chosen = nullptr;
        if (m_target == "*") {
            if (peers.size() == 1)
                chosen = &peers.front();
        } else {
            for (const auto& peer : peers)
                if (peer.displayName == m_target)
                    chosen = &peer;
        }
        if (chosen == nullptr)
            return;
        m_link->presenter().line("connecting to " + chosen->displayName);
        picker->connectTo(chosen->peerID);
    }

    void startNextTransfer()
    {
        if (m_link->finished())
            return;
        m_transferRunning = m_plan.startNext(m_link->engine());
        if (!m_transferRunning)
            m_link->finish(exitSuccess, "all items stored by the peer");
    }

    void sendingEnded(bool delivered)
    {
        if (!delivered) {
            m_transferRunning = false;
            // A receiver that went away did not decline: say what happened.
            m_link->finish(exitFailure,
                m_link->connected() ? "error: the peer declined or did not store every item"
                                    : "error: the link to the peer was lost");
            return;
        }
        m_context.loop.post([this] { startNextTransfer(); });
    }

    static constexpr double firstRetryDelay = 0.25;
    static constexpr double maximumRetryDelay = 4.0;

    CliContext& m_context;
    int m_attemptsWaitedFor = 0;
    Timer m_retry;
    SendPlan m_plan;
    std::unique_ptr<FileListPhotoLibrary> m_library;
    std::unique_ptr<ConsoleLink> m_link;
    std::string m_target;
    bool m_transferRunning = false;
    Timer m_deadline;
};

} // namespace

std::unique_ptr<CliCommand> makeSendCommand(CliContext& context) { return std::make_unique<SendCommand>(context); }

} // namespace orbisend
