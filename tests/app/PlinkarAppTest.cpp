/*
 * Drives the whole application through its first screens on a manual run loop, with a peer made
 * from in-process sessions standing in for the other device. Each test gets a fresh home folder,
 * freshly reset stored settings and cleared process flags, so every launch starts as a first run
 * unless the test writes settings before it. launch() builds the delegate with counting hooks.
 * launchReceivingAContact() then links a peer and sends half of a contact card, leaving a transfer
 * in flight, and finishTheContact() sends the rest. After each action, settle() runs queued and
 * timed work so that assertions see its effects. The destructor waits for background work, drops
 * the delegate and the shared download manager, and drains the loop before the members are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "app/screens/PlinkarAppDelegate.h"
#include "bluetooth/AutoAnswerAlertPresenter.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "common/ApplicationNotifications.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "info/Appirater.h"
#include "picker/screens/ELCImagePickerController.h"
#include "platform/media/Image.h"
#include "settings/SettingsKeys.h"
#include "settings/screens/KPSettingsController.h"
#include "social/KPDownloadManager.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/peer/InProcessPeerNetwork.h"
#include "tests/support/AccessibilityWalk.h"
#include "tests/support/TemporaryFolder.h"
#include "transfer/TransferEngine.h"
#include "transfer/screens/LWLoadingView.h"
#include "uikit/AlertView.h"
#include "uikit/MBAlertView.h"

namespace orbisend {
namespace {

// Launches the application on a manual run loop over in-process peer sessions, in a fresh home.
class PlinkarAppTest : public testing::Test {
protected:
    // m_loop is declared before m_installed and m_network, so it is already built when both take
    // it.
    PlinkarAppTest()
        : m_installed(m_loop)
        , m_network(m_loop)
    {
        // Set before the defaults are reset, so the fresh store belongs to this test's temporary
        // home.
        Paths::setHome(m_home.path() / "home");
        UserDefaults::resetStandardUserDefaults();
        // Cleared so that per-process state left by an earlier test cannot change how this test's
        // first launch behaves.
        PlinkarViewController::resetProcessFlags();
    }

    // The delegate goes before the download manager is cleared. The loop is then moved on 10
    // seconds and drained, so timers left by the teardown fire while the loop, the network and the
    // home still exist; the members are destroyed only after this body.
    ~PlinkarAppTest() override
    {
        // The rating prompt counts the launch in the background, in this home's settings.
        Appirater::waitForBackgroundWork();
        m_delegate.reset();
        // As the window does when it closes: the settings screen may have made the shared download
        // manager, which observes this test's notification centre and run loop.
        KPDownloadManager::setDefaultManager(nullptr);
        m_loop.advance(10);
        m_loop.runUntilIdle();
    }

    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    // Replaces any earlier delegate. Tests that relaunch reset m_delegate first, so the old
    // delegate is gone before the new one is made. A null askAbout gives the app no connection
    // presenter.
    PlinkarAppDelegate& launch(ui::Idiom idiom = ui::Idiom::Phone, ConnectionAlertPresenter* askAbout = nullptr)
    {
        PlinkarAppDelegate::Options options;
        options.idiom = idiom;
        options.services.connectionPresenter = askAbout;
        options.services.sessionFactory = m_network.factory("Tester");
        // Both hooks only count their calls; the fresh-home test checks that each ran at least
        // once.
        options.services.startNotifications = [this] { ++m_notificationStarts; };
        options.services.controlSoundEnable = [this] { ++m_soundSwitchReads; };
        m_delegate = std::make_unique<PlinkarAppDelegate>(std::move(options));
        // A failed launch is recorded as a test failure, but the delegate is still returned so
        // that later checks run.
        EXPECT_TRUE(m_delegate->didFinishLaunchingWithOptions());
        return *m_delegate;
    }

    // Launches the app with a peer linked to it that has begun sending a contact, which the app
    // accepted: a transfer in flight. finishTheContact() sends the rest. peerFeatures is what the
    // peer says it speaks at link-up ("ftr/..."), nothing for an older peer.
    PlinkarAppDelegate& launchReceivingAContact(const std::string& peerFeatures = {})
    {
        // m_acceptor answers every connection question positively, so the peer's link-up below
        // needs no tap.
        PlinkarAppDelegate& app = launch(ui::Idiom::Phone, &m_acceptor);
        settle();
        // Turning this setting off stops the app asking before it receives, so it accepts the
        // contact at once and the peer hears "y".
        defaults().setBool(false, ReceiveMsgKey);
        m_peer = m_network.createSession(LWServerClientBluetooth::sessionIdentifier, "Kitchen tablet");
        // Only the three answers the peer cares about are kept, so m_answers can be compared
        // exactly, whatever else the app sends.
        m_peer->setDataReceiveHandler([this](Packet data, const std::string&) {
            const std::string text(data.begin(), data.end());
            if (text == "y" || text == "svd" || text == "cncl")
                m_answers.push_back(text);
        });
        m_peer->setAvailable(true);
        // The peer connects to the app's own session by its peer ID; settle() then lets the link
        // come up before connected() is checked.
        m_peer->connectToPeer(controller().SCBluetooth()->currentSession().peerID(), 10);
        settle();
        EXPECT_TRUE(controller().SCBluetooth()->connected());
        // Features go before the transfer starts, so the app knows them when it begins receiving.
        if (!peerFeatures.empty())
            peerSends(peerFeatures);
        sendTheContactsStart();
        EXPECT_EQ(m_answers, std::vector<std::string> {"y"});
        EXPECT_TRUE(controller().engine()->isReceiving());
        return app;
    }

    // The card is 92 bytes (13+13+15+13+27+11 for its six lines), so this sends "snd/c/92", then
    // an encoded empty image, then the first 46 bytes. The item is left unfinished.
    void sendTheContactsStart()
    {
        peerSends("snd/c/" + std::to_string(m_card.size()));
        settle();
        // The empty-image packet goes between the header and the data; the card's bytes follow it.
        EXPECT_TRUE(m_peer->sendDataToAllPeers(encodeFastPNG(Image {})));
        peerSends(m_card.substr(0, m_card.size() / 2));
        settle();
    }

    // Sends the other 46 bytes and then "fnsh". The tests then expect the peer to have heard
    // "svd".
    void finishTheContact()
    {
        peerSends(m_card.substr(m_card.size() / 2));
        peerSends("fnsh");
        settle();
    }

    // Each call is one packet holding the text's bytes. A refused send fails the test but does not
    // stop it.
    void peerSends(const std::string& text) { EXPECT_TRUE(m_peer->sendDataToAllPeers(Data(text.begin(), text.end()))); }

    // Lets the picker's presentation finish.
    void settle(double seconds = 1.0)
    {
        // Drains what is ready, moves the clock, then drains again, so work queued by timers that
        // came due also runs before the caller asserts.
        m_loop.runUntilIdle();
        m_loop.advance(seconds);
        m_loop.runUntilIdle();
    }

    // Valid only after launch(): it dereferences the delegate's controller without a check.
    PlinkarViewController& controller() { return *m_delegate->viewController(); }

    // Declared first and so destroyed last: the home folder outlives every object that may write
    // into it.
    TemporaryFolder m_home;
    ManualRunLoop m_loop;
    ScopedMainRunLoop m_installed;
    InProcessPeerNetwork m_network;
    // Presents no dialog; it answers each connection question with the positive button.
    AutoAnswerAlertPresenter m_acceptor {AlertButtonKind::Positive};
    std::unique_ptr<PlinkarAppDelegate> m_delegate;
    // The peer's replies in the order they arrived, filled by the handler set in
    // launchReceivingAContact().
    std::vector<std::string> m_answers;
    const std::string m_card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lind;Ada;;;\r\nFN:Ada Lind\r\n"
                               "TEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n";
    // Declared after m_network, so it is destroyed before the network that created it.
    std::unique_ptr<PeerSession> m_peer;
    int m_notificationStarts = 0;
    int m_soundSwitchReads = 0;
};

// On a fresh home, launching writes the three settings as true, turns both confirmation questions
// on in the controller and in the transfer engine, and disables the idle timer.
TEST_F(PlinkarAppTest, FreshHomeWritesTheDefaultsAndAsksBothQuestions)
{
    launch();
    EXPECT_TRUE(defaults().boolForKey(TovrinTheBest1Key));
    EXPECT_TRUE(defaults().boolForKey(SendMsgKey));
    EXPECT_TRUE(defaults().boolForKey(ReceiveMsgKey));
    EXPECT_TRUE(controller().showSendMsg());
    EXPECT_TRUE(controller().showReceiveMsg());
    EXPECT_TRUE(controller().engine()->showSendMsg);
    EXPECT_TRUE(controller().engine()->showReceiveMsg);
    // After the first run every settings change starts the notice poller.
    EXPECT_GT(m_notificationStarts, 0);
    EXPECT_GT(m_soundSwitchReads, 0);
    EXPECT_TRUE(m_delegate->isIdleTimerDisabled());
}

// Each row stores a value, calls the launch counter directly and reads it back: absent and 0 both
// become 1, 1 becomes 2, and -1 stays -1. The count that launch() itself made is overwritten by
// each row first.
TEST_F(PlinkarAppTest, LaunchCounterCountsUpExceptMinusOne)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;
        std::int64_t after;
    };
    const Case cases[] = {{"absent", std::nullopt, 1}, {"zero", 0, 1}, {"one", 1, 2}, {"minus one", -1, -1}};
    launch();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            defaults().setInteger(*row.stored, NrLaunchesKeys);
        else
            defaults().removeObjectForKey(NrLaunchesKeys);
        m_delegate->app_is_launched();
        EXPECT_EQ(defaults().integerForKey(NrLaunchesKeys), row.after);
    }
}

// The count lives in the home's settings, so it carries over from one delegate to the next. Once
// set to -1, it is no longer incremented.
TEST_F(PlinkarAppTest, LaunchesCountZeroOneTwoAndMinusOneStays)
{
    launch();
    EXPECT_EQ(defaults().integerForKey(NrLaunchesKeys), 1);
    m_delegate.reset();
    PlinkarViewController::resetProcessFlags();
    launch();
    EXPECT_EQ(defaults().integerForKey(NrLaunchesKeys), 2);
    defaults().setInteger(-1, NrLaunchesKeys);
    m_delegate.reset();
    launch();
    EXPECT_EQ(defaults().integerForKey(NrLaunchesKeys), -1);
}

// With the search setting off, no peer picker exists even two seconds after launch.
TEST_F(PlinkarAppTest, NoStartupSearchWhenTheSettingIsOff)
{
    defaults().setBool(true, TovrinTheBest1Key);
    defaults().setBool(false, StartupSearchKey);
    launch();
    settle(2);
    EXPECT_EQ(controller().SCBluetooth()->peerPicker(), nullptr);
}

// The search opens once, on a timer due between 0.29 and 0.31 seconds after the launch work is
// drained; the two advances bracket that moment.
TEST_F(PlinkarAppTest, StartupSearchOpensOnceAfterTheFirstAppearance)
{
    {
        // The setting of the previous run.
        UserDefaults& store = defaults();
        store.setBool(true, TovrinTheBest1Key);
        store.setBool(true, StartupSearchKey);
    }
    launch();
    m_loop.runUntilIdle();
    // Just short of the delay: the picker must not exist yet.
    m_loop.advance(0.29);
    EXPECT_EQ(controller().SCBluetooth()->peerPicker(), nullptr);
    m_loop.advance(0.02);
    ASSERT_NE(controller().SCBluetooth()->peerPicker(), nullptr);
    EXPECT_TRUE(controller().SCBluetooth()->peerPicker()->isVisible());

    // A later appearance does not search again.
    controller().SCBluetooth()->peerPicker()->dismiss();
    settle();
    controller().SCBluetooth()->peerPickerControllerDidCancel(*controller().SCBluetooth()->peerPicker());
    settle();
    // A second appearance of the screen must not start another search, even two seconds later.
    controller().viewDidAppear(false);
    settle(2);
    EXPECT_TRUE(
        controller().SCBluetooth()->peerPicker() == nullptr || !controller().SCBluetooth()->peerPicker()->isVisible());
}

// Before settle(), the overlay exists but hangs in no view and is transparent, and the launch
// picture is up. Once the picker is presented, the overlay sits in the picker's view, the engine
// is the picker's delegate and the launch picture is gone. The last state broadcast must carry the
// integer 3.
TEST_F(PlinkarAppTest, FirstAppearanceAttachesTheOverlayToThePickerOnce)
{
    int states = 0;
    Value lastState;
    ScopedObserver observer(NotificationCenter::defaultCenter(), std::string(StateNot), [&](const Notification& note) {
        ++states;
        lastState = note.object;
    });
    PlinkarAppDelegate& app = launch();
    LWLoadingView* overlay = app.loadingView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_EQ(overlay->alpha(), 0.0);
    EXPECT_NE(controller().background(), nullptr);

    settle();
    ASSERT_NE(controller().picker(), nullptr);
    EXPECT_EQ(overlay->superview(), controller().picker()->view());
    EXPECT_EQ(controller().picker()->loadingView(), overlay);
    EXPECT_EQ(controller().picker()->delegate(), controller().engine());
    EXPECT_EQ(controller().background(), nullptr);
    EXPECT_GE(states, 1);
    ASSERT_NE(lastState.asInteger(), nullptr);
    EXPECT_EQ(*lastState.asInteger(), 3);
    // The overlay was blanked half a second after it was hidden.
    EXPECT_EQ(overlay->label()->text(), "0.00% \n()");
    EXPECT_EQ(overlay->alpha(), 0.0);
}

// Each row relaunches from scratch and rotates the screen while the launch picture is still up.
// The picture's name and frame must follow the device idiom and the orientation, given here as the
// raw enum value.
TEST_F(PlinkarAppTest, LaunchPictureFollowsRotationUntilThePickerIsUp)
{
    struct Case {
        ui::Idiom idiom;
        int orientation;
        std::string picture;
        ui::Rect frame;
    };
    const Case cases[] = {
        {ui::Idiom::Phone, 1, "Default", {0, -20, 320, 480}},
        {ui::Idiom::Phone, 3, "Default-Landscape", {0, -20, 480, 320}},
        {ui::Idiom::PhoneTall, 2, "Default-568h", {0, -20, 320, 568}},
        {ui::Idiom::Tablet, 1, "Default-Portrait", {0, -20, 768, 1024}},
        {ui::Idiom::Tablet, 4, "Default-Landscape", {0, -20, 1024, 768}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.picture);
        m_delegate.reset();
        PlinkarViewController::resetProcessFlags();
        launch(row.idiom);
        ASSERT_NE(controller().background(), nullptr);
        controller().willAnimateRotationToInterfaceOrientation(
            static_cast<ui::InterfaceOrientation>(row.orientation), 0);
        EXPECT_EQ(controller().background()->image().name(), row.picture);
        EXPECT_EQ(controller().background()->frame(), row.frame);
    }
}

// Once a memory warning has released the launch picture, a rotation does not bring it back.
TEST_F(PlinkarAppTest, MemoryWarningDropsTheLaunchPictureForGood)
{
    launch();
    controller().didReceiveMemoryWarning();
    EXPECT_EQ(controller().background(), nullptr);
    controller().willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft, 0);
    EXPECT_EQ(controller().background(), nullptr);
}

// The checkbox sits 7 points from the alert's left edge and is 28 by 28, so its caption starts at
// 7 + 28 = 35. The caption is centred on the box within half a point, and both are below the
// message and above the Yes button.
TEST_F(PlinkarAppTest, CheckBoxSitsOnOneLineUnderTheMessage)
{
    launch();
    settle();
    controller().showMessageWithText("Send 3 photos?", ConfirmationTag::Sending);
    ui::AlertView* alert = controller().confirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), localized("Program"));
    EXPECT_EQ(alert->tag(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "No");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Yes");
    ui::Button* box = controller().confirmationCheckbox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->frame().x, 7);
    EXPECT_EQ(box->frame().size(), (ui::Size {28, 28}));
    EXPECT_FALSE(box->isSelected());
    const ui::Rect message = alert->messageLabel()->convertRectTo(alert->messageLabel()->bounds(), alert);
    EXPECT_GE(box->frame().y, message.maxY());
    ui::Label* caption = nullptr;
    for (ui::View* child : alert->subviews())
        if (auto* label = dynamic_cast<ui::Label*>(child); label != nullptr && label->text() == "Do not show again")
            caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->frame().x, 35);
    EXPECT_NEAR(caption->frame().midY(), box->frame().midY(), 0.5);
    // Both stay above the buttons.
    const ui::Button* yes = alert->buttonAtIndex(1);
    EXPECT_LE(box->frame().maxY(), yes->convertRectTo(yes->bounds(), alert).y);
    // Button 0 is "No"; dismissing without animation closes the dialog before the next test step.
    alert->dismissWithClickedButtonIndex(0, false);
    settle();
}

// For each question kind, the first tap on the box removes its setting, which turns that question
// off; the second tap writes true and turns it back on. Neither tap answers the dialog.
TEST_F(PlinkarAppTest, CheckBoxTogglesTheQuestionsSetting)
{
    launch();
    settle();
    struct Case {
        ConfirmationTag tag;
        std::string_view key;
    };
    for (const Case& row :
        {Case {ConfirmationTag::Sending, SendMsgKey}, Case {ConfirmationTag::Receiving, ReceiveMsgKey}}) {
        SCOPED_TRACE(static_cast<int>(row.tag));
        controller().showMessageWithText("Question?", row.tag);
        ui::Button* box = controller().confirmationCheckbox();
        ASSERT_NE(box, nullptr);
        ui::Window::tapView(*box);
        EXPECT_TRUE(defaults().objectForKey(row.key).isNull());
        EXPECT_TRUE(box->isSelected());
        EXPECT_FALSE(row.tag == ConfirmationTag::Sending ? controller().showSendMsg() : controller().showReceiveMsg());
        ui::Window::tapView(*box);
        EXPECT_TRUE(defaults().boolForKey(row.key));
        EXPECT_FALSE(box->isSelected());
        EXPECT_TRUE(row.tag == ConfirmationTag::Sending ? controller().showSendMsg() : controller().showReceiveMsg());
        // The dialog still waits for its answer.
        EXPECT_TRUE(controller().confirmation()->isVisible());
        controller().confirmation()->dismissWithClickedButtonIndex(0, false);
        settle();
    }
}

// Settings changes reach the overlay at once, with no settle() between the write and the check.
TEST_F(PlinkarAppTest, SettingsReachTheOverlay)
{
    PlinkarAppDelegate& app = launch();
    settle();
    defaults().setObject(Value(std::string("Kitchen tablet")), DeviceNameKey);
    EXPECT_EQ(app.loadingView()->name_device()->text(), "Kitchen tablet");
    defaults().setBool(true, EconomModeKey);
    EXPECT_TRUE(app.loadingView()->econom_mode());
    defaults().setBool(false, EconomModeKey);
    EXPECT_FALSE(app.loadingView()->econom_mode());
}

// Entering the background restores a saved brightness of 0.9 over the current 0.2. Coming back
// stores -1, and with -1 stored, the next background step leaves the brightness at 0.2.
TEST_F(PlinkarAppTest, BrightnessSavedByEconomModeIsRestoredInTheBackgroundOnly)
{
    PlinkarAppDelegate& app = launch();
    settle();
    app.window()->setBrightness(0.2);
    defaults().setFloat(0.9f, BrightnessKey);
    app.applicationDidEnterBackground();
    EXPECT_NEAR(app.window()->brightness(), 0.9, 1e-6);

    app.applicationWillEnterForeground();
    EXPECT_FLOAT_EQ(defaults().floatForKey(BrightnessKey), -1.0f);
    app.window()->setBrightness(0.2);
    app.applicationDidEnterBackground();
    EXPECT_NEAR(app.window()->brightness(), 0.2, 1e-6);
}

// A desktop window that is minimised still runs: the link and the transfer in flight go on, the
// item arrives whole, and nothing of the phone's background happens.
TEST_F(PlinkarAppTest, MinimisingKeepsTheLinkAndTheTransferGoing)
{
    // Background or foreground notifications heard during the test land here; the test requires
    // none.
    std::vector<std::string> heard;
    std::vector<ScopedObserver> observers;
    for (const std::string_view name :
        {UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification})
        observers.emplace_back(NotificationCenter::defaultCenter(), std::string(name),
            [&heard](const Notification& note) { heard.push_back(note.name); });
    PlinkarAppDelegate& app = launchReceivingAContact();
    LWServerClientBluetooth& link = *controller().SCBluetooth();
    const std::string appPeer = link.currentSession().peerID();

    app.window()->setMinimized(true);
    settle();
    EXPECT_TRUE(app.window()->isMinimized());
    EXPECT_TRUE(link.connected());
    // An unchanged peer ID shows that the same session survived minimising.
    EXPECT_EQ(link.currentSession().peerID(), appPeer) << "the link was torn down";
    EXPECT_TRUE(controller().engine()->isReceiving());

    finishTheContact();
    // The transfer finished while the window was minimised, and the peer heard "svd" after the
    // first "y".
    EXPECT_EQ(m_answers, (std::vector<std::string> {"y", "svd"}));
    EXPECT_TRUE(controller().engine()->isIdle());

    app.window()->setMinimized(false);
    settle();
    EXPECT_FALSE(app.window()->isMinimized());
    EXPECT_TRUE(link.connected());
    EXPECT_EQ(link.currentSession().peerID(), appPeer);
    EXPECT_TRUE(heard.empty());
}

// Closing the window or Ctrl+Q ends the link: during a transfer the user is asked first; "No"
// keeps both, "Quit" cancels the transfer and leaves no temporary file.
TEST_F(PlinkarAppTest, ClosingDuringATransferAsksFirst)
{
    int quits = 0;
    PlinkarAppDelegate& app = launchReceivingAContact();
    app.setQuitHandler([&quits] { ++quits; });
    // The window's top-level Qt widget; close() on it raises the same close request a user's click
    // would.
    QWidget* desktopWindow = app.window()->widget()->window();

    desktopWindow->close();
    settle();
    EXPECT_EQ(quits, 0);
    ui::MBAlertView* question = ui::MBAlertView::currentAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->body(), "A transfer is running. Quit anyway?");
    ui::Window::tapView(*question->buttonWithText("No"));
    settle();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(controller().SCBluetooth()->connected());

    // Taken while the transfer is in flight, so the test can check that quitting removed the file.
    const std::filesystem::path temporary = controller().engine()->temporaryFile();
    EXPECT_TRUE(std::filesystem::exists(temporary));
    app.window()->pressKey(Qt::Key_Q, Qt::ControlModifier);
    settle();
    question = ui::MBAlertView::currentAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->body(), "A transfer is running. Quit anyway?");
    ui::Window::tapView(*question->buttonWithText("Quit"));
    settle();
    // The quit handler ran exactly once, and only after "Quit" was tapped.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(controller().engine()->isIdle());
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // With nothing running, closing quits at once.
    desktopWindow->close();
    settle();
    EXPECT_EQ(quits, 2);
}

// The overlay's Cancel, tapped as a user would, with a peer that speaks "cancel": asked first,
// then the peer hears it, the link stays, the half-received item leaves no file, and the next
// transfer goes through.
TEST_F(PlinkarAppTest, CancellingFromTheOverlayKeepsTheLinkForTheNextTransfer)
{
    // "ftr/cancel" tells the app that this peer understands a cancel message. An alpha of 1 shows
    // that the overlay is visible for the running transfer.
    PlinkarAppDelegate& app = launchReceivingAContact("ftr/cancel");
    const std::filesystem::path temporary = controller().engine()->temporaryFile();
    EXPECT_TRUE(std::filesystem::exists(temporary));
    ASSERT_NEAR(app.loadingView()->alpha(), 1.0, 1e-9);

    ui::Window::tapView(*app.loadingView()->cancelButton());
    settle();
    ui::MBAlertView* question = ui::MBAlertView::currentAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->body(), "Are you sure you want to cancel the action ?");
    ui::Window::tapView(*question->buttonWithText("Yes"));
    settle();

    // The peer hears "cncl" after its "y", while the link stays up for the next transfer.
    EXPECT_EQ(m_answers, (std::vector<std::string> {"y", "cncl"}));
    EXPECT_TRUE(controller().SCBluetooth()->connected());
    EXPECT_TRUE(controller().engine()->isIdle());
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // A second, complete transfer over the same link adds "y" and then "svd".
    sendTheContactsStart();
    finishTheContact();
    EXPECT_EQ(m_answers, (std::vector<std::string> {"y", "cncl", "y", "svd"}));
    EXPECT_TRUE(controller().engine()->isIdle());
}

// A fraction above 1 shows the waiting text instead of a percentage; 0.5 with "a.jpg" reads
// "50.00% \n(a.jpg)".
TEST_F(PlinkarAppTest, ProgressReportsReachTheOverlay)
{
    PlinkarAppDelegate& app = launch();
    settle();
    app.changeProgressBar(2.0f, "");
    EXPECT_EQ(app.loadingView()->label()->text(), "Please wait...");
    app.changeProgressBar(0.5f, "a.jpg");
    EXPECT_EQ(app.loadingView()->label()->text(), "50.00% \n(a.jpg)");
}

// A notice goes out as a two-element array: the text first, then the kind as an integer, which is
// 1 for Success.
TEST_F(PlinkarAppTest, NoticesGoOutAsTextAndKind)
{
    launch();
    Value received;
    ScopedObserver observer(NotificationCenter::defaultCenter(), std::string(ShowMessageNot),
        [&](const Notification& note) { received = note.object; });
    controller().showMessageWithText("Transfer finished successful", NoticeKind::Success);
    ASSERT_TRUE(received.asArray());
    ASSERT_EQ(received.asArray()->size(), 2u);
    const Value::Array& notice = *received.asArray();
    ASSERT_NE(notice[0].asString(), nullptr);
    EXPECT_EQ(*notice[0].asString(), "Transfer finished successful");
    ASSERT_NE(notice[1].asInteger(), nullptr);
    EXPECT_EQ(*notice[1].asInteger(), 1);
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

// The startup search is off, so nothing covers the picker. Pressing Ctrl+comma twice pushes the
// settings screen once: the stack grows by exactly one, with settings on top.
TEST_F(PlinkarAppTest, ControlCommaOpensTheSettingsOverThePickerOnce)
{
    defaults().setBool(true, TovrinTheBest1Key);
    defaults().setBool(false, StartupSearchKey);
    PlinkarAppDelegate& app = launch();
    settle();
    ELCImagePickerController& picker = *controller().picker();
    const std::size_t depth = picker.viewControllers().size();
    // Each press must be handled, and settle() lets the push finish before the next press.
    for (int press = 0; press < 2; ++press) {
        EXPECT_TRUE(app.window()->performControlKey(','));
        settle();
    }
    EXPECT_NE(dynamic_cast<KPSettingsController*>(picker.topViewController()), nullptr);
    EXPECT_EQ(picker.viewControllers().size(), depth + 1);
}

} // namespace
} // namespace orbisend

namespace orbisend {
namespace {

// The peer search that opens at the start, the overlay and the settings: nothing a person can
// act on is hidden from a screen reader, and the overlay's progress reads as a progress bar.
TEST_F(PlinkarAppTest, ScreenReaderFindsEveryControlOfTheFirstScreensNamed)
{
    defaults().setBool(true, TovrinTheBest1Key);
    PlinkarAppDelegate& app = launch();
    settle();
    ui::Window& window = *app.window();
    EXPECT_EQ(unnamedControls(window), std::vector<std::string> {}) << "the source list under the peer search";

    // The overlay comes up as a transfer starts.
    app.loadingView()->startAnimation();
    app.changeProgressBar(0.5f, "a.jpg");
    settle();
    bool progressShown = false;
    // The progress bar's accessible value is expected to read as the same 0.5 fraction that was
    // reported.
    for (const AccessibleNode& node : accessibleNodes(window))
        if (node.role == QAccessible::ProgressBar && node.value == "0.5")
            progressShown = true;
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(unnamedControls(window), std::vector<std::string> {}) << "the overlay";
    app.loadingView()->stopAnimation();
    settle();

    // The text argument gives the key event its comma character as well as the key code.
    window.pressKey(Qt::Key_Comma, Qt::ControlModifier, ",");
    settle();
    ASSERT_NE(dynamic_cast<KPSettingsController*>(controller().picker()->topViewController()), nullptr);
    EXPECT_EQ(unnamedControls(window), std::vector<std::string> {}) << "the settings";
    bool soundSwitch = false;
    // The sound switch must be exposed as a checkable checkbox named "Sound Enable", not only as a
    // control with a name.
    for (const AccessibleNode& node : accessibleNodes(window))
        if (node.role == QAccessible::CheckBox && node.name == "Sound Enable" && node.state.checkable)
            soundSwitch = true;
    EXPECT_TRUE(soundSwitch);
}

} // namespace
} // namespace orbisend
