/*
 * Runs whole copies of the application against one another on a shared InProcessPeerNetwork and
 * ManualRunLoop. Each Device wires an LWServerClientBluetooth to its own session factory, a
 * factory for headless pickers, two fake alert presenters (one for the session object, one for the
 * picker), a notification center and a peers.plist in its own folder; start builds a fresh object
 * over the same file to stand for a restart. The helpers pick and connect drive a connection
 * through the picker and the other side's alert. Tests check the questions asked, the names and
 * keys remembered, what the delegate sees and the notices; the last test covers
 * AutoAnswerAlertPresenter alone.
 */
#include "bluetooth/LWServerClientBluetooth.h"

#include <gtest/gtest.h>

#include "bluetooth/AutoAnswerAlertPresenter.h"
#include "bluetooth/HeadlessPeerPicker.h"
#include "bluetooth/PeerChoice.h"
#include "common/ApplicationNotifications.h"
#include "foundation/DisplayName.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "platform/peer/DeviceIdentity.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/bluetooth/FakeAlertPresenter.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

using testing::FakeAlertPresenter;

class RecordingBluetoothDelegate final : public LWServerClientBluetoothDelegate {
public:
    void recieveData(Packet data, const std::string& fromPeer) override
    {
        // Each packet is kept as Data next to its sender, so packets[i] came from senders[i].
        packets.push_back(data.copy());
        senders.push_back(fromPeer);
    }
    // States are stored as plain ints; the tests compare whole sequences and last values.
    void bluetoothChangedState(PeerState state) override { states.push_back(static_cast<int>(state)); }
    void bluetoothPeerLeft(const std::string& peerID) override { left.push_back(peerID); }

    std::vector<int> states;
    std::vector<std::string> left;
    std::vector<Data> packets;
    std::vector<std::string> senders;
};

// One copy of the application: its peer session object with the alert, the picker's own alert,
// its delegate, its notices and its Library folder. Its key stays the same across restarts.
struct Device {
    // A non-empty fingerprint makes the device announce that key, as the "real Anna" case relies
    // on; the default empty one leaves the key to the factory.
    Device(InProcessPeerNetwork& network, ManualRunLoop& loop, const std::string& name,
        const std::filesystem::path& library, const std::string& fingerprint = {})
        : name(name)
        , library(library)
        , sessions(network.factory(name, fingerprint))
    {
        start(loop);
    }

    // Runs the application (again): a new object reading the same "peers.plist".
    void start(ManualRunLoop& loop)
    {
        // The old object goes before the new one is built, so a restart never has two of them live
        // on this device.
        bluetooth.reset();
        LWServerClientBluetooth::Collaborators collaborators;
        collaborators.sessionFactory = sessions;
        // Every picker the object asks for is a fresh HeadlessPeerPicker answering through
        // pickerAlerts, so picker questions and session questions land in separate queues.
        collaborators.pickerFactory = [this] { return std::make_unique<HeadlessPeerPicker>(&pickerAlerts, 10.0); };
        collaborators.alertPresenter = &alerts;
        collaborators.loop = &loop;
        collaborators.center = &center;
        // Each start points at the same file, which is how remembered peers outlive a restart.
        collaborators.peersFile = library / "peers.plist";
        bluetooth = std::make_unique<LWServerClientBluetooth>(std::move(collaborators));
        bluetooth->setDelegate(&delegate);
        notices = ScopedObserver(center, std::string(ShowMessageNot), [this](const Notification& note) {
            // Records the first element when the notice's object is an array, else an empty
            // string.
            notes.push_back(note.object.asArray() ? note.object.asArray()->front().toString() : "");
        });
    }

    // Null while no picker is open; the cast holds because pickerFactory only makes
    // HeadlessPeerPicker.
    HeadlessPeerPicker* picker() const { return static_cast<HeadlessPeerPicker*>(bluetooth->peerPicker()); }
    // Reads the current session, which changes whenever the session is reopened, so a stored ID
    // can go stale.
    std::string peerID() { return bluetooth->currentSession().peerID(); }

    std::string fingerprint() { return bluetooth->currentSession().fingerprint(); }

    std::string name;
    std::filesystem::path library;
    PeerSessionFactory sessions;
    NotificationCenter center;
    FakeAlertPresenter alerts;
    FakeAlertPresenter pickerAlerts;
    RecordingBluetoothDelegate delegate;
    ScopedObserver notices;
    std::vector<std::string> notes;
    // Declared last so it is destroyed first, while the delegate, presenters and center it was
    // handed still exist.
    std::unique_ptr<LWServerClientBluetooth> bluetooth;
};

