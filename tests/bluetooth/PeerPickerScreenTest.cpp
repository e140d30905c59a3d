/*
 * Drives the on-screen peer picker through the widget layer: two LWServerClientBluetooth objects
 * share an in-process network and the fixture's event loop, each builds a PeerPickerScreen as its
 * picker, and all alerts go through one MBAlertConnectionPresenter queue. Each test opens Anna's
 * picker with connectToPeer, calls settle, then taps buttons or sends key events and checks
 * labels, the current alert and the connection state. The screen covers connecting to a listed
 * device, adding a device by typed address, and cancelling.
 */
#include "bluetooth/screens/PeerPickerScreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/screens/MBAlertConnectionPresenter.h"
#include "platform/peer/DeviceIdentity.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/uikit/UIKitFixture.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/MBAlertView.h"
#include "uikit/TextField.h"

namespace orbisend {
namespace {

// Two devices on one in-process network; this window shows Anna's picker and Boris's alerts.
class PeerPickerScreenTest : public ui::UIKitTest {
protected:
    // Creating both devices before settle lets them discover each other, so Boris is listed as
    // soon as a test opens the picker.
    PeerPickerScreenTest()
    {
        anna = make("Anna");
        boris = make("Boris");
        settle();
    }
    // Empties the shared alert queue so an alert left unanswered in one test cannot appear in the
    // next.
    ~PeerPickerScreenTest() override { ui::MBAlertView::clearQueue(); }

    std::unique_ptr<LWServerClientBluetooth> make(const std::string& name)
    {
        LWServerClientBluetooth::Collaborators collaborators;
        collaborators.sessionFactory = network.factory(name);
        // Both devices' pickers share the one alert presenter, which is why Boris's question shows
        // up in this window.
        collaborators.pickerFactory = [this] { return std::make_unique<PeerPickerScreen>(&alerts); };
        collaborators.alertPresenter = &alerts;
        collaborators.loop = &m_loop;
        collaborators.center = &center;
        collaborators.peersFile = folder.path() / (name + ".plist");
        return std::make_unique<LWServerClientBluetooth>(std::move(collaborators));
    }

    // Returns null once Anna's picker has closed, so callers check it before use.
    PeerPickerScreen* screen() const { return static_cast<PeerPickerScreen*>(anna->peerPicker()); }

    // Declared before anna and boris, which hold pointers to them, so they outlive both; m_loop
    // belongs to the base class and is built before any of them.
    TemporaryFolder folder;
    NotificationCenter center;
    MBAlertConnectionPresenter alerts;
    InProcessPeerNetwork network {m_loop};
    std::unique_ptr<LWServerClientBluetooth> anna;
    std::unique_ptr<LWServerClientBluetooth> boris;
};

TEST_F(PeerPickerScreenTest, TappingADeviceConnectsThroughTheQueuedAlertAndClosesThePicker)
{
    anna->connectToPeer();
    settle();
    ASSERT_NE(screen(), nullptr);
    ASSERT_NE(screen()->panel(), nullptr);
    EXPECT_TRUE(screen()->panel()->isVisibleOnScreen());
    ui::Button* device = screen()->buttonForPeer("Boris");
    ASSERT_NE(device, nullptr);
    // The title is the display name, two spaces, then the short form of that peer's fingerprint.
    EXPECT_EQ(device->title(), "Boris  " + Fingerprint::shortForm(boris->currentSession().fingerprint()));
    EXPECT_EQ(screen()->fingerprintLabel()->text(),
        "This device: " + Fingerprint::shortForm(anna->currentSession().fingerprint()));

    ui::Window::tapView(*device);
    settle();
    EXPECT_EQ(screen()->statusLabel()->text(), "Waiting for Boris to answer...");
    ASSERT_NE(screen()->buttonForPeer("Boris"), nullptr);
    // While an answer is pending, the device button is disabled so a second request cannot start.
    EXPECT_FALSE(screen()->buttonForPeer("Boris")->isEnabled()) << "one connection at a time";

    ui::MBAlertView* question = ui::MBAlertView::currentAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->body().starts_with("Anna\nwould you like to connect ?\nKey: ")) << question->body();
    ui::Window::tapView(*question->buttonWithText("Accept"));
    // Moves the loop on so the accepted connection completes on both sides before the checks.
    advance(1);
    EXPECT_TRUE(anna->connected());
    EXPECT_TRUE(boris->connected());
    // A completed connection closes the picker.
    EXPECT_EQ(anna->peerPicker(), nullptr);
}

TEST_F(PeerPickerScreenTest, AddByAddressTakesWhatIsTypedAndSaysWhereItLooks)
{
    anna->connectToPeer();
    settle();
    ASSERT_NE(screen()->addByAddressButton(), nullptr);
    // The field does not exist until the button is tapped, and the button's title changes to "Add"
    // once the field is shown.
    EXPECT_EQ(screen()->addByAddressButton()->title(), "Add by address…");
    EXPECT_EQ(screen()->addressField(), nullptr);
    ui::Window::tapView(*screen()->addByAddressButton());
    settle();
    ui::TextField* field = screen()->addressField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isFirstResponder()) << "ready for typing";

    const struct {
        const char* typed;
        const char* status;
        bool fieldStays;
    } cases[] = {
        {"not:an:add:ress:x]", "\"not:an:add:ress:x]\" is not an address (host or host:port)", true},
        {"192.168.1.20", "Looking for a device at 192.168.1.20:47211...", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.typed);
        ASSERT_NE(screen()->addressField(), nullptr);
        // The field is cleared on each row so text from an earlier row is not sent with the next
        // one.
        screen()->addressField()->setText("");
        screen()->addressField()->becomeFirstResponder();
        // One key event carries the whole string, which the line edit inserts as if typed.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(row.typed));
        QApplication::sendEvent(screen()->addressField()->lineEdit(), &typed);
        ASSERT_EQ(screen()->addByAddressButton()->title(), "Add");
        ui::Window::tapView(*screen()->addByAddressButton());
        settle();
        EXPECT_EQ(screen()->statusLabel()->text(), row.status);
        EXPECT_EQ(screen()->addressField() != nullptr, row.fieldStays);
    }
}

TEST_F(PeerPickerScreenTest, CancelRemovesThePanelAndReopensTheSession)
{
    anna->connectToPeer();
    settle();
    ui::View* panel = screen()->panel();
    ASSERT_NE(panel, nullptr);
    const std::string before = anna->currentSession().peerID();

    ui::Window::tapView(*screen()->cancelButton());
    settle();
    EXPECT_EQ(anna->peerPicker(), nullptr);
    // Cancelling replaces the session, so Anna gets a new peer ID.
    EXPECT_NE(anna->currentSession().peerID(), before);
    // The panel must be gone from the window's subviews as well as from the picker.
    for (const ui::View* child : m_window.subviews())
        EXPECT_NE(child, panel);
}

} // namespace
} // namespace orbisend
