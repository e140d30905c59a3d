#include <memory>

#include "app/CommandLineArguments.h"
#include "app/SendPlan.h"
#include "app/console/CliCommand.h"
#include "app/console/ConsoleLink.h"
#include "app/console/FileListPhotoLibrary.h"
#include "bluetooth/PeerChoice.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "platform/peer/DeviceIdentity.h"

namespace orbisend {

namespace {

// How long a name is looked for on other devices before sending to the one device with a key not
// remembered for it: a little over a beacon's interval, so that a second device announcing the
// same name is seen before anything leaves.
constexpr double nameSettleSeconds = 1.5;

// send [--to NAME] [--key PREFIX] [--yes] [--no-resume] PATH...: finds the peer (by name, by the
// start of its fingerprint, or both; a name two keys announce is refused), offers each item of the
// plan in turn and exits 0 once the peer stored everything, 1 when it declined or the link failed.
// Sent again after a cut, items go on where the peer's copy stopped unless --no-resume says not to.
class SendCommand final : public CliCommand {
public:
    explicit SendCommand(CliContext& context)
        : m_context(context)
    { }

    std::optional<int> run(std::vector<std::string> arguments) override
    {
        std::string error;
        const std::optional<std::string> to = takeValue(arguments, "--to", error);
        const std::optional<std::string> key = takeValue(arguments, "--key", error);
        if (!error.empty())
            return usageError(error);
        if (key) {
            const std::optional<std::string> digits = Fingerprint::normalise(*key);
            if (!digits)
                return usageError(
                    localized("--key needs the start of a fingerprint in hex digits, such as \"3F2A 9C1B\""));
            m_wish.keyPrefix = *digits;
        }
        const bool yes = takeFlag(arguments, "--yes");
        const bool noResume = takeFlag(arguments, "--no-resume");
        if (arguments.empty())
            return usageError(localized("send needs at least one path"));
        for (const std::string& path : arguments)
            if (!path.empty() && path[0] == '-')
                return usageError(localizedFormat("unknown option %@", {path}));
        Result<SendPlan> read = SendPlan::fromPaths(arguments);
        if (!read)
            return usageError(read.error());
        m_plan = std::move(*read);
        m_library = std::make_unique<FileListPhotoLibrary>(m_context.loop);
        // The library's URL for a file is its absolute path, as the plan has it.
        for (const SendPlan::Media& item : m_plan.media())
            if (const Status added = m_library->addFile(item.file, item.type); !added)
                return usageError(added.error());
        m_wish.name = to.value_or("");

        TransferEvents events;
        events.sendingEnded = [this](bool delivered) { sendingEnded(delivered); };
        events.peerBusy = [this] { m_peerBusy = true; };
        events.itemAlreadyStored = [this] { ++m_alreadyStored; };
        ConsoleLink::Hooks hooks;
        hooks.stateChanged = [this](PeerState state) { stateChanged(state); };
        hooks.peersChanged = [this] { pickTarget(); };
        m_link = std::make_unique<ConsoleLink>(m_context, *m_library,
            ConsolePresenter::Options {.acceptOffers = false, .acceptPeers = false, .sendWithoutAsking = yes},
            std::move(events), std::move(hooks));
        m_link->engine().setResumes(!noResume);
        if (m_context.options.timeout > 0)
            m_deadline = Timer::once(m_context.loop, m_context.options.timeout,
                [this] { m_link->finish(exitFailure, localized("error: timed out")); });
        m_link->presenter().line(m_wish.name.empty() ? localized("looking for a peer...")
                                                     : localizedFormat("looking for %@...", {m_wish.name}));
        m_link->bluetooth().connectToPeer();
        return std::nullopt;
    }

private:
    void stateChanged(PeerState state)
    {
        if (state == PeerState::Connected && !m_transferRunning)
            m_context.loop.post([this] { startNextTransfer(); });
        if (state == PeerState::Disconnected && m_transferRunning)
            m_link->finish(exitFailure, localized("error: the link to the peer was lost"));
    }