class LWServerClientBluetoothTest : public ::testing::Test {
public:
    // run keeps the Library folders of separate scenarios in one test apart.
    std::unique_ptr<Device> makeDevice(const std::string& name, const std::string& run = "",
        const std::string& fingerprint = {}, const std::string& folderName = {})
    {
        // The folder is folder/run/name, or folder/run/folderName when given, so two devices
        // sharing a name, or one scenario per run, each get their own peers.plist.
        const auto library = folder.path() / run / (folderName.empty() ? name : folderName);
        std::filesystem::create_directories(library);
        return std::make_unique<Device>(network, loop, name, library, fingerprint);
    }

    // The user of `from` opens the picker and picks `to`.
    void pick(Device& from, Device& to)
    {
        // Opens the picker and lets it list peers before choosing `to` by its current peer ID.
        from.bluetooth->connectToPeer();
        loop.runUntilIdle();
        ASSERT_NE(from.picker(), nullptr);
        from.picker()->connectTo(to.peerID());
        loop.runUntilIdle();
    }

    // Connects a and b through a's picker and b's "Accept", then settles the dust.
    void connect(Device& a, Device& b)
    {
        pick(a, b);
        // `to` must be asked exactly once, so connect suits only pairs that have not been linked
        // before.
        ASSERT_EQ(b.alerts.alerts.size(), 1u);
        b.alerts.tap("Accept");
        // One step of the loop's clock lets the acceptance reach both sides.
        loop.advance(1);
        ASSERT_TRUE(a.bluetooth->connected());
        ASSERT_TRUE(b.bluetooth->connected());
    }

    // Boris, who was once linked to Anna and remembers her key; Anna's device is gone since.
    std::pair<std::unique_ptr<Device>, std::string> borisWhoKnewAnna(const std::string& run = "")
    {
        auto anna = makeDevice("Anna", run);
        auto boris = makeDevice("Boris", run);
        loop.runUntilIdle();
        connect(*anna, *boris);
        // Anna disconnects and is destroyed when this returns; her fingerprint is read in the
        // return expression, before that happens.
        anna->bluetooth->dissconectFromPeer();
        return {std::move(boris), anna->fingerprint()};
    }

    static std::vector<std::string> rememberedIn(const Device& device)
    {
        std::vector<std::string> names;
        // A missing or unreadable file, or one not holding an array, gives an empty list.
        const auto read = PropertyList::read(device.library / "peers.plist");
        if (read && read->asArray())
            for (const auto& name : *read->asArray())
                names.push_back(name.toString());
        return names;
    }

    TemporaryFolder folder;
    // loop is declared before network, which is built with it.
    ManualRunLoop loop;
    InProcessPeerNetwork network {loop};
};

TEST_F(LWServerClientBluetoothTest, UnknownDeviceIsAskedAboutAndAcceptedOrDeclined)
{
    // Each pass uses its own run folder, so the decline pass starts with nothing remembered from
    // the accept pass.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "decline");
        auto a = makeDevice("Anna", accept ? "accept" : "decline");
        auto b = makeDevice("Boris", accept ? "accept" : "decline");
        loop.runUntilIdle();
        pick(*a, *b);

        ASSERT_EQ(b->alerts.alerts.size(), 1u);
        const auto& alert = b->alerts.alerts.front();
        // The question names the requester and shows the short form of its key, to compare with
        // the other screen.
        EXPECT_EQ(alert.body, "Anna\nwould you like to connect ?\nKey: " + Fingerprint::shortForm(a->fingerprint()));
        ASSERT_EQ(alert.buttons.size(), 2u);
        EXPECT_EQ(alert.buttons[0].text, "Accept");
        EXPECT_EQ(alert.buttons[0].kind, AlertButtonKind::Positive);
        EXPECT_EQ(alert.buttons[1].text, "Decline");
        EXPECT_EQ(alert.buttons[1].kind, AlertButtonKind::Destructive);
        // While the alert is open, recievePeerID names the requester; it is cleared once the alert
        // is answered.
        EXPECT_EQ(b->bluetooth->recievePeerID(), a->peerID());
        EXPECT_EQ(a->picker()->phase(), HeadlessPeerPicker::Phase::WaitingForAnswer);

        b->alerts.tap(accept ? "Accept" : "Decline");
        loop.advance(1);
        EXPECT_FALSE(b->bluetooth->recievePeerID().has_value());
        EXPECT_EQ(a->bluetooth->connected(), accept);
        EXPECT_EQ(b->bluetooth->connected(), accept);
        if (accept) {
            EXPECT_EQ(a->bluetooth->currentPeerName(), "Boris");
            EXPECT_EQ(b->bluetooth->currentPeerName(), "Anna");
            EXPECT_EQ(rememberedIn(*a), std::vector<std::string> {"Boris"});
            EXPECT_EQ(rememberedIn(*b), std::vector<std::string> {"Anna"});
            EXPECT_EQ(a->picker(), nullptr) << "the picker goes once connected";
            EXPECT_EQ(a->delegate.states, (std::vector<int> {0, 4, 2}));
            EXPECT_EQ(b->delegate.states, (std::vector<int> {0, 2}));
        } else {
            // After a decline the picker stays open and goes back to browsing with a failure
            // status, and Boris remembers nobody.
            ASSERT_NE(a->picker(), nullptr);
            EXPECT_EQ(a->picker()->phase(), HeadlessPeerPicker::Phase::Browsing);
            EXPECT_EQ(a->picker()->statusText(), "Could not connect to Boris");
            EXPECT_TRUE(rememberedIn(*b).empty());
        }
    }
}

