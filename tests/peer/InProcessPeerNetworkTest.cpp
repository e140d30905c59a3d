/*
 * Tests InProcessPeerNetwork, which links PeerSession objects within one process and delivers all
 * their reports through a ManualRunLoop. Sessions sharing a session identifier discover each other
 * once available. connectToPeer, acceptConnectionFromPeer, denyConnectionFromPeer and a request
 * time-out drive the connection states, and sendDataToAllPeers moves packets between connected
 * peers. RecordingPeerDelegate turns each report into a string so tests can compare sequences.
 * Nothing is reported inside a call, so each step is followed by runUntilIdle, and time-outs are
 * forced with advance.
 */
#include <gtest/gtest.h>

#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/peer/RecordingPeerDelegate.h"

namespace orbisend {
namespace {

using testing::RecordingPeerDelegate;

class InProcessPeerNetworkTest : public ::testing::Test {
public:
    // Creates a session under sessionID, "S" unless given, and marks it available, so sessions
    // made this way find one another once the loop runs.
    std::unique_ptr<PeerSession> makeAvailable(const std::string& name, const std::string& sessionID = "S")
    {
        auto session = network.createSession(sessionID, name);
        session->setAvailable(true);
        return session;
    }

    // Connects a to b, b accepting, and forgets the events of the handshake.
    void connect(PeerSession& a, RecordingPeerDelegate& aEvents, PeerSession& b, RecordingPeerDelegate& bEvents)
    {
        // The loop runs after each step because both the request and its acceptance only take
        // effect once delivered.
        a.connectToPeer(b.peerID(), 10);
        loop.runUntilIdle();
        ASSERT_TRUE(b.acceptConnectionFromPeer(a.peerID()).ok());
        loop.runUntilIdle();
        ASSERT_TRUE(aEvents.saw(RecordingPeerDelegate::state(PeerState::Connected, b.peerID())));
        // Clearing both recorders leaves each test to see only the events it causes after the link
        // is up.
        aEvents.events.clear();
        bEvents.events.clear();
    }

