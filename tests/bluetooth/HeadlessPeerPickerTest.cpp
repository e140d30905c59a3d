/*
 * Exercises HeadlessPeerPicker between two in-process sessions, Anna and Boris, driven by a
 * ManualRunLoop so that each network step happens only when the test runs the loop. Each Side owns
 * a session, a picker that asks through its own FakeAlertPresenter, and an Owner that sets itself
 * as delegate of both. The Owner passes session events to the picker only while the picker is
 * visible, and denies requests otherwise. The tests follow the picker's phase and status text
 * through browsing, connecting, waiting for an answer and connected.
 */
#include "bluetooth/HeadlessPeerPicker.h"

#include <gtest/gtest.h>

#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/bluetooth/FakeAlertPresenter.h"

namespace orbisend {
namespace {

using testing::FakeAlertPresenter;

// The picker's owner as the product wires it: lends its session and hands over its reports.
class Owner final : public PeerPickerDelegate, public PeerSessionDelegate {
public:
    Owner(PeerSession& session, HeadlessPeerPicker& picker)
        : m_session(session)
        , m_picker(picker)
    {
        session.setDelegate(this);
        picker.setDelegate(this);
    }
    PeerSession& sessionForConnectionType(PeerPicker&, int) override { return m_session; }
    void didConnectPeer(PeerPicker&, const std::string& peerID, PeerSession&) override { connectedTo = peerID; }
    void peerPickerControllerDidCancel(PeerPicker&) override { cancelled = true; }
    void peerDidChangeState(PeerSession& s, const std::string& p, PeerState state) override
    {
        // A hidden picker hears nothing of state changes or failures.
        if (m_picker.isVisible())
            m_picker.peerDidChangeState(s, p, state);
    }
    void didReceiveConnectionRequestFromPeer(PeerSession& s, const std::string& p) override
    {
        // With no visible picker to ask the user, a request is denied on the spot.
        if (m_picker.isVisible())
            m_picker.didReceiveConnectionRequestFromPeer(s, p);
        else
            s.denyConnectionFromPeer(p);
    }
    void connectionWithPeerFailed(PeerSession& s, const std::string& p, const std::string& e) override
    {
        if (m_picker.isVisible())
            m_picker.connectionWithPeerFailed(s, p, e);
    }
    void didFailWithError(PeerSession&, const std::string&) override { }

    std::string connectedTo;
    bool cancelled = false;

private:
    PeerSession& m_session;
    HeadlessPeerPicker& m_picker;
};

class HeadlessPeerPickerTest : public ::testing::Test {
public:
    struct Side {
        // owner is built last of the three members because it takes references to the session and
        // picker declared before it.
        Side(InProcessPeerNetwork& network, const std::string& name, ConnectionAlertPresenter* presenter)
            : session(network.createSession("S", name))
            , picker(presenter, 5.0)
            , owner(*session, picker)
        {
            session->setAvailable(true);
        }
        std::unique_ptr<PeerSession> session;
        HeadlessPeerPicker picker;
        Owner owner;
    };

    ManualRunLoop loop;
    // Members are built in declaration order: the loop before the network that uses it, and both
    // presenters before the Sides that point at them.
    InProcessPeerNetwork network {loop};
    FakeAlertPresenter aAlerts;
    FakeAlertPresenter bAlerts;
    Side a {network, "Anna", &aAlerts};
    Side b {network, "Boris", &bAlerts};
    std::unique_ptr<PeerSession> extra;
};

TEST_F(HeadlessPeerPickerTest, ListsPeersConnectsAndShowsEachStep)
{
    // Lets both sessions become available to each other before the pickers list peers.
    loop.runUntilIdle();
    a.picker.show();
    b.picker.show();
    ASSERT_EQ(a.picker.availablePeers(),
        (std::vector<HeadlessPeerPicker::Peer> {{b.session->peerID(), "Boris", b.session->fingerprint()}}));
    EXPECT_EQ(a.picker.statusText(), "Choose a device");

    a.picker.connectTo(b.session->peerID());
    EXPECT_EQ(a.picker.statusText(), "Connecting to Boris...");
    loop.runUntilIdle();
    EXPECT_EQ(a.picker.statusText(), "Waiting for Boris to answer...");
    ASSERT_EQ(bAlerts.alerts.size(), 1u) << "the visible picker asks its user";
    // Accepting on Boris's side completes the link, and each Owner then holds the other's peer ID.
    bAlerts.tap("Accept");
    loop.runUntilIdle();
    EXPECT_EQ(a.owner.connectedTo, b.session->peerID());
    EXPECT_EQ(b.owner.connectedTo, a.session->peerID());
    EXPECT_EQ(a.picker.phase(), HeadlessPeerPicker::Phase::Connected);
}

TEST_F(HeadlessPeerPickerTest, RequestWhileBusyConnectingIsDeclined)
{
    auto clara = network.createSession("S", "Clara");
    clara->setAvailable(true);
    loop.runUntilIdle();
    b.picker.show();
    // Boris's picker now waits on Clara, whose session has no picker and never answers.
    b.picker.connectTo(clara->peerID());
    loop.runUntilIdle();

    a.session->connectToPeer(b.session->peerID(), 5);
    loop.runUntilIdle();
    // Anna's request reaches a busy picker: no alert is queued, Anna's attempt ends, and Boris
    // keeps waiting for Clara.
    EXPECT_TRUE(bAlerts.alerts.empty());
    EXPECT_TRUE(a.session->peersWithConnectionState(PeerState::Connecting).empty()) << "a heard no";
    EXPECT_EQ(b.picker.phase(), HeadlessPeerPicker::Phase::WaitingForAnswer);
}

TEST_F(HeadlessPeerPickerTest, NoAnswerOrAVanishingPeerBringsTheListBack)
{
    loop.runUntilIdle();
    a.picker.show();
    a.picker.connectTo(b.session->peerID());
    // Runs the clock past the wait; the picker returns to browsing with a failure status.
    loop.advance(6); // b never answers
    EXPECT_EQ(a.picker.phase(), HeadlessPeerPicker::Phase::Browsing);
    EXPECT_EQ(a.picker.statusText(), "Could not connect to Boris");

    // The peer going away removes it from the list.
    b.session->setAvailable(false);
    loop.runUntilIdle();
    EXPECT_TRUE(a.picker.availablePeers().empty());
    // Cancelling reports to the owner and hides the picker.
    a.picker.cancel();
    EXPECT_TRUE(a.owner.cancelled);
    EXPECT_FALSE(a.picker.isVisible());
}

} // namespace
} // namespace orbisend