// Also while Boris's own device search is on screen, as it is at every start.
// Also a device whose name is remembered in its shown form (cut to the longest name shown): it
// was asked about on every connection while its key was filed under the name as sent.
TEST_F(LWServerClientBluetoothTest, RememberedDeviceIsAcceptedWithoutAQuestionAlsoAfterARestart)
{
    const std::string longName = "Anna's phone, the one with the cracked screen and the blue case on it";
    // Guards that the long name is over displayNameLimit, so the second pass really uses a cut
    // name.
    ASSERT_GT(longName.size(), displayNameLimit);
    for (const std::string& sent : {std::string("Anna"), longName}) {
        for (const std::string run : {"same run", "after restart", "while searching"}) {
            SCOPED_TRACE(run + " as " + sent);
            const bool restart = run != "same run";
            // sent is what Anna's device announces; shown is the form Boris is expected to list
            // and store.
            const std::string shown = sanitizedDisplayName(sent);
            // Adds the name's length so the two passes of each run use different folders.
            const std::string folders = run + "-" + std::to_string(sent.size());
            // Anna's folder is called "Anna" whichever name she sends.
            auto a = makeDevice(sent, folders, {}, "Anna");
            auto b = makeDevice("Boris", folders);
            loop.runUntilIdle();
            connect(*a, *b);
            a->bluetooth->dissconectFromPeer();
            loop.runUntilIdle();
            ASSERT_FALSE(b->bluetooth->connected());
            if (restart) {
                // Both objects are rebuilt over their own peers.plist, Boris first, then Anna.
                b->start(loop);
                a->start(loop);
                loop.runUntilIdle();
            }
            // Boris lists the remembered name in its shown form, before and after a restart alike.
            EXPECT_EQ(b->bluetooth->peerIDs(), std::vector<std::string> {shown});
            if (run == "while searching") {
                // With Boris's own picker open, Anna's request goes to the picker instead of the
                // session object, and must still be accepted without a question.
                b->bluetooth->connectToPeer();
                loop.runUntilIdle();
                ASSERT_NE(b->picker(), nullptr);
            }

            pick(*a, *b);
            loop.advance(1);
            // Neither queue got a question: the remembered name with its key is accepted at once.
            EXPECT_TRUE(b->alerts.alerts.empty());
            EXPECT_TRUE(b->pickerAlerts.alerts.empty());
            EXPECT_EQ(b->picker(), nullptr) << "the search goes once linked";
            EXPECT_TRUE(a->bluetooth->connected());
            EXPECT_TRUE(b->bluetooth->connected());
            // Saving the sent name again reports false, since it is already remembered in its
            // shown form.
            EXPECT_FALSE(b->bluetooth->savePeerDisplayName(sent)) << "no duplicate names";
            EXPECT_EQ(rememberedIn(*b), std::vector<std::string> {shown});
        }
    }
}

