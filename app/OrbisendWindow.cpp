/*
 * Starts the window front end. start() takes its own options out of the arguments, passes the
 * remainder to the LAN transport parser, and rejects anything still left. It then fills
 * PlinkarAppDelegate's options (idiom, orientation, a session factory, an optional auto-accepting
 * presenter, a peer printout) and launches the delegate. After that it schedules main run loop
 * timers for --connect, --overlay and --screenshot. Those timers capture Private by reference, so
 * it must outlive them; the destructor tells the delegate the app terminates.
 */
#include "app/OrbisendWindow.h"

#include <algorithm>
#include <cstdio>

#include "app/CommandLineArguments.h"
#include "app/PlinkarAppDelegate.h"
#include "bluetooth/AutoAnswerAlertPresenter.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/PeerPickerScreen.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/device/DeviceName.h"
#include "platform/peer/LanPeerOptions.h"
#include "platform/peer/LanPeerSession.h"
#include "settings/SettingsKeys.h"
#include "transfer/LWLoadingView.h"

namespace orbisend {

namespace {

std::string configuredName()
{
    const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(DeviceNameKey);
    // A stored, non-empty name wins; an empty or missing one falls back to the system's device
    // name.
    return stored && !stored->empty() ? *stored : deviceName();
}

} // namespace

struct OrbisendWindow::Private {
    Quit quit;
    // Owned here because the delegate's options only get a raw pointer to it.
    std::unique_ptr<AutoAnswerAlertPresenter> acceptor;
    std::unique_ptr<PlinkarAppDelegate> delegate;
    std::string connectTo;
    std::optional<float> overlayProgress;
    std::string screenshot;
    double screenshotAfter = 2.0;
    Timer connectTimer;
    // Starts far in the past so the first check already counts as more than 5 seconds since a
    // search.
    double lastSearch = -1e9;
    // The picker screen already pressed, so that one screen gets one press.
    const PeerPicker* pressedIn = nullptr;
    Timer overlayTimer;
    Timer screenshotTimer;

    int usageError(const std::string& message)
    {
        std::fprintf(stderr, "orbisend: %s\n%s", message.c_str(), usage().c_str());
        // Usage errors exit with 2, apart from the 0 and 1 the screenshot uses.
        return 2;
    }

    // Presses the named peer in the peer search once it is listed, opening the search when none
    // shows. A search that went away without a link is opened again after a pause.
    void connectWhenSeen()
    {
        PlinkarViewController* controller = delegate->viewController();
        LWServerClientBluetooth* link = controller != nullptr ? controller->SCBluetooth() : nullptr;
        // With no link, or once linked, the repeating timer stops itself.
        if (link == nullptr || link->connected()) {
            connectTimer.invalidate();
            return;
        }
        auto* screen = dynamic_cast<PeerPickerScreen*>(link->peerPicker());
        const double now = RunLoop::main().now();
        if (screen == nullptr || !screen->isVisible()) {
            // The search is reopened at most every 5 seconds, which is every 20th tick at 0.25 s.
            if (now - lastSearch > 5.0) {
                lastSearch = now;
                link->connectToPeer();
            }
            return;
        }
        // That screen was pressed already; nothing more happens until another screen replaces it.
        if (pressedIn == screen)
            return;
        // A missing or disabled button means the peer is not pickable yet, so the next tick tries
        // again.
        if (ui::Button* button = screen->buttonForPeer(connectTo); button != nullptr && button->isEnabled()) {
            pressedIn = screen;
            // If this screen closes without a link, the reopen waits 5 seconds from the press.
            lastSearch = now;
            button->sendActionsForControlEvents(ui::TouchUpInside);
        }
    }

