/*
 * Simulates peer sessions on one shared State: every session registers itself by peer ID in
 * State::sessions, finds the others there, and keeps its own maps of links, request timers,
 * visible peers and remembered names and fingerprints. Sessions see each other only when both are
 * available and share a session ID; a connection goes from connectToPeer (Requesting on the asker,
 * Requested on the target) to accept, deny, timeout or breakLink. Link state changes at once
 * inside each call, but every delegate or data handler call is posted to the loop and looks its
 * target up again by ID, so a session destroyed in the meantime is skipped.
 */
#include "testing/platform/peer/InProcessPeerNetwork.h"

#include <algorithm>
#include <map>
#include <set>

namespace orbisend {

namespace {

class InProcessPeerSession;

constexpr double defaultConnectTimeout = 30.0;

} // namespace

struct InProcessPeerNetwork::State {
    explicit State(RunLoop& runLoop)
        : loop(runLoop)
    { }

    RunLoop& loop;
    // These raw pointers stay valid because each session erases its own entry in its destructor.
    std::map<std::string, InProcessPeerSession*, std::less<>> sessions;
    // nextPeer numbers sessions and nextDevice numbers factories that need a made-up fingerprint;
    // both start at 1 and only grow.
    std::uint64_t nextPeer = 1;
    std::uint64_t nextDevice = 1;

    InProcessPeerSession* find(const std::string& peerID) const
    {
        const auto found = sessions.find(peerID);
        return found == sessions.end() ? nullptr : found->second;
    }
};

namespace {

using State = InProcessPeerNetwork::State;

// Link state as seen from one side: Requesting on the session that asked, Requested on the one
// asked, Connected on both once accepted; no entry means no link.
enum class Link { Requesting, Requested, Connected };

class InProcessPeerSession final : public PeerSession {
public:
    InProcessPeerSession(
        std::shared_ptr<State> state, std::string sessionID, std::string displayName, std::string fingerprint)
        : m_state(std::move(state))
        , m_sessionID(std::move(sessionID))
        , m_displayName(std::move(displayName))
        , m_fingerprint(std::move(fingerprint))
    {
        // Peer IDs are the number plus 100000000, so the first session is "100000001", its default
        // name "Device 1" and its default fingerprint fingerprintFor(1000001), a different range
        // from the small device numbers factory passes.
        const std::uint64_t number = m_state->nextPeer++;
        m_peerID = std::to_string(100000000 + number);
        if (m_displayName.empty())
            m_displayName = "Device " + std::to_string(number);
        if (m_fingerprint.empty())
            m_fingerprint = InProcessPeerNetwork::fingerprintFor(1000000 + number);
        m_state->sessions.emplace(m_peerID, this);
    }

    // Order matters: links are broken while the session is still registered and available, so
    // peers get their Disconnected or failure events, then peers see it go Unavailable, and only
    // then is its entry removed.
    ~InProcessPeerSession() override
    {
        breakAllLinks();
        setAvailable(false);
        m_state->sessions.erase(m_peerID);
    }

    const std::string& sessionID() const override { return m_sessionID; }
    const std::string& displayName() const override { return m_displayName; }
    const std::string& peerID() const override { return m_peerID; }
    const std::string& fingerprint() const override { return m_fingerprint; }

    void setDataReceiveHandler(DataReceiveHandler handler) override { m_handler = std::move(handler); }
    void setDelegate(PeerSessionDelegate* delegate) override { m_delegate = delegate; }
    bool isAvailable() const override { return m_available; }

    // Becoming available makes this session and each other available session with the same session
    // ID see each other; becoming unavailable makes those sessions lose this one, while this
    // session's own visible set is kept.
    void setAvailable(bool available) override
    {
        if (available == m_available)
            return;
        m_available = available;
        for (const auto& [id, other] : m_state->sessions) {
            if (other == this || other->m_sessionID != m_sessionID)
                continue;
            if (available && other->m_available) {
                other->see(*this);
                see(*other);
            } else if (!available) {
                other->lose(*this);
            }
        }
    }