// A remembered peer is a key, not a name: Boris connected once with Anna; then someone asks to
// connect (or, last row, Boris wants to send to "Anna" while two keys announce that name).
TEST_F(LWServerClientBluetoothTest, RememberedNameIsTrustedOnlyWithItsKey)
{
    // The last case never picks; it only checks how choosePeer treats two devices announcing
    // "Anna".
    enum class Expect { Asked, AcceptedSilently, AskedWithWarning, SenderRefusesWithoutKey };
    const struct {
        const char* name;
        std::string requester;
        bool annasKey;
        Expect expect;
    } cases[] = {
        {"unknown device", "Clara", false, Expect::Asked},
        {"remembered name with the same key", "Anna", true, Expect::AcceptedSilently},
        {"remembered name with another key", "Anna", false, Expect::AskedWithWarning},
        {"two keys announce one name", "Anna", false, Expect::SenderRefusesWithoutKey},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto anna = makeDevice("Anna", row.name);
        auto b = makeDevice("Boris", row.name);
        loop.runUntilIdle();
        connect(*anna, *b);
        anna->bluetooth->dissconectFromPeer();
        loop.runUntilIdle();
        // After one connection Boris holds Anna's name together with her key.
        EXPECT_EQ(b->bluetooth->rememberedPeers().fingerprintFor("Anna"), anna->fingerprint());
        const std::string annasKey = anna->fingerprint();
        // In every case but one, Anna's device is destroyed and the requester is a new device,
        // with a new key, in its own "requester" folder.
        if (!row.annasKey)
            anna.reset();
        auto requester = row.annasKey ? std::move(anna) : makeDevice(row.requester, row.name, {}, "requester");
        // Drops any question left from the setup, so the checks below see only the new one.
        b->alerts.alerts.clear();
        loop.runUntilIdle();

        if (row.expect == Expect::SenderRefusesWithoutKey) {
            // A device announcing Anna's old key, beside the requester that also calls itself
            // Anna.
            auto realAnna = makeDevice("Anna", row.name, annasKey, "real Anna");
            loop.runUntilIdle();
            b->bluetooth->connectToPeer();
            loop.runUntilIdle();
            const auto& peers = b->picker()->availablePeers();
            // By name alone the choice is ambiguous between both; adding the first six characters
            // of the remembered key picks the device holding that key.
            const PeerChoice byName = choosePeer(peers, {"Anna", ""});
            EXPECT_EQ(byName.outcome, PeerChoice::Outcome::Ambiguous);
            EXPECT_EQ(byName.candidates.size(), 2u);
            const PeerChoice byKey = choosePeer(peers, {"Anna", annasKey.substr(0, 6)});
            ASSERT_EQ(byKey.outcome, PeerChoice::Outcome::Chosen);
            EXPECT_EQ(byKey.peer.peerID, realAnna->peerID());
            // Skips the connection checks below, which need a pick.
            continue;
        }

        pick(*requester, *b);
        loop.advance(1);
        // Every question starts with this line; what follows depends on the case.
        const std::string question = requester->name + "\nwould you like to connect ?";
        switch (row.expect) {
        case Expect::AcceptedSilently:
            EXPECT_TRUE(b->alerts.alerts.empty());
            EXPECT_TRUE(b->bluetooth->connected());
            break;
        case Expect::Asked:
            // On a first meeting the key is shown, to compare with the other screen.
            ASSERT_EQ(b->alerts.alerts.size(), 1u);
            EXPECT_EQ(
                b->alerts.alerts.front().body, question + "\nKey: " + Fingerprint::shortForm(requester->fingerprint()));
            EXPECT_FALSE(b->bluetooth->connected());
            break;
        case Expect::AskedWithWarning: {
            ASSERT_EQ(b->alerts.alerts.size(), 1u);
            const std::string& body = b->alerts.alerts.front().body;
            // A changed key is shown with both its new and its old short forms.
            EXPECT_TRUE(body.starts_with(question + "\n")) << body;
            EXPECT_NE(body.find("Warning: the key of this device has changed since you last connected (it is now "
                          + Fingerprint::shortForm(requester->fingerprint()) + ", it was "
                          + Fingerprint::shortForm(annasKey) + ")"),
                std::string::npos)
                << body;
            EXPECT_FALSE(b->bluetooth->connected());
            // Accepted after all: the new key is the one remembered from now on.
            b->alerts.tap("Accept");
            loop.advance(1);
            EXPECT_TRUE(b->bluetooth->connected());
            // Once the person accepts, the newcomer's key replaces Anna's old one.
            EXPECT_EQ(b->bluetooth->rememberedPeers().fingerprintFor("Anna"), requester->fingerprint());
            break;
        }
        case Expect::SenderRefusesWithoutKey:
            break;
        }
    }
}