    void showOverlay()
    {
        LWLoadingView* overlay = delegate->loadingView();
        // Nothing is shown unless the overlay exists and sits in a view.
        if (overlay == nullptr || overlay->superview() == nullptr)
            return;
        delegate->changeProgressBar(*overlayProgress, "photo.jpg");
        overlay->startAnimation();
    }
};

OrbisendWindow::OrbisendWindow(Quit quit)
    : m_private(std::make_unique<Private>())
{
    m_private->quit = std::move(quit);
}

OrbisendWindow::~OrbisendWindow()
{
    if (m_private->delegate)
        m_private->delegate->applicationWillTerminate();
}

bool OrbisendWindow::wantsOffscreen(const std::vector<std::string>& arguments)
{
    // Only looks and removes nothing, so it can be asked before start(), which later drops the
    // flag.
    return std::find(arguments.begin(), arguments.end(), "--offscreen") != arguments.end();
}

std::string OrbisendWindow::usage()
{
    // Lists the options start() reads, followed by the transport's help.
    return "usage: orbisend [options]\n"
           "  --home DIR            settings, library, photos and contacts under DIR\n"
           "  --name NAME           this device's name (when the settings name none)\n"
           "  --idiom KIND          phone, phone-tall or tablet\n"
           "  --landscape           start turned to landscape\n"
           "  --offscreen           draw without a display\n"
           "  --screenshot FILE     save the window as PNG and quit\n"
           "  --after SECONDS       when to take the screenshot (default 2)\n"
           "  --connect NAME        pick NAME in the peer search as soon as it is seen\n"
           "  --accept-peers        accept every connection request\n"
           "  --overlay PROGRESS    show the transfer overlay at PROGRESS (2 waits, 0.5 is 50 %),\n"
           "                        a second before the screenshot (or after a second)\n"
           "  --version\n"
        + lanPeerOptionsHelp();
}

std::optional<int> OrbisendWindow::start(std::vector<std::string> arguments)
{
    Private& self = *m_private;
    // Help is answered first, before any option can fail.
    if (takeFlag(arguments, "--help") || takeFlag(arguments, "-h")) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    // One error string is shared, and each takeValue that misses a value overwrites it. The last
    // failing option in this order is reported.
    std::string error;
    const std::optional<std::string> home = takeValue(arguments, "--home", error);
    const std::optional<std::string> name = takeValue(arguments, "--name", error);
    const std::optional<std::string> idiomText = takeValue(arguments, "--idiom", error);
    const std::optional<std::string> screenshot = takeValue(arguments, "--screenshot", error);
    const std::optional<std::string> after = takeValue(arguments, "--after", error);
    const std::optional<std::string> connect = takeValue(arguments, "--connect", error);
    const std::optional<std::string> overlay = takeValue(arguments, "--overlay", error);
    const bool landscape = takeFlag(arguments, "--landscape");
    const bool acceptPeers = takeFlag(arguments, "--accept-peers");
    // Removed only so that it is not reported as unknown.
    takeFlag(arguments, "--offscreen");
    if (!error.empty())
        return self.usageError(error);
    Result<LanPeerOptions> lan = parseLanPeerOptions(arguments);
    if (!lan)
        return self.usageError(lan.error());
    // Whatever is left, a repeated option included, fails; only the first leftover is named.
    if (!arguments.empty())
        return self.usageError("unknown argument " + arguments.front());

    PlinkarAppDelegate::Options options;
    if (idiomText && !ui::parseIdiom(*idiomText, options.idiom))
        return self.usageError("--idiom is phone, phone-tall or tablet");
    if (landscape)
        options.orientation = ui::InterfaceOrientation::LandscapeRight;
    if (after) {
        const std::optional<double> seconds = parseNumber(*after);
        if (!seconds)
            return self.usageError("--after needs a number of seconds");
        // 0 is accepted, and so are fractions such as 0.5.
        self.screenshotAfter = *seconds;
    }
    if (overlay) {
        const std::optional<double> progress = parseNumber(*overlay);
        if (!progress)
            return self.usageError("--overlay needs a number");
        self.overlayProgress = static_cast<float>(*progress);
    }
    // Set before the peer setting is read and the delegate launches.
    if (home)
        Paths::setHome(*home);
    if (name)
        setDeviceName(*name);

    LanPeerOptions transport = *lan;
    addPeerAddressesFromSetting(transport, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
    // The session is made again after a return from the background; it takes the name of then.
    options.services.sessionFactory
        = [transport](const std::string& sessionID, const std::string&) -> std::unique_ptr<PeerSession> {
        // A fresh copy per call, so each new session gets the name configured at that moment.
        LanPeerOptions current = transport;
        current.displayName = configuredName();
        return LanPeerSession::factory(current)(sessionID, current.displayName);
    };
    if (acceptPeers) {
        self.acceptor = std::make_unique<AutoAnswerAlertPresenter>(AlertButtonKind::Positive);
        options.services.connectionPresenter = self.acceptor.get();
    }
    options.services.peerShown = [](const std::string& peer, bool isPad) {
        std::printf("peer %s (%s)\n", peer.c_str(), isPad ? "tablet" : "phone");
        std::fflush(stdout);
    };

    self.delegate = std::make_unique<PlinkarAppDelegate>(std::move(options));
    self.delegate->didFinishLaunchingWithOptions();

    if (connect) {
        self.connectTo = *connect;
        // The lambda holds a reference to Private inside m_private, so the timer must not outlive
        // this window.
        self.connectTimer = Timer::repeating(RunLoop::main(), 0.25, [&self] { self.connectWhenSeen(); });
    }
    // Late, so that a connection made meanwhile (which hides the overlay) is already in place.
    if (self.overlayProgress)
        self.overlayTimer
            = Timer::once(RunLoop::main(), std::max(0.5, self.screenshotAfter - 1.0), [&self] { self.showOverlay(); });
    if (screenshot) {
        self.screenshot = *screenshot;
        self.screenshotTimer = Timer::once(RunLoop::main(), self.screenshotAfter, [&self] {
            const bool saved = self.delegate->window()->saveScreenshot(self.screenshot);
            if (!saved)
                std::fprintf(stderr, "orbisend: could not write %s\n", self.screenshot.c_str());
            // The exit status is 0 when the PNG was written, otherwise 1.
            self.quit(saved ? 0 : 1);
        });
    }
    // Nothing means keep running; a value is the exit status.
    return std::nullopt;
}

} // namespace orbisend