    void pickTarget()
    {
        HeadlessPeerPicker* picker = m_link->picker();
        if (picker == nullptr || picker->phase() != HeadlessPeerPicker::Phase::Browsing || m_retry.isValid()
            || m_link->finished())
            return;
        if (picker->lastAttemptProvedAnotherKey()) {
            // Not a passing fault: trying again would only meet whoever stands in between again.
            m_link->finish(exitFailure,
                localized("error: the device reached did not hold the key it announced (someone may be in between); "
                          "nothing was sent"));
            return;
        }
        if (picker->lastAttemptDeclined()) {
            // Asking again at once would only ask the other user again; that takes a new send.
            m_link->finish(exitFailure, localized("error: the peer declined the connection"));
            return;
        }
        // With a time limit the attempts go on, less and less often, until it runs out: a receiver
        // crowded by half-open links lets one through now and then. Without, a few tries.
        if (m_context.options.timeout <= 0 && picker->failedAttempts() >= maximumAttempts) {
            // A key that is not the one announced, or a peer that keeps refusing, meets the same end.
            m_link->finish(exitFailure, localized("error: could not connect to the peer (the log says why)"));
            return;
        }
        if (picker->failedAttempts() > m_attemptsWaitedFor) {
            // A peer that is busy or not listening yet: try again, less and less often.
            m_attemptsWaitedFor = picker->failedAttempts();
            const double delay
                = std::min(maximumRetryDelay, firstRetryDelay * (1 << std::min(m_attemptsWaitedFor - 1, 8)));
            m_retry = Timer::once(m_context.loop, delay, [this] { pickTarget(); });
            return;
        }
        const PeerChoice choice = choosePeer(picker->availablePeers(), m_wish);
        switch (choice.outcome) {
        case PeerChoice::Outcome::NoneYet:
            return;
        case PeerChoice::Outcome::Ambiguous:
            refuseAmbiguous(choice);
            return;
        case PeerChoice::Outcome::Chosen:
            break;
        }
        const HeadlessPeerPicker::Peer& chosen = choice.peer;
        const std::optional<std::string> remembered
            = m_link->bluetooth().rememberedPeers().fingerprintFor(chosen.displayName);
        // By name alone, a key the name is not remembered with waits until any other device using
        // that name has had time to announce itself.
        if (!m_wish.name.empty() && m_wish.keyPrefix.empty() && remembered != chosen.fingerprint) {
            if (!m_settled) {
                if (!m_settling) {
                    m_settling = true;
                    m_settleTimer = Timer::once(m_context.loop, nameSettleSeconds, [this] {
                        m_settled = true;
                        pickTarget();
                    });
                }
                return;
            }
        }
        if (remembered && *remembered != chosen.fingerprint) {
            // --yes agrees to the transfer, not to another device using a known name: only a key
            // the user names takes the place of the remembered one.
            const std::string now = Fingerprint::shortForm(chosen.fingerprint);
            const std::string was = Fingerprint::shortForm(*remembered);
            if (m_wish.keyPrefix.empty()) {
                m_link->finish(exitFailure,
                    localizedFormat("error: the key of %@ has changed since you last connected (now %@, was %@), "
                                    "so it may be another device using the same name; nothing was sent. If the "
                                    "device was set up anew, check its key (orbisend-cli identity on it) and send "
                                    "again with --key PREFIX, or forget the old key with orbisend-cli peers forget "
                                    "NAME",
                        {chosen.displayName, now, was}));
                return;
            }
            m_link->presenter().line(localizedFormat(
                "warning: the key of %@ has changed since you last connected (now %@, was %@); using it as --key asks",
                {chosen.displayName, now, was}));
            m_link->bluetooth().approveKey(chosen.fingerprint);
        }
        m_link->presenter().line(
            localizedFormat("connecting to %@ (%@)", {chosen.displayName, Fingerprint::shortForm(chosen.fingerprint)}));
        picker->connectTo(chosen.peerID);
    }

    void refuseAmbiguous(const PeerChoice& choice)
    {
        const std::optional<std::string> remembered
            = m_link->bluetooth().rememberedPeers().fingerprintFor(choice.candidates.front().displayName);
        std::string keys;
        for (const auto& candidate : choice.candidates) {
            keys += "\n  " + candidate.displayName + "\t" + Fingerprint::shortForm(candidate.fingerprint);
            if (remembered == candidate.fingerprint)
                keys += "\t" + localized("(remembered)");
        }
        const std::string named = m_wish.name.empty()
            ? localized("several devices are here")
            : localizedFormat("devices with different keys announce the name %@", {m_wish.name});
        m_link->finish(exitFailure,
            localizedFormat("error: %@; choose one with --key PREFIX (the start of its fingerprint, from "
                            "orbisend-cli identity on that device):",
                {named})
                + keys);
    }

    void startNextTransfer()
    {
        if (m_link->finished())
            return;
        m_transferRunning = m_plan.startNext(m_link->engine());
        // A list's last word is our "llfnsh": the receiver ends on it and hangs up once it has read
        // it. A single item's is the peer's "svd", already read.
        if (!m_transferRunning && m_alreadyStored > 0)
            m_link->presenter().line(
                localizedPlural("%d items the peer had stored before the link was lost were not sent again",
                    m_alreadyStored, {m_alreadyStored}));
        if (!m_transferRunning)
            m_link->finish(exitSuccess, localized("all items stored by the peer"),
                m_link->engine().multipleSend() ? ConsoleLink::Ending::AfterPeerLeaves : ConsoleLink::Ending::Now);
    }

    void sendingEnded(bool delivered)
    {
        if (!delivered) {
            m_transferRunning = false;
            // A receiver that went away did not decline: say what happened.
            m_link->finish(exitFailure,
                localized(m_peerBusy ? "error: the peer is busy with another transfer; try again once it is done"
                        : m_link->connected() ? "error: the peer declined or did not store every item"
                                              : "error: the link to the peer was lost"));
            return;
        }
        m_context.loop.post([this] { startNextTransfer(); });
    }

    static constexpr double firstRetryDelay = 0.25;
    static constexpr double maximumRetryDelay = 4.0;
    static constexpr int maximumAttempts = 5;

    CliContext& m_context;
    int m_attemptsWaitedFor = 0;
    Timer m_retry;
    SendPlan m_plan;
    std::unique_ptr<FileListPhotoLibrary> m_library;
    std::unique_ptr<ConsoleLink> m_link;
    PeerWish m_wish;
    bool m_transferRunning = false;
    bool m_peerBusy = false;
    int m_alreadyStored = 0;
    bool m_settling = false;
    bool m_settled = false;
    Timer m_deadline;
    Timer m_settleTimer;
};

} // namespace

std::unique_ptr<CliCommand> makeSendCommand(CliContext& context) { return std::make_unique<SendCommand>(context); }

} // namespace orbisend