// The key a name is remembered with changes only when a person agreed to the new one with both
// keys in front of them: linking to it from the picker asks first, and a question answered by
// itself (an unattended receiver) links without taking the new key as the name's.
TEST_F(LWServerClientBluetoothTest, AChangedKeyIsPinnedOnlyWithAPersonsConsent)
{
    const struct {
        const char* name;
        bool fromPicker; // b links to the newcomer; else the newcomer asks b
        bool byAPerson;
        const char* answer;
        bool connected;
        bool pinned;
    } cases[] = {
        {"picker, cancelled", true, true, "Cancel", false, false},
        {"picker, connect anyway", true, true, "Connect", true, true},
        {"request accepted by a person", false, true, "Accept", true, true},
        {"request accepted unattended", false, false, "Accept", true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case starts from a Boris who remembers Anna's key, in its own run folder.
        auto [b, annasKey] = borisWhoKnewAnna(row.name);
        auto other = makeDevice("Anna", row.name, {}, "other Anna");
        loop.runUntilIdle();
        // byAPerson tells the code whether a person answered; false stands for an unattended
        // receiver.
        b->alerts.byAPerson = b->pickerAlerts.byAPerson = row.byAPerson;
        if (row.fromPicker) {
            // Boris's own pick of the new "Anna" asks on the picker's presenter, showing both
            // keys, while the picker stays in browsing.
            pick(*b, *other);
            ASSERT_EQ(b->pickerAlerts.alerts.size(), 1u);
            const std::string& body = b->pickerAlerts.alerts.front().body;
            EXPECT_NE(body.find(Fingerprint::shortForm(other->fingerprint())), std::string::npos) << body;
            EXPECT_NE(body.find(Fingerprint::shortForm(annasKey)), std::string::npos) << body;
            EXPECT_EQ(b->picker()->phase(), HeadlessPeerPicker::Phase::Browsing);
            b->pickerAlerts.tap(row.answer);
            loop.advance(1);
            // After "Connect" the newcomer meets Boris for the first time and is asked on its own
            // side.
            if (row.connected) {
                ASSERT_EQ(other->alerts.alerts.size(), 1u);
                other->alerts.tap("Accept");
                loop.advance(1);
            }
        } else {
            // Here the newcomer asks Boris, and the question lands on the session object's
            // presenter.
            pick(*other, *b);
            ASSERT_EQ(b->alerts.alerts.size(), 1u);
            b->alerts.tap(row.answer);
            loop.advance(1);
        }
        EXPECT_EQ(b->bluetooth->connected(), row.connected);
        // The remembered key changes only in the pinned cases; an unattended accept connects but
        // keeps Anna's old key.
        EXPECT_EQ(b->bluetooth->rememberedPeers().fingerprintFor("Anna"), row.pinned ? other->fingerprint() : annasKey);
    }
}

// A new name that only looks like a remembered one is asked about with a warning and its key.
TEST_F(LWServerClientBluetoothTest, ALookAlikeNameIsAskedAboutWithItsKey)
{
    auto [b, annasKey] = borisWhoKnewAnna();
    // The name's bytes differ from "Anna", so it is a new name rather than a remembered one.
    auto lookAlike = makeDevice("\xD0\x90nna ", "", {}, "look-alike");
    loop.runUntilIdle();
    pick(*lookAlike, *b);
    ASSERT_EQ(b->alerts.alerts.size(), 1u);
    const std::string& body = b->alerts.alerts.front().body;
    // The question says the name only looks like a remembered one, and shows the newcomer's key.
    EXPECT_NE(body.find("only looks like"), std::string::npos) << body;
    EXPECT_NE(body.find(Fingerprint::shortForm(lookAlike->fingerprint())), std::string::npos) << body;
}

TEST_F(LWServerClientBluetoothTest, ChangedKeyIsWarnedAboutInThePickersQuestionToo)
{
    auto [b, annasKey] = borisWhoKnewAnna();
    auto other = makeDevice("Anna", "", {}, "other Anna");
    loop.runUntilIdle();
    // Boris's picker is open, so the request goes to the picker's presenter, which must carry the
    // warning as well.
    b->bluetooth->connectToPeer();
    loop.runUntilIdle();
    pick(*other, *b);
    ASSERT_EQ(b->pickerAlerts.alerts.size(), 1u);
    EXPECT_NE(
        b->pickerAlerts.alerts.front().body.find("Warning: the key of this device has changed"), std::string::npos);
}

TEST_F(LWServerClientBluetoothTest, UnreadableNamesFileMeansNoRememberedNames)
{
    std::filesystem::create_directories(folder.path() / "Boris");
    // A cut-off plist is in place before the device first reads it.
    ASSERT_TRUE(
        writeFileAtomically(folder.path() / "Boris" / "peers.plist", std::string_view("<plist><array><string>Ann"))
            .ok());
    LogCapture log;
    auto b = makeDevice("Boris");
    // The damaged file counts as no remembered names, and the device still starts.
    EXPECT_TRUE(b->bluetooth->peerIDs().empty());

    // The next name written replaces the damaged file with a whole one.
    EXPECT_TRUE(b->bluetooth->savePeerDisplayName("Anna"));
    EXPECT_EQ(rememberedIn(*b), std::vector<std::string> {"Anna"});
}

TEST_F(LWServerClientBluetoothTest, RequestWhilePickerIsOnScreenIsLeftToThePicker)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    loop.runUntilIdle();
    b->bluetooth->connectToPeer();
    loop.runUntilIdle();
    pick(*a, *b);

    EXPECT_TRUE(b->alerts.alerts.empty()) << "the session object does not ask";
    ASSERT_EQ(b->pickerAlerts.alerts.size(), 1u) << "the picker does";
    // Accepting in the picker connects both sides and closes the picker.
    b->pickerAlerts.tap("Accept");
    loop.advance(1);
    EXPECT_TRUE(a->bluetooth->connected());
    EXPECT_TRUE(b->bluetooth->connected());
    EXPECT_EQ(b->picker(), nullptr);
}

