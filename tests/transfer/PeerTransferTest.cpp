#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/HeadlessPeerPicker.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/bluetooth/FakeAlertPresenter.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/PeerTransfer.h"

namespace orbisend::testing {
namespace {

// A device whose link and engine are assembled by one PeerTransfer, as the window and the
// command line assemble theirs, over the in-process network.
struct LinkedDevice {
    LinkedDevice(InProcessPeerNetwork& network, ManualRunLoop& loop, const std::string& name)
        : defaults(folder.path() / "prefs.plist", center)
        , library(loop, center)
        , queue(loop)
    {
        std::filesystem::create_directories(folder.path() / "Library");
        LWServerClientBluetooth::Collaborators link;
        link.sessionFactory = network.factory(name);
        link.pickerFactory = [this] {
            auto made = std::make_unique<HeadlessPeerPicker>(&alerts, 10.0);
            picker = made.get();
            return made;
        };
        link.alertPresenter = &alerts;
        link.loop = &loop;
        link.center = &center;
        link.peersFile = folder.path() / "Library" / "peers.plist";
        transfer = std::make_unique<PeerTransfer>(std::move(link), [&](TransferLink& through) {
            return TransferEngine::Dependencies {loop, queue, through, presenter, library, contacts, defaults, center,
                folder.path() / "Library", FileSystem::posix(), [name] { return name; }};
        });
        transfer->engine().showSendMsg = false;
        transfer->engine().showReceiveMsg = false;
        transfer->setStateHandler([this](PeerState state) {
            // The engine has followed the change by the time the front end hears it.
            states.push_back(state);
            connectedWhenHeard.push_back(transfer->connected());
        });
    }

    TemporaryFolder folder;
    NotificationCenter center;
    UserDefaults defaults;
    InMemoryPhotoLibrary library;
    InMemoryContacts contacts;
    OperationQueue queue;
    RecordingPresenter presenter;
    FakeAlertPresenter alerts;
    HeadlessPeerPicker* picker = nullptr;
    std::vector<PeerState> states;
    std::vector<bool> connectedWhenHeard;
    std::unique_ptr<PeerTransfer> transfer;
};

class PeerTransferTest : public ::testing::Test {
protected:
    void connect()
    {
        loop.runUntilIdle();
        alice->transfer->connectToPeer();
        loop.runUntilIdle();
        ASSERT_NE(alice->picker, nullptr);
        alice->picker->connectTo(bob->transfer->bluetooth().currentSession().peerID());
        loop.runUntilIdle();
        ASSERT_EQ(bob->alerts.alerts.size(), 1u);
        bob->alerts.tap("Accept");
        loop.advance(1);
        ASSERT_TRUE(alice->transfer->connected());
        ASSERT_TRUE(bob->transfer->connected());
    }

    ManualRunLoop loop;
    InProcessPeerNetwork network {loop};
    std::unique_ptr<LinkedDevice> alice = std::make_unique<LinkedDevice>(network, loop, "Alice");
    std::unique_ptr<LinkedDevice> bob = std::make_unique<LinkedDevice>(network, loop, "Bob");
};

// What one side picks crosses the link through both owners and is stored on the other side; the
// front end hears the state changes once the engine has.
TEST_F(PeerTransferTest, APickCrossesTheLinkAndTheFrontEndHearsTheState)
{
    connect();
    ASSERT_FALSE(alice->states.empty());
    EXPECT_EQ(alice->states.back(), PeerState::Connected);
    EXPECT_TRUE(alice->connectedWhenHeard.back());
    EXPECT_EQ(alice->presenter.peerName, "Bob");

    alice->transfer->picks().didFinishPickingContactWithInfo(nullptr, card("Ada", "Lovelace"));
    loop.advance(1);
    ASSERT_EQ(bob->contacts.saved.size(), 1u);
    EXPECT_EQ(bob->contacts.saved[0].firstName, "Ada");
    EXPECT_TRUE(alice->transfer->engine().isIdle());
    EXPECT_EQ(alice->transfer->queuedBytes(), 0u);
}

// A device that goes away mid-link: the other side's engine and front end hear the link end,
// and nothing reaches the owner that is gone.
TEST_F(PeerTransferTest, TheOtherSideGoingAwayEndsTheLinkCleanly)
{
    connect();
    alice.reset();
    loop.advance(1);
    EXPECT_FALSE(bob->transfer->connected());
    ASSERT_FALSE(bob->states.empty());
    EXPECT_EQ(bob->states.back(), PeerState::Disconnected);
    EXPECT_TRUE(bob->transfer->engine().isIdle());
}

} // namespace
} // namespace orbisend::testing