    // Names come live from sessions that still exist, else from what see recorded, so a peer that
    // went away is still named; an unknown ID gives an empty string.
    std::string displayNameForPeer(const std::string& peerID) const override
    {
        if (peerID == m_peerID)
            return m_displayName;
        if (const auto* other = m_state->find(peerID))
            return other->m_displayName;
        const auto known = m_knownNames.find(peerID);
        return known == m_knownNames.end() ? std::string() : known->second;
    }

    std::string fingerprintForPeer(const std::string& peerID) const override
    {
        if (peerID == m_peerID)
            return m_fingerprint;
        if (const auto* other = m_state->find(peerID))
            return other->m_fingerprint;
        const auto known = m_knownFingerprints.find(peerID);
        return known == m_knownFingerprints.end() ? std::string() : known->second;
    }

    // Available lists visible peers that are still available and not linked in any way; Connecting
    // lists only outgoing requests, so a received request (Requested) shows under none of these
    // states, and states other than these three give an empty list.
    std::vector<std::string> peersWithConnectionState(PeerState state) const override
    {
        std::vector<std::string> peers;
        if (state == PeerState::Available) {
            for (const auto& id : m_visible) {
                const auto* other = m_state->find(id);
                if (other && other->m_available && !m_links.contains(id))
                    peers.push_back(id);
            }
            return peers;
        }
        for (const auto& [id, link] : m_links) {
            if ((state == PeerState::Connected && link == Link::Connected)
                || (state == PeerState::Connecting && link == Link::Requesting))
                peers.push_back(id);
        }
        return peers;
    }

    void connectToPeer(const std::string& peerID, double timeoutSeconds) override
    {
        auto* other = m_state->find(peerID);
        // A bad request fails as a posted failure, not a return value: when either side is
        // unavailable, the peer is unknown or this session, or the session IDs differ.
        if (!other || other == this || !other->m_available || other->m_sessionID != m_sessionID || !m_available) {
            postFailure(m_peerID, peerID, "peer is not available");
            return;
        }
        if (m_links.contains(peerID)) {
            postFailure(m_peerID, peerID, "already connecting or connected to this peer");
            return;
        }
        // Both ends change at once, before any event is delivered, so a second connectToPeer from
        // either side now fails as already connecting.
        m_links[peerID] = Link::Requesting;
        other->m_links[m_peerID] = Link::Requested;
        // A timeout of zero or less means 30 seconds. The timer is keyed by peer so accept, deny
        // and breakLink can erase it, and requestTimedOut checks the link again before acting.
        const double timeout = timeoutSeconds > 0 ? timeoutSeconds : defaultConnectTimeout;
        m_requestTimers[peerID] = Timer::once(m_state->loop, timeout, [this, peerID] { requestTimedOut(peerID); });
        postState(m_peerID, peerID, PeerState::Connecting);
        postTo(peerID, [from = m_peerID](InProcessPeerSession& target) {
            if (target.m_delegate)
                target.m_delegate->didReceiveConnectionRequestFromPeer(target, from);
        });
    }

    Status acceptConnectionFromPeer(const std::string& peerID) override
    {
        // Only the asked side can accept: on the asker the entry is Requesting and the call fails.
        const auto link = m_links.find(peerID);
        auto* other = m_state->find(peerID);
        if (link == m_links.end() || link->second != Link::Requested || !other)
            return Error {"no pending connection request from peer " + peerID};
        // Both sides become Connected and the asker's timer is dropped; each side then gets a
        // Connected event, this session's posted first.
        link->second = Link::Connected;
        other->m_links[m_peerID] = Link::Connected;
        other->m_requestTimers.erase(m_peerID);
        postState(m_peerID, peerID, PeerState::Connected);
        postState(peerID, m_peerID, PeerState::Connected);
        return success();
    }

    // Denying a request that was not received is ignored; the asker hears of the denial as a
    // failure, while this session gets no event.
    void denyConnectionFromPeer(const std::string& peerID) override
    {
        const auto link = m_links.find(peerID);
        if (link == m_links.end() || link->second != Link::Requested)
            return;
        m_links.erase(link);
        if (auto* other = m_state->find(peerID)) {
            other->m_links.erase(m_peerID);
            other->m_requestTimers.erase(m_peerID);
        }
        postFailure(peerID, m_peerID, "connection request denied");
    }

