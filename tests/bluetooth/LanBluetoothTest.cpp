/*
 * Checks that two peer objects on real local-network sessions over loopback find each other,
 * connect through a headless picker, exchange data, disconnect and connect again, and that an
 * address typed into the picker is remembered for a later run. Each LanDevice builds an
 * LWServerClientBluetooth from a session factory bound to fixed ports, a picker factory, an alert
 * presenter, a notification center and a peers file in a shared temporary folder. A Recorder
 * delegate collects what arrives, and the tests poll it with waitUntil. A peer must show up as
 * available before connectToPeer opens the picker and the first listed peer is chosen.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "bluetooth/AutoAnswerAlertPresenter.h"
#include "bluetooth/HeadlessPeerPicker.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "platform/peer/LanPeerSession.h"
#include "platform/peer/TlsLinkSecurity.h"
#include "tests/support/QtWait.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

// Gets a port by listening on port 0 and reading the one assigned; the probe releases it when it
// goes out of scope, so the caller can bind the port afterwards.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Keeps a copy of each packet's data and each reported state as an int, so a test can count how
// many times one state value was reported.
class Recorder final : public LWServerClientBluetoothDelegate {
public:
    void recieveData(Packet data, const std::string&) override { packets.push_back(data.copy()); }
    void bluetoothChangedState(PeerState state) override { states.push_back(static_cast<int>(state)); }
    int count(int state) const { return static_cast<int>(std::count(states.begin(), states.end(), state)); }
    std::vector<int> states;
    std::vector<Data> packets;
};

// The product's peer session object on real local-network sessions with fixed ports: every
// disconnection replaces the session, which must come back on the same port for the other side.
struct LanDevice {
    // A peerPort of 0 adds no preset address, so the device can only learn of others through the
    // picker or its remembered peers file; the 0.1 beacon interval keeps discovery fast enough for
    // the polling waits.
    LanDevice(const std::string& name, std::uint16_t port, std::uint16_t peerPort, const std::filesystem::path& folder)
        : answers(AlertButtonKind::Positive)
    {
        LanPeerOptions options;
        options.loopbackOnly = true;
        options.port = port;
        if (peerPort != 0)
            options.peerAddresses.push_back("127.0.0.1:" + std::to_string(peerPort));
        options.displayName = name;
        options.beaconInterval = 0.1;
        options.security = *TlsLinkSecurity::make(*DeviceIdentity::generate());
        LWServerClientBluetooth::Collaborators collaborators;
        collaborators.sessionFactory = LanPeerSession::factory(options);
        collaborators.pickerFactory = [] { return std::make_unique<HeadlessPeerPicker>(); };
        collaborators.alertPresenter = &answers;
        collaborators.center = &center;
        // One file per device name inside the shared folder; the second test depends on Anna's
        // file surviving from one LanDevice to the next.
        collaborators.peersFile = folder / (name + ".plist");
        bluetooth = std::make_unique<LWServerClientBluetooth>(std::move(collaborators));
        bluetooth->setDelegate(&recorder);
    }
    // These are declared before bluetooth, which holds pointers to them, so they are built before
    // it and destroyed after it.
    NotificationCenter center;
    AutoAnswerAlertPresenter answers;
    Recorder recorder;
    std::unique_ptr<LWServerClientBluetooth> bluetooth;
};

TEST(LanBluetoothTest, ConnectSendDisconnectAndConnectAgainOverLoopback)
{
    TemporaryFolder folder;
    // Each device lists the other's port as its peer address, so both can find each other without
    // the picker.
    const std::uint16_t annaPort = freePort();
    const std::uint16_t borisPort = freePort();
    LanDevice anna("Anna", annaPort, borisPort, folder.path());
    LanDevice boris("Boris", borisPort, annaPort, folder.path());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitUntil(
            [&] { return !anna.bluetooth->currentSession().peersWithConnectionState(PeerState::Available).empty(); }));
        anna.bluetooth->connectToPeer();
        auto* picker = static_cast<HeadlessPeerPicker*>(anna.bluetooth->peerPicker());
        ASSERT_NE(picker, nullptr);
        ASSERT_FALSE(picker->availablePeers().empty());
        picker->connectTo(picker->availablePeers().front().peerID);
        ASSERT_TRUE(waitUntil([&] { return anna.bluetooth->connected() && boris.bluetooth->connected(); }));

        for (int i = 0; i < 100; ++i)
            anna.bluetooth->sendDataToPeers(Data(5000, static_cast<std::uint8_t>(i)));
        // Packets accumulate across rounds, so the target is 100 after round 1 and 200 after round
        // 2.
        ASSERT_TRUE(waitUntil([&] { return boris.recorder.packets.size() == 100u * round; }));
        // The last packet sent used i = 99, so it is 5000 bytes of 99.
        EXPECT_EQ(boris.recorder.packets.back(), Data(5000, 99));

        boris.bluetooth->dissconectFromPeer();
        // Each device must report that state once per disconnection: once after round 1 and twice
        // after round 2.
        ASSERT_TRUE(waitUntil([&] { return anna.recorder.count(3) == round && boris.recorder.count(3) == round; }));
        EXPECT_FALSE(anna.bluetooth->connected());
        EXPECT_TRUE(anna.bluetooth->currentSession().isAvailable());
        // The session that replaces Boris's old one must listen on the same port, or Anna's preset
        // address would no longer reach it in round 2.
        EXPECT_EQ(static_cast<LanPeerSession&>(boris.bluetooth->currentSession()).port(), borisPort);
    }
    // Two connections to Anna still leave a single entry.
    EXPECT_EQ(boris.bluetooth->peerIDs(), std::vector<std::string> {"Anna"});
}

TEST(LanBluetoothTest, AnAddressTypedInThePickerFindsTheDeviceWhichIsLookedForThereNextTime)
{
    TemporaryFolder folder;
    const std::uint16_t borisPort = freePort();
    LanDevice boris("Boris", borisPort, 0, folder.path());
    const std::string borisAddress = "127.0.0.1:" + std::to_string(borisPort);
    {
        LanDevice anna("Anna", freePort(), 0, folder.path()); // knows of no one
        anna.bluetooth->connectToPeer();
        auto* picker = static_cast<HeadlessPeerPicker*>(anna.bluetooth->peerPicker());
        ASSERT_NE(picker, nullptr);
        // A port that is not a number is rejected, and the status text says what was typed.
        EXPECT_FALSE(picker->addAddress("127.0.0.1:x").ok());
        EXPECT_EQ(picker->statusText(), "\"127.0.0.1:x\" is not an address (host or host:port)");
        // Surrounding spaces are accepted, and the status echoes the address without them.
        ASSERT_TRUE(picker->addAddress(" " + borisAddress + " ").ok());
        EXPECT_EQ(picker->statusText(), "Looking for a device at " + borisAddress + "...");
        ASSERT_TRUE(waitUntil([&] { return !picker->availablePeers().empty(); })) << "Boris never answered";
        EXPECT_EQ(picker->availablePeers().front().displayName, "Boris");
        picker->connectTo(picker->availablePeers().front().peerID);
        ASSERT_TRUE(waitUntil([&] { return anna.bluetooth->connected(); }));
        // A successful connection stores the typed address in Anna's remembered peers.
        EXPECT_EQ(anna.bluetooth->rememberedPeers().addressesOfKnownPeers(), std::vector<std::string> {borisAddress});
        anna.bluetooth->dissconectFromPeer();
        ASSERT_TRUE(waitUntil([&] { return !boris.bluetooth->connected(); }));
    }
    // A new run with the same home and still no address given looks where Boris was last.
    LanDevice anna("Anna", freePort(), 0, folder.path());
    // This Anna was given no address, so Boris can only be found through the address stored in
    // Anna.plist by the previous run.
    EXPECT_TRUE(waitUntil(
        [&] { return !anna.bluetooth->currentSession().peersWithConnectionState(PeerState::Available).empty(); }));
}

} // namespace
} // namespace orbisend