TEST_F(LWServerClientBluetoothTest, CancellingThePickerLeavesTheDeviceAvailableUnderANewSession)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    loop.runUntilIdle();
    a->bluetooth->connectToPeer();
    loop.runUntilIdle();
    ASSERT_EQ(a->picker()->availablePeers().size(), 1u);
    EXPECT_EQ(a->picker()->availablePeers().front().displayName, "Boris");
    const std::string before = a->peerID();

    // Cancelling closes the picker and reopens the session: a new peer ID, available again, and
    // Boris sees exactly that new ID.
    a->picker()->cancel();
    loop.runUntilIdle();
    EXPECT_EQ(a->picker(), nullptr);
    EXPECT_NE(a->peerID(), before);
    EXPECT_TRUE(a->bluetooth->currentSession().isAvailable());
    const auto seenByB = b->bluetooth->currentSession().peersWithConnectionState(PeerState::Available);
    EXPECT_EQ(seenByB, std::vector<std::string> {a->peerID()});
}

TEST_F(LWServerClientBluetoothTest, AfterADisconnectionBothAreAvailableAgainAtOnce)
{
    struct Case {
        const char* name;
        // Each case ends the link a different way; the checks after it are the same for all three.
        std::function<void(LWServerClientBluetoothTest&, Device& a, Device& b)> end;
    };
    const Case cases[] = {
        {"a disconnects", [](auto&, Device& a, Device&) { a.bluetooth->dissconectFromPeer(); }},
        {"b disconnects", [](auto&, Device&, Device& b) { b.bluetooth->dissconectFromPeer(); }},
        {"link drops",
            [](LWServerClientBluetoothTest& test, Device& a, Device&) { test.network.dropAllLinks(a.peerID()); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto a = makeDevice("Anna", row.name);
        auto b = makeDevice("Boris", row.name);
        loop.runUntilIdle();
        connect(*a, *b);
        const std::string oldA = a->peerID();
        // Notices are cleared so only those raised by the end of the link count.
        a->notes.clear();
        b->notes.clear();

        row.end(*this, *a, *b);
        loop.runUntilIdle();
        for (Device* device : {a.get(), b.get()}) {
            SCOPED_TRACE(device->name);
            EXPECT_FALSE(device->bluetooth->connected());
            EXPECT_EQ(device->delegate.states.back() == 3 || device->delegate.states.back() == 0, true);
            EXPECT_NE(std::find(device->delegate.states.begin(), device->delegate.states.end(), 3),
                device->delegate.states.end());
            EXPECT_TRUE(device->bluetooth->currentSession().isAvailable());
            // Each side sees exactly one available device: the other one, under its new session.
            EXPECT_EQ(device->bluetooth->currentSession().peersWithConnectionState(PeerState::Available).size(), 1u);
            // The device that was just here is no news.
            EXPECT_TRUE(device->notes.empty());
        }
        // Anna's session is reopened after any of the three endings.
        EXPECT_NE(a->peerID(), oldA);
        EXPECT_EQ(a->bluetooth->currentPeerName(), "Boris") << "the last name is kept";
    }
}

TEST_F(LWServerClientBluetoothTest, AvailableNoticeOnlyForOtherDevices)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    loop.runUntilIdle();
    // One notice when Boris first appears.
    EXPECT_EQ(a->notes, std::vector<std::string> {"Exists available connection(s)"});
    connect(*a, *b);
    a->bluetooth->dissconectFromPeer();
    loop.runUntilIdle();
    a->notes.clear();

    auto twin = makeDevice("Anna"); // a device with this device's own name
    auto boris = makeDevice("Boris"); // the last peer's name on another device
    auto clara = makeDevice("Clara");
    loop.runUntilIdle();
    EXPECT_EQ(a->notes, std::vector<std::string> {"Exists available connection(s)"}) << "for Clara only";

    Value object;
    ScopedObserver observer(
        a->center, std::string(ShowMessageNot), [&](const Notification& note) { object = note.object; });
    auto dora = makeDevice("Dora");
    loop.runUntilIdle();
    // The notice object carries the message together with the integer 1.
    EXPECT_EQ(object, Value(Value::Array {Value("Exists available connection(s)"), Value(1)}));
}

TEST_F(LWServerClientBluetoothTest, EveryStateAndPacketReachesTheDelegate)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    auto c = makeDevice("Clara");
    loop.runUntilIdle();
    connect(*a, *b);
    // Two packets sent in order arrive in order, with Anna as the sender.
    a->bluetooth->sendDataToPeers(Data {1, 2});
    a->bluetooth->sendDataToPeers(Data {3});
    loop.runUntilIdle();
    EXPECT_EQ(b->delegate.packets, (std::vector<Data> {{1, 2}, {3}}));
    EXPECT_EQ(b->delegate.senders.front(), a->peerID());

    c.reset(); // Clara leaves: unavailable, although not our peer
    loop.runUntilIdle();
    a->bluetooth->dissconectFromPeer();
    loop.runUntilIdle();
    // 0 Boris, 0 Clara, 4, 2, 1 Clara, 3; then Boris's old session goes and his new one comes.
    const std::vector<int> expected {0, 0, 4, 2, 1, 3};
    ASSERT_GE(a->delegate.states.size(), expected.size());
    // Only the first six states are compared exactly, since the replaced sessions add more after
    // them; the sequence must end with 0.
    EXPECT_EQ(std::vector<int>(a->delegate.states.begin(), a->delegate.states.begin() + 6), expected);
    EXPECT_EQ(a->delegate.states.back(), 0);

    // Sending with nobody connected is lost quietly.
    a->bluetooth->sendDataToPeers(Data {9});
    loop.runUntilIdle();
    // Boris still has only the two earlier packets.
    EXPECT_EQ(b->delegate.packets.size(), 2u);
}