    ManualRunLoop loop;
    // Built from loop, which is declared first so it exists when the network is constructed.
    InProcessPeerNetwork network {loop};
};

TEST_F(InProcessPeerNetworkTest, SessionsOfOneIdentifierSeeEachOtherComeAndGo)
{
    auto a = makeAvailable("A");
    RecordingPeerDelegate aEvents(*a);
    auto b = makeAvailable("B");
    RecordingPeerDelegate bEvents(*b);
    // A session under another identifier. Neither A nor B reports it, as the exact event lists
    // below show.
    auto stranger = makeAvailable("C", "other session");
    loop.runUntilIdle();

    EXPECT_EQ(
        aEvents.events, std::vector<std::string> {RecordingPeerDelegate::state(PeerState::Available, b->peerID())});
    EXPECT_EQ(
        bEvents.events, std::vector<std::string> {RecordingPeerDelegate::state(PeerState::Available, a->peerID())});
    EXPECT_EQ(a->peersWithConnectionState(PeerState::Available), std::vector<std::string> {b->peerID()});
    EXPECT_EQ(a->displayNameForPeer(b->peerID()), "B");

    b->setAvailable(false);
    loop.runUntilIdle();
    EXPECT_TRUE(aEvents.saw(RecordingPeerDelegate::state(PeerState::Unavailable, b->peerID())));
    EXPECT_TRUE(a->peersWithConnectionState(PeerState::Available).empty());

    b->setAvailable(true);
    const std::string bID = b->peerID();
    // Cleared after setAvailable but before the loop runs, so the renewed Available report is
    // still recorded, followed by the Unavailable one from destroying B.
    aEvents.events.clear();
    loop.runUntilIdle();
    b.reset();
    loop.runUntilIdle();
    EXPECT_EQ(aEvents.events,
        (std::vector<std::string> {RecordingPeerDelegate::state(PeerState::Available, bID),
            RecordingPeerDelegate::state(PeerState::Unavailable, bID)}));
    // A departed peer's name is still known, for the reports that name it.
    EXPECT_EQ(a->displayNameForPeer(bID), "B");
}

TEST_F(InProcessPeerNetworkTest, ConnectAcceptReportsConnectingThenConnectedOnBothSides)
{
    auto a = makeAvailable("A");
    auto b = makeAvailable("B");
    RecordingPeerDelegate aEvents(*a);
    RecordingPeerDelegate bEvents(*b);
    loop.runUntilIdle();
    aEvents.events.clear();
    bEvents.events.clear();

    a->connectToPeer(b->peerID(), 10);
    EXPECT_TRUE(aEvents.events.empty()) << "reports arrive through the loop, never inside the call";
    loop.runUntilIdle();
    EXPECT_EQ(
        aEvents.events, std::vector<std::string> {RecordingPeerDelegate::state(PeerState::Connecting, b->peerID())});
    // The caller sees Connecting, while the target gets a connection request naming the caller.
    EXPECT_EQ(bEvents.events, std::vector<std::string> {"request " + a->peerID()});

    ASSERT_TRUE(b->acceptConnectionFromPeer(a->peerID()).ok());
    loop.runUntilIdle();
    EXPECT_TRUE(aEvents.saw(RecordingPeerDelegate::state(PeerState::Connected, b->peerID())));
    EXPECT_TRUE(bEvents.saw(RecordingPeerDelegate::state(PeerState::Connected, a->peerID())));
    EXPECT_EQ(a->peersWithConnectionState(PeerState::Connected), std::vector<std::string> {b->peerID()});

    // The request timer is gone with the acceptance.
    loop.advance(60);
    EXPECT_FALSE(aEvents.saw("failed " + b->peerID()));
    EXPECT_FALSE(b->acceptConnectionFromPeer(a->peerID()).ok()) << "nothing left to accept";
}

TEST_F(InProcessPeerNetworkTest, RequestThatIsDeniedTimesOutOrWhosePeerIsGoneFails)
{
    struct Case {
        const char* name;
        // Each row ends the pending request a different way. b is passed as its owning pointer so
        // the "peer destroyed" row can reset it, which also skips the final check on b.
        std::function<void(InProcessPeerNetworkTest&, PeerSession& a, std::unique_ptr<PeerSession>& b)> answer;
    };
    const Case cases[] = {
        {"deny",
            [](auto& test, PeerSession& a, auto& b) {
                b->denyConnectionFromPeer(a.peerID());
                test.loop.runUntilIdle();
            }},
        {"time-out", [](auto& test, PeerSession&, auto&) { test.loop.advance(11); }},
        {"peer destroyed",
            [](auto& test, PeerSession&, auto& b) {
                b.reset();
                test.loop.runUntilIdle();
            }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto a = makeAvailable("A");
        auto b = makeAvailable("B");
        RecordingPeerDelegate aEvents(*a);
        const std::string bID = b->peerID();
        a->connectToPeer(bID, 10);
        loop.runUntilIdle();
        row.answer(*this, *a, b);
        EXPECT_TRUE(aEvents.saw("failed " + bID));
        EXPECT_FALSE(aEvents.saw(RecordingPeerDelegate::state(PeerState::Connected, bID)));
        // Whatever ended the request, A keeps no peer in the Connecting state.
        EXPECT_TRUE(a->peersWithConnectionState(PeerState::Connecting).empty());
        if (b) {
            EXPECT_FALSE(b->acceptConnectionFromPeer(a->peerID()).ok());
        }
    }
}

TEST_F(InProcessPeerNetworkTest, ConnectingToAnUnknownPeerFails)
{
    auto a = makeAvailable("A");
    RecordingPeerDelegate aEvents(*a);
    a->connectToPeer("no such peer", 10);
    loop.runUntilIdle();
    // An unknown peer is reported as a single failure through the loop, with no Connecting report
    // before it.
    EXPECT_EQ(aEvents.events, std::vector<std::string> {"failed no such peer"});
}

TEST_F(InProcessPeerNetworkTest, PacketsArriveWholeOnceAndInOrder)
{
    auto a = makeAvailable("A");
    auto b = makeAvailable("B");
    RecordingPeerDelegate aEvents(*a);
    RecordingPeerDelegate bEvents(*b);
    connect(*a, aEvents, *b, bEvents);

    std::vector<Data> sent;
    for (int i = 0; i < 50; ++i) {
        // Fifty packets of 1, 101, ..., 4901 bytes, each filled with its index, then one of
        // exactly maximumPacketSize bytes. They must all arrive in send order, and only when the
        // loop runs.
        sent.push_back(Data(static_cast<std::size_t>(i * 100 + 1), static_cast<std::uint8_t>(i)));
        ASSERT_TRUE(a->sendDataToAllPeers(sent.back()).ok());
    }
    sent.push_back(Data(PeerSession::maximumPacketSize, 7));
    ASSERT_TRUE(a->sendDataToAllPeers(sent.back()).ok());
    EXPECT_TRUE(bEvents.packets.empty());
    loop.runUntilIdle();
    EXPECT_EQ(bEvents.packets, sent);
    EXPECT_EQ(bEvents.packetSenders.front(), a->peerID());

    // One byte over maximumPacketSize is refused, as is any send from a session with no connected
    // peer.
    EXPECT_FALSE(a->sendDataToAllPeers(Data(PeerSession::maximumPacketSize + 1)).ok());
    auto lonely = makeAvailable("C");
    EXPECT_FALSE(lonely->sendDataToAllPeers(Data(3)).ok());
}

TEST_F(InProcessPeerNetworkTest, EveryWayALinkEndsReportsDisconnectedOnBothLiveSides)
{
    struct Case {
        const char* name;
        // Each row breaks an established link one way. aSurvives says whether A's side remains to
        // be checked.
        std::function<void(InProcessPeerNetworkTest&, std::unique_ptr<PeerSession>& a, PeerSession& b)> end;
        bool aSurvives;
    };
    const Case cases[] = {
        {"disconnect", [](auto&, auto& a, PeerSession&) { a->disconnectFromAllPeers(); }, true},
        {"dropped link", [](auto& test, auto& a, PeerSession& b) { test.network.dropLink(a->peerID(), b.peerID()); },
            true},
        {"destroyed", [](auto&, auto& a, PeerSession&) { a.reset(); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto a = makeAvailable("A");
        auto b = makeAvailable("B");
        // Held in a unique_ptr so the "destroyed" row can remove A's recorder before destroying A
        // itself.
        auto aEvents = std::make_unique<RecordingPeerDelegate>(*a);
        RecordingPeerDelegate bEvents(*b);
        connect(*a, *aEvents, *b, bEvents);
        const std::string aID = a->peerID();

        // A packet sent before the break still arrives, before the report of the break.
        ASSERT_TRUE(a->sendDataToAllPeers(Data {1, 2, 3}).ok());
        if (!row.aSurvives)
            aEvents.reset();
        row.end(*this, a, *b);
        loop.runUntilIdle();

        EXPECT_EQ(bEvents.packets, std::vector<Data> {Data({1, 2, 3})});
        EXPECT_TRUE(bEvents.saw(RecordingPeerDelegate::state(PeerState::Disconnected, aID)));
        if (row.aSurvives) {
            EXPECT_TRUE(aEvents->saw(RecordingPeerDelegate::state(PeerState::Disconnected, b->peerID())));
            // Both still announce themselves, so each sees the other again at once.
            EXPECT_TRUE(aEvents->saw(RecordingPeerDelegate::state(PeerState::Available, b->peerID())));
            // The link is gone, so a send from A fails even though B shows as available again.
            EXPECT_FALSE(a->sendDataToAllPeers(Data {4}).ok());
        }
        EXPECT_TRUE(b->peersWithConnectionState(PeerState::Connected).empty());
    }
}

TEST_F(InProcessPeerNetworkTest, FactoryFillsAnEmptyDisplayNameAndSessionsMayOutliveTheNetwork)
{
    std::unique_ptr<PeerSession> session;
    {
        // The network is destroyed at the end of this block, while the session it made is kept.
        InProcessPeerNetwork shortLived(loop);
        // The factory's argument is the display name given to a session created with an empty one.
        session = shortLived.factory("My device")("S", "");
        session->setAvailable(true);
    }
    EXPECT_EQ(session->displayName(), "My device");
    session.reset();
    // The session is destroyed and the loop drained after its network is already gone.
    loop.runUntilIdle();
}

} // namespace
} // namespace orbisend
