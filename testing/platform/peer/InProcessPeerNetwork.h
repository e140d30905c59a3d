#pragma once

#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

// A fake network inside the process: sessions created here find each other, ask, accept, deny
// and move packets as sessions on the local network do, but every event is a task posted on one
// run loop, so a ManualRunLoop drives a whole conversation deterministically. Tests can drop a
// link at any point. A session's fingerprint is given, not proven: nothing here can forge one. The network may be
// destroyed before or after its sessions.
class InProcessPeerNetwork {
public:
    explicit InProcessPeerNetwork(RunLoop& loop);
    ~InProcessPeerNetwork();
    InProcessPeerNetwork(const InProcessPeerNetwork&) = delete;
    InProcessPeerNetwork& operator=(const InProcessPeerNetwork&) = delete;

    // A new session, not yet available. An empty display name gives "Device <n>"; an empty
    // fingerprint, one of its own.
    std::unique_ptr<PeerSession> createSession(
        const std::string& sessionID, const std::string& displayName, const std::string& fingerprint = {});
    // Makes sessions on this network for one device: an empty display name asked of it becomes
    // defaultDisplayName, and all have the same fingerprint (made up here when none is given).
    PeerSessionFactory factory(std::string defaultDisplayName = {}, std::string fingerprint = {});
    // A made-up fingerprint, different for each number.
    static std::string fingerprintFor(std::uint64_t number);

    // Breaks the link between two sessions as a lost connection would: both sides see
    // Disconnected, packets already sent are still delivered. Returns false when they had no link.
    bool dropLink(const std::string& peerA, const std::string& peerB);
    // Breaks every link of one session.
    void dropAllLinks(const std::string& peerID);
    // How many sessions exist on the network now.
    std::size_t sessionCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace orbisend
