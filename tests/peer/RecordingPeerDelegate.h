/*
 * Records a PeerSession's reports for tests. The constructor installs the recorder as the
 * session's delegate and as its data handler. Each callback then appends one line to events, in
 * arrival order. Received data goes into packets, and its sender goes into packetSenders. A test
 * checks events with saw(), using strings built by state().
 */
#pragma once

#include <string>
#include <vector>

#include "platform/peer/PeerSession.h"

namespace orbisend::testing {

// Keeps every report of a session, in order, as short lines a test can compare.
class RecordingPeerDelegate final : public PeerSessionDelegate {
public:
    // Destroy the session first, or clear its delegate, when it outlives the recorder.
    explicit RecordingPeerDelegate(PeerSession& session)
    {
        session.setDelegate(this);
        // The handler captures this and pushes to both vectors together, so packets[i] always came
        // from packetSenders[i].
        session.setDataReceiveHandler([this](const Packet& data, const std::string& peerID) {
            packets.push_back(data.copy());
            packetSenders.push_back(peerID);
        });
    }

    void peerDidChangeState(PeerSession&, const std::string& peerID, PeerState state) override
    {
        events.push_back("state " + std::to_string(static_cast<int>(state)) + " " + peerID);
    }
    void didReceiveConnectionRequestFromPeer(PeerSession&, const std::string& peerID) override
    {
        events.push_back("request " + peerID);
    }
    void connectionWithPeerFailed(PeerSession&, const std::string& peerID, const std::string&) override
    {
        events.push_back("failed " + peerID);
    }
    void didFailWithError(PeerSession&, const std::string&) override { events.push_back("session failed"); }

    bool saw(const std::string& event) const
    {
        for (const auto& e : events)
            if (e == event)
                return true;
        return false;
    }
    // Builds exactly the text that peerDidChangeState records, with the state as its integer
    // value, so a test can ask saw(state(...)) without repeating the format.
    static std::string state(PeerState state, const std::string& peerID)
    {
        return "state " + std::to_string(static_cast<int>(state)) + " " + peerID;
    }

    std::vector<std::string> events;
    std::vector<Data> packets;
    std::vector<std::string> packetSenders;
};

} // namespace orbisend::testing