    void disconnectFromAllPeers() override { breakAllLinks(); }

    Status sendDataToAllPeers(std::span<const std::uint8_t> data) override { return send(data, nullptr); }

    Status sendData(std::span<const std::uint8_t> data, const std::vector<std::string>& toPeers) override
    {
        return send(data, &toPeers);
    }

    // To every connected peer, or to those of toPeers.
    Status send(std::span<const std::uint8_t> data, const std::vector<std::string>* toPeers)
    {
        // The size is checked before anything is posted, so an oversized packet reaches no peer.
        if (data.size() > maximumPacketSize)
            return Error {"packet of " + std::to_string(data.size()) + " bytes is larger than the limit"};
        // One immutable copy of the bytes is shared by every recipient's task.
        auto packet = std::make_shared<const Data>(data.begin(), data.end());
        bool sent = false;
        for (const auto& [id, link] : m_links) {
            // Peers named in toPeers that are not connected are skipped quietly; the call fails
            // only when no peer at all was sent the packet.
            if (link != Link::Connected
                || (toPeers && std::find(toPeers->begin(), toPeers->end(), id) == toPeers->end()))
                continue;
            sent = true;
            postTo(id, [packet, from = m_peerID](InProcessPeerSession& target) {
                if (target.m_handler)
                    target.m_handler(Packet(packet, *packet), from);
            });
        }
        if (!sent)
            return Error {"no connected peer"};
        return success();
    }

    // Ends the link with one peer as a lost connection or a disconnect does.
    bool breakLink(const std::string& peerID)
    {
        const auto link = m_links.find(peerID);
        if (link == m_links.end())
            return false;
        // The kind is read before erasing, since it decides which events are posted.
        const Link kind = link->second;
        m_links.erase(link);
        m_requestTimers.erase(peerID);
        auto* other = m_state->find(peerID);
        if (other) {
            other->m_links.erase(m_peerID);
            other->m_requestTimers.erase(m_peerID);
        }
        // Only Connected links give state events; for a request, only the asker hears: "connection
        // cancelled" when this side asked, the declined error posted to the other side when it
        // asked.
        switch (kind) {
        case Link::Connected:
            postState(m_peerID, peerID, PeerState::Disconnected);
            postState(peerID, m_peerID, PeerState::Disconnected);
            // A peer that is still announcing itself can be seen again right away.
            if (other && other->m_available && m_available) {
                postState(m_peerID, peerID, PeerState::Available);
                postState(peerID, m_peerID, PeerState::Available);
            }
            break;
        case Link::Requesting:
            postFailure(m_peerID, peerID, "connection cancelled");
            break;
        case Link::Requested:
            postFailure(peerID, m_peerID, std::string(connectionDeclinedError));
            break;
        }
        return true;
    }

    void breakAllLinks()
    {
        // IDs are copied first because breakLink erases from m_links, which would break a walk
        // over it.
        std::vector<std::string> peers;
        for (const auto& [id, link] : m_links)
            peers.push_back(id);
        for (const auto& id : peers)
            breakLink(id);
    }

private:
    void see(const InProcessPeerSession& other)
    {
        m_knownNames[other.m_peerID] = other.m_displayName;
        m_knownFingerprints[other.m_peerID] = other.m_fingerprint;
        // insert().second makes Available post only when the peer was not already visible, so a
        // peer is announced once until it is lost.
        if (m_visible.insert(other.m_peerID).second)
            postState(m_peerID, other.m_peerID, PeerState::Available);
    }

    void lose(const InProcessPeerSession& other)
    {
        if (m_visible.erase(other.m_peerID) > 0)
            postState(m_peerID, other.m_peerID, PeerState::Unavailable);
    }

    // Clears both link entries but tells only the asker; the asked side gets no event about the
    // request going away.
    void requestTimedOut(const std::string& peerID)
    {
        const auto link = m_links.find(peerID);
        if (link == m_links.end() || link->second != Link::Requesting)
            return;
        m_links.erase(link);
        if (auto* other = m_state->find(peerID))
            other->m_links.erase(m_peerID);
        postFailure(m_peerID, peerID, "connection request timed out");
        m_requestTimers.erase(peerID); // destroys the timer that is running this; nothing follows
    }