TEST_F(LWServerClientBluetoothTest, BackgroundTearsDownTheLinkAndForegroundComesBack)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    loop.runUntilIdle();
    connect(*a, *b);
    a->delegate.states.clear();

    // Entering the background tears the link down, reports one state and stops Anna from being
    // announced; entering the foreground makes her available again.
    a->center.post(UIApplicationDidEnterBackgroundNotification);
    loop.runUntilIdle();
    EXPECT_FALSE(a->bluetooth->connected()) << "a torn-down link is not connected";
    EXPECT_EQ(a->delegate.states, std::vector<int> {3});
    EXPECT_FALSE(b->bluetooth->connected());
    const auto seenByB = b->bluetooth->currentSession().peersWithConnectionState(PeerState::Available);
    EXPECT_TRUE(seenByB.empty()) << "a device in the background is not announced";

    a->center.post(UIApplicationWillEnterForegroundNotification);
    loop.runUntilIdle();
    EXPECT_TRUE(a->bluetooth->currentSession().isAvailable());
    EXPECT_EQ(b->bluetooth->currentSession().peersWithConnectionState(PeerState::Available).size(), 1u);
}

TEST_F(LWServerClientBluetoothTest, EachQueuedAlertAnswersForItsOwnDevice)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    auto c = makeDevice("Clara");
    loop.runUntilIdle();
    // Two requests queue two alerts at Boris, and recievePeerID names the latest one, Clara.
    pick(*a, *b);
    pick(*c, *b);
    ASSERT_EQ(b->alerts.alerts.size(), 2u);
    EXPECT_EQ(b->bluetooth->recievePeerID(), c->peerID());

    // The oldest alert is Anna's; accepting it connects Anna, not whoever recievePeerID names.
    b->alerts.tap("Accept"); // the first alert: Anna
    loop.advance(1);
    EXPECT_TRUE(a->bluetooth->connected());
    EXPECT_FALSE(c->bluetooth->connected());
    EXPECT_EQ(b->bluetooth->currentPeerName(), "Anna");
}

