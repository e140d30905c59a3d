#include <cstdio>
#include <functional>
#include <memory>

#include "app/CommandLineArguments.h"
#include "app/console/CliCommand.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/RememberedPeers.h"
#include "foundation/Json.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/peer/DeviceIdentity.h"
#include "platform/peer/LanPeerSession.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// Turns every connection request down: listing peers connects to none.
class SilentDelegate final : public PeerSessionDelegate {
public:
    std::function<void(const std::string& peerID)> available;

    void peerDidChangeState(PeerSession&, const std::string& peerID, PeerState state) override
    {
        if (state == PeerState::Available && available)
            available(peerID);
    }
    void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override
    {
        session.denyConnectionFromPeer(peerID);
    }
    void connectionWithPeerFailed(PeerSession&, const std::string&, const std::string&) override { }
    void didFailWithError(PeerSession&, const std::string&) override { }
};

// peers [--wait S] [--until NAME]: browses for S seconds (or until NAME is found, for scripts
// that wait for a device) and prints each peer found with its state, the short form of its
// fingerprint and whether it is remembered with that key. Not finding NAME exits 1.
// peers forget NAME: the device of that name is asked about again on its next request.
class PeersCommand final : public CliCommand {
public:
    explicit PeersCommand(CliContext& context)
        : m_context(context)
        , m_remembered(Paths::library() / "peers.plist")
    { }

    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (!arguments.empty() && arguments.front() == "forget")
            return forget(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
        std::string error;
        const std::optional<std::string> wait = takeValue(arguments, "--wait", error);
        m_until = takeValue(arguments, "--until", error);
        m_json = takeFlag(arguments, "--json");
        if (!error.empty() || !arguments.empty())
            return usageError(error.empty() ? localizedFormat("unknown argument %@", {arguments.front()}) : error);
        const std::optional<double> seconds = parseNumber(wait.value_or("3"));
        if (!seconds)
            return usageError(localized("--wait needs a number of seconds"));
        LanPeerOptions lan = m_context.options.lan;
        lan.displayName = m_context.deviceName();
        addPeerAddressesFromSetting(lan, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
        m_session = LanPeerSession::factory(lan)(LWServerClientBluetooth::sessionIdentifier, lan.displayName);
        m_silent.available = [this](const std::string& peerID) {
            // At once: the peer may say goodbye before a later turn of the loop.
            if (m_until && m_session->displayNameForPeer(peerID) == *m_until) {
                m_untilPeer = peerID;
                report();
            }
        };
        m_session->setDelegate(&m_silent);
        m_session->setAvailable(true);
        m_deadline = Timer::once(m_context.loop, *seconds, [this] { report(); });
        return std::nullopt;
    }

private:
    int forget(const std::vector<std::string>& arguments)
    {
        if (arguments.size() != 1)
            return usageError(localized("peers forget needs one NAME"));
        if (!m_remembered.forget(arguments.front())) {
            std::fprintf(
                stderr, "%s\n", localizedFormat("error: no remembered peer is called %@", {arguments.front()}).c_str());
            return exitFailure;
        }
        std::printf("%s\n", localizedFormat("forgot %@", {arguments.front()}).c_str());
        return exitSuccess;
    }

    void report()
    {
        if (m_reported)
            return;
        m_reported = true;
        bool found = !m_until;
        bool listedUntilPeer = false;
        static constexpr std::pair<PeerState, const char*> states[] = {{PeerState::Available, "available"},
            {PeerState::Connected, "connected"}, {PeerState::Connecting, "connecting"}};
        for (const auto& [state, stateName] : states) {
            for (const std::string& peer : m_session->peersWithConnectionState(state)) {
                const std::string name = m_session->displayNameForPeer(peer);
                const std::string key = m_session->fingerprintForPeer(peer);
                found = found || name == *m_until;
                listedUntilPeer = listedUntilPeer || peer == m_untilPeer;
                print(name, stateName, key, m_session->addressForPeer(peer));
            }
        }
        // Reports come a turn of the loop late: the peer waited for may have said goodbye since.
        if (!m_untilPeer.empty() && !listedUntilPeer) {
            const std::string key = m_session->fingerprintForPeer(m_untilPeer);
            print(*m_until, "gone", key, "");
            found = true;
        }
        if (m_json)
            std::printf("%s\n", Json::serialize(Value(std::move(m_listed))).c_str());
        m_context.quit(found ? exitSuccess : exitFailure);
    }

    // A line of tab-separated fields, or with --json an object with English keys, printed at the end.
    void print(const std::string& name, const char* state, const std::string& key, const std::string& address)
    {
        const char* recognition = recognitionText(m_remembered.recognise(name, key));
        if (m_json) {
            m_listed.emplace_back(Value::Dictionary {{"name", Value(name)}, {"state", Value(state)},
                {"key", Value(Fingerprint::shortForm(key))}, {"remembered", Value(recognition)},
                {"address", Value(address)}});
            return;
        }
        std::printf("%s\t%s\t%s\t%s\t%s\n", name.c_str(), state, Fingerprint::shortForm(key).c_str(), recognition,
            address.c_str());
    }

    static const char* recognitionText(RememberedPeers::Recognition recognition)
    {
        switch (recognition) {
        case RememberedPeers::Recognition::Known:
            return "remembered";
        case RememberedPeers::Recognition::KeyChanged:
            return "key changed";
        case RememberedPeers::Recognition::LooksLike:
            return "looks like a remembered name";
        case RememberedPeers::Recognition::Unknown:
            return "new";
        }
        return "";
    }

    CliContext& m_context;
    RememberedPeers m_remembered;
    SilentDelegate m_silent;
    std::unique_ptr<PeerSession> m_session;
    Timer m_deadline;
    std::optional<std::string> m_until;
    std::string m_untilPeer; // the peer identifier found under that name
    bool m_reported = false;
    bool m_json = false;
    Value::Array m_listed;
};

} // namespace

std::unique_ptr<CliCommand> makePeersCommand(CliContext& context) { return std::make_unique<PeersCommand>(context); }

} // namespace orbisend
