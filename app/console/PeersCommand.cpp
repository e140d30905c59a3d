#include <cstdio>
#include <memory>

#include "app/CommandLineArguments.h"
#include "app/console/CliCommand.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "foundation/UserDefaults.h"
#include "platform/peer/LanPeerSession.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// Turns every connection request down: listing peers connects to none.
class SilentDelegate final : public PeerSessionDelegate {
public:
    void peerDidChangeState(PeerSession&, const std::string&, PeerState) override { }
    void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override
    {
        session.denyConnectionFromPeer(peerID);
    }
    void connectionWithPeerFailed(PeerSession&, const std::string&, const std::string&) override { }
    void didFailWithError(PeerSession&, const std::string&) override { }
};

// peers [--wait S]: browses for S seconds and prints each peer found with its state.
class PeersCommand final : public CliCommand {
public:
    explicit PeersCommand(CliContext& context)
        : m_context(context)
    { }

    std::optional<int> run(std::vector<std::string> arguments) override
    {
        std::string error;
        const std::optional<std::string> wait = takeValue(arguments, "--wait", error);
        if (!error.empty() || !arguments.empty())
            return usageError(error.empty() ? "unknown argument " + arguments.front() : error);
        const std::optional<double> seconds = parseNumber(wait.value_or("3"));
        if (!seconds)
            return usageError("--wait needs a number of seconds");
        LanPeerOptions lan = m_context.options.lan;
        lan.displayName = m_context.deviceName();
        addPeerAddressesFromSetting(lan, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
        m_session = LanPeerSession::factory(lan)(LWServerClientBluetooth::sessionIdentifier, lan.displayName);
        m_session->setDelegate(&m_silent);
        m_session->setAvailable(true);
        m_deadline = Timer::once(m_context.loop, *seconds, [this] { report(); });
        return std::nullopt;
    }

private:
    void report()
    {
        static constexpr std::pair<PeerState, const char*> states[] = {{PeerState::Available, "available"},
            {PeerState::Connected, "connected"}, {PeerState::Connecting, "connecting"}};
        for (const auto& [state, name] : states)
            for (const std::string& peer : m_session->peersWithConnectionState(state))
                std::printf("%s\t%s\n", m_session->displayNameForPeer(peer).c_str(), name);
        m_context.quit(exitSuccess);
    }

    CliContext& m_context;
    SilentDelegate m_silent;
    std::unique_ptr<PeerSession> m_session;
    Timer m_deadline;
};

} // namespace

std::unique_ptr<CliCommand> makePeersCommand(CliContext& context) { return std::make_unique<PeersCommand>(context); }

} // namespace orbisend