    // Runs action on the session targetID once the loop gets to it, if that session still exists.
    void postTo(const std::string& targetID, std::function<void(InProcessPeerSession&)> action)
    {
        // The task holds State weakly and finds the target by ID when it runs, so events for a
        // destroyed session or network are dropped.
        m_state->loop.post([weak = std::weak_ptr<State>(m_state), targetID, action = std::move(action)] {
            const auto state = weak.lock();
            if (!state)
                return;
            if (auto* target = state->find(targetID))
                action(*target);
        });
    }

    void postState(const std::string& targetID, const std::string& aboutPeer, PeerState peerState)
    {
        postTo(targetID, [aboutPeer, peerState](InProcessPeerSession& target) {
            if (target.m_delegate)
                target.m_delegate->peerDidChangeState(target, aboutPeer, peerState);
        });
    }

    void postFailure(const std::string& targetID, const std::string& aboutPeer, std::string error)
    {
        postTo(targetID, [aboutPeer, error = std::move(error)](InProcessPeerSession& target) {
            if (target.m_delegate)
                target.m_delegate->connectionWithPeerFailed(target, aboutPeer, error);
        });
    }

    std::shared_ptr<State> m_state;
    std::string m_sessionID;
    std::string m_displayName;
    std::string m_fingerprint;
    std::string m_peerID;
    bool m_available = false;
    PeerSessionDelegate* m_delegate = nullptr;
    DataReceiveHandler m_handler;
    std::map<std::string, Link> m_links;
    std::map<std::string, Timer> m_requestTimers;
    std::set<std::string> m_visible;
    std::map<std::string, std::string> m_knownNames;
    std::map<std::string, std::string> m_knownFingerprints;
};

} // namespace

InProcessPeerNetwork::InProcessPeerNetwork(RunLoop& loop)
    : m_state(std::make_shared<State>(loop))
{ }

InProcessPeerNetwork::~InProcessPeerNetwork() = default;

std::unique_ptr<PeerSession> InProcessPeerNetwork::createSession(
    const std::string& sessionID, const std::string& displayName, const std::string& fingerprint)
{
    return std::make_unique<InProcessPeerSession>(m_state, sessionID, displayName, fingerprint);
}

PeerSessionFactory InProcessPeerNetwork::factory(std::string defaultDisplayName, std::string fingerprint)
{
    // Each factory without a given fingerprint takes the next device number, so two such factories
    // differ while all sessions from one factory share theirs.
    if (fingerprint.empty())
        fingerprint = fingerprintFor(m_state->nextDevice++);
    return [state = m_state, defaultDisplayName = std::move(defaultDisplayName), fingerprint = std::move(fingerprint)](
               const std::string& sessionID, const std::string& displayName) -> std::unique_ptr<PeerSession> {
        return std::make_unique<InProcessPeerSession>(
            state, sessionID, displayName.empty() ? defaultDisplayName : displayName, fingerprint);
    };
}

std::string InProcessPeerNetwork::fingerprintFor(std::uint64_t number)
{
    // splitmix64, four times: well spread digits, so short forms differ too.
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    std::uint64_t state = number;
    // Four words from successive states, each written as 16 lowercase hex digits most significant
    // first, so the text is always 64 characters.
    for (int word = 0; word < 4; ++word) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t mixed = state;
        mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
        mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
        mixed ^= mixed >> 31;
        for (int shift = 60; shift >= 0; shift -= 4)
            text += digits[(mixed >> shift) & 0x0F];
    }
    return text;
}

bool InProcessPeerNetwork::dropLink(const std::string& peerA, const std::string& peerB)
{
    // Only peerA is looked up: an unknown peerA returns false even if a link exists; otherwise
    // breakLink clears both sides, and swapping the arguments changes only which side's events are
    // posted first.
    auto* session = m_state->find(peerA);
    return session && session->breakLink(peerB);
}

void InProcessPeerNetwork::dropAllLinks(const std::string& peerID)
{
    if (auto* session = m_state->find(peerID))
        session->breakAllLinks();
}

std::size_t InProcessPeerNetwork::sessionCount() const { return m_state->sessions.size(); }

} // namespace orbisend