TEST_F(LWServerClientBluetoothTest, ASecondDeviceLeavingKeepsTheLinkToTheFirst)
{
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    auto c = makeDevice("Clara");
    loop.runUntilIdle();
    connect(*a, *b);
    // Boris is now linked to both Anna and Clara.
    connect(*c, *b);
    const std::string sessionOfB = b->peerID();
    const std::string clara = c->peerID();
    b->delegate.states.clear();

    c->bluetooth->dissconectFromPeer();
    loop.runUntilIdle();
    // Clara's leaving is reported through bluetoothPeerLeft only.
    EXPECT_EQ(b->delegate.left, std::vector<std::string> {clara});
    const auto disconnected = [&] {
        return std::count(
            b->delegate.states.begin(), b->delegate.states.end(), static_cast<int>(PeerState::Disconnected));
    };
    // While one peer remains there is no Disconnected state, the session stays the same, and
    // Anna's packets still arrive.
    EXPECT_EQ(disconnected(), 0) << "no disconnection reported while Anna is still linked";
    EXPECT_TRUE(b->bluetooth->connected());
    EXPECT_EQ(b->peerID(), sessionOfB) << "the session was not reopened";
    a->bluetooth->sendDataToPeers(Data {7});
    loop.runUntilIdle();
    ASSERT_FALSE(b->delegate.packets.empty());
    EXPECT_EQ(b->delegate.packets.back(), Data {7});

    a->bluetooth->dissconectFromPeer();
    loop.runUntilIdle();
    EXPECT_FALSE(b->bluetooth->connected());
    // Anna's leaving, the last link, produces the single Disconnected state.
    EXPECT_EQ(disconnected(), 1);
}

TEST_F(LWServerClientBluetoothTest, LogsFailuresAndRequestsWithTheProductLines)
{
    LogCapture log;
    auto a = makeDevice("Anna");
    auto b = makeDevice("Boris");
    loop.runUntilIdle();
    pick(*a, *b);
    // A declined request must leave both log lines.
    b->alerts.tap("Decline");
    loop.runUntilIdle();
    EXPECT_TRUE(log.contains("receiveConnection"));
    EXPECT_TRUE(log.contains("connection failed : "));
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

TEST(AutoAnswerAlertPresenterTest, PressesTheChosenKindOnTheNextTurn)
{
    ManualRunLoop loop;
    std::vector<std::string> pressed;
    // Fresh buttons for each presenter, each recording its own press.
    const auto buttons = [&] {
        return std::vector<AlertButton> {{"Accept", AlertButtonKind::Positive, [&] { pressed.push_back("Accept"); }},
            {"Decline", AlertButtonKind::Destructive, [&] { pressed.push_back("Decline"); }}};
    };
    AutoAnswerAlertPresenter accepting(AlertButtonKind::Positive, loop);
    AutoAnswerAlertPresenter declining(AlertButtonKind::Destructive, loop);
    AutoAnswerAlertPresenter plain(AlertButtonKind::Default, loop);
    accepting.addToDisplayQueue("Anna\nwould you like to connect ?", buttons());
    // Nothing is pressed until the loop turns.
    EXPECT_TRUE(pressed.empty());
    loop.runUntilIdle();
    declining.addToDisplayQueue("?", buttons());
    plain.addToDisplayQueue("?", buttons());
    loop.runUntilIdle();
    // Positive presses Accept and Destructive presses Decline; Default, which neither button has,
    // ends up pressing Decline too.
    EXPECT_EQ(pressed, (std::vector<std::string> {"Accept", "Decline", "Decline"}));
}

} // namespace
} // namespace orbisend
