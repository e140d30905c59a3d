/*
 * Sets up and tears down the desktop window front end. start() reads and checks the command line
 * and returns an exit code at the first bad option. It then claims the home, so a later start on
 * the same home hands its files to the running window and stops. Otherwise it gives the delegate's
 * options the address book, presenters, sleep inhibitor, notifier, social login and LAN session
 * factory, builds the delegate, places the window and hands unattended work to an UnattendedRun.
 * Files dropped on the window are imported and then sent by a 0.1 s polling timer. The destructor
 * gives up the home claim first and resets the delegate before it clears the social defaults.
 */
#include "app/screens/OrbisendWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/CommandLineArguments.h"
#include "app/CommandLineOptions.h"
#include "app/SendPlan.h"
#include "app/screens/PlinkarAppDelegate.h"
#include "app/screens/UnattendedRun.h"
#include "app/screens/WindowPlacement.h"
#include "bluetooth/AutoAnswerAlertPresenter.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/screens/PeerPickerScreen.h"
#include "common/ApplicationNotifications.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "import/KPAssetsManager.h"
#include "import/KPImagesWatcher.h"
#include "import/screens/KPImportAlertPresenter.h"
#include "info/Appirater.h"
#include "info/ContentServer.h"
#include "info/Harpy.h"
#include "info/KPNotifications.h"
#include "info/screens/AppiraterAlertPresenter.h"
#include "info/screens/HarpyAlertPresenter.h"
#include "info/screens/KPNoticeAlertPresenter.h"
#include "platform/contacts/FolderAddressBook.h"
#include "platform/contacts/VCardFileImport.h"
#include "platform/device/DesktopNotifier.h"
#include "platform/device/DeviceName.h"
#include "platform/device/HomeInstance.h"
#include "platform/device/SleepInhibitor.h"
#include "platform/device/URLOpener.h"
#include "platform/peer/LanPeerOptions.h"
#include "platform/peer/LanPeerSession.h"
#include "settings/PicturesFolder.h"
#include "settings/SettingsKeys.h"
#include "social/FBConfiguration.h"
#include "social/FBSession.h"
#include "social/KPDownloadManager.h"
#include "transfer/TransferEngine.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

// Uses the name stored under DeviceNameKey unless it is missing or empty, so a stored "" falls
// back to the system's device name.
std::string configuredName()
{
    const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(DeviceNameKey);
    return stored && !stored->empty() ? *stored : deviceName();
}

} // namespace

struct OrbisendWindow::Private {
    Quit quit;
    // Made only with --accept-peers; the delegate's services keep a raw pointer to it, so it must
    // live as long as the delegate.
    std::unique_ptr<AutoAnswerAlertPresenter> acceptor;
    // The delegate's services get raw pointers to the inhibitor and the notifier; these members
    // own them.
    std::unique_ptr<SleepInhibitor> inhibitor;
    std::unique_ptr<DesktopNotifier> notifier;
    // The claim on this home; reset first in the destructor.
    std::unique_ptr<HomeInstance> instance;
    std::unique_ptr<PlinkarAppDelegate> delegate;
    // Outlives the delegate (reset first in the destructor), whose engine calls it until then.
    std::unique_ptr<UnattendedRun> run;
    // Emplaced by placeWindow; the destructor saves the window only when it is set.
    std::optional<WindowPlacement> placement;
    // Files dropped on the window, waiting for their imports and the link.
    std::optional<SendPlan> dropped;
    // Imports started for the current drop whose callback has not come yet; sendDropped sends
    // nothing while it is above zero.
    int pendingDropImports = 0;
    // True only when this drop opened the device search itself; only then can a closed search give
    // the files up.
    bool dropSearchOpened = false;
    // Repeats every 0.1 s while a drop is pending and is invalidated when the drop ends.
    Timer dropTimer;
    // Last, so they go before what their handlers use.
    ScopedObserver titleObserver;

    // Prints the message and the full usage to stderr; start returns the 2 as the process exit
    // code.
    int usageError(const std::string& message)
    {
        std::fprintf(stderr, "orbisend: %s\n%s", message.c_str(), usage().c_str());
        return 2;
    }

    // The social client's login shows its page in the browser; its address is printed too, so
    // that whoever drives the window (a test, the demo) can play the browser.
    static void installSocialServices(bool openBrowser)
    {
        // Copies the default services so that only presentLogin differs from them.
        auto services = std::make_shared<FBSessionServices>(*FBSessionServices::makeDefault());
        // The address is always printed; the browser is opened only when --no-browser was not
        // given.
        services->presentLogin = [openBrowser](const std::string& url) {
            UnattendedRun::say("open this address in a browser to log in: " + url);
            if (openBrowser)
                URLOpener::sharedOpener().openURL(url);
        };
        FBSession::setDefaultServices(std::move(services));
    }

    // sendDropped calls this only after it has found a connected link through the same view
    // controller.
    TransferEngine& engine() const { return *delegate->viewController()->engine(); }

    // Files dragged in from a file manager go to the linked device as the grid's "Send" sends
    // them (photos and videos through this home's library, .vcf files as contacts); with no device
    // the device search opens and they go once a link is up. Anything else is refused by name.
    bool filesDropped(const std::vector<std::string>& paths, bool drop)
    {
        // A drop is refused when there is no link object, or when an earlier drop is still
        // pending: only one plan is kept at a time.
        PlinkarViewController* controller = delegate->viewController();
        LWServerClientBluetooth* link = controller != nullptr ? controller->SCBluetooth() : nullptr;
        if (link == nullptr || dropped)
            return false;
        // Reading what the files are waits for the drop itself: a drag moves many times.
        if (!drop)
            return true;
        // The plan is read only on the real drop; an unsendable file fails the whole drop with one
        // error notice.
        Result<SendPlan> read = SendPlan::fromPaths(paths);
        if (!read) {
            controller->showMessageWithText(
                localizedFormat("Cannot send %@", {read.error()}), Value(static_cast<int>(NoticeKind::Error)));
            return false;
        }
        // Stored before any import starts so that the callbacks can write their URLs into it.
        dropped = std::move(*read);
        dropSearchOpened = false;
        // Uses the library given in the view controller's services, or the default assets library.
        PhotoLibrary& library = controller->services().library != nullptr ? *controller->services().library
                                                                          : KPAssetsManager::defaultAssetsLibrary();
        for (std::size_t index = 0; index < dropped->media().size(); ++index) {
            const std::filesystem::path file = dropped->media()[index].file;
            // Counted before the call, so a callback that runs during the call still brings the
            // count back to zero.
            ++pendingDropImports;
            const Status started = importIntoPhotoLibrary(
                library, file, Paths::library(), [this, index, file](Result<std::string> url) {
                    --pendingDropImports;
                    // A failed import is only logged; the item gets no URL, but the counter has
                    // already gone down.
                    if (!url) {
                        Log::write("import: cannot add %s to the photo library: %s", file.c_str(), url.error().c_str());
                        return;
                    }
                    // The captured index fills in its own item; a callback that arrives after the
                    // drop was given up changes nothing.
                    if (dropped)
                        dropped->setMediaURL(index, *url);
                });
            // If an import cannot start, the whole drop is discarded; imports already started
            // still call back and find nothing.
            if (!started) {
                --pendingDropImports;
                controller->showMessageWithText(
                    localizedFormat("Cannot send %@", {started.error()}), Value(static_cast<int>(NoticeKind::Error)));
                dropped.reset();
                return false;
            }
        }
        // The device search is opened only when no link is up. The flag records that this drop
        // opened it.
        if (!link->connected()) {
            dropSearchOpened = true;
            link->connectToPeer();
        }
        // Assigning the timer replaces any earlier one; from here on sendDropped does the sending.
        dropTimer = Timer::repeating(RunLoop::main(), 0.1, [this] { sendDropped(); });
        return true;
    }

    // Media first, then contacts, each once the engine is free; a search closed without a link
    // gives the files up.
    void sendDropped()
    {
        LWServerClientBluetooth* link = delegate->viewController()->SCBluetooth();
        // With no link object or no pending drop there is nothing left to send, so polling stops.
        if (link == nullptr || !dropped) {
            dropTimer.invalidate();
            return;
        }
        if (!link->connected()) {
            // A picker that is not a PeerPickerScreen gives null and counts as closed.
            auto* search = dynamic_cast<PeerPickerScreen*>(link->peerPicker());
            // Gives up only if this drop opened the search, the search is gone and no import is
            // outstanding. A link that was up at drop time and later went down just keeps the drop
            // waiting.
            if (dropSearchOpened && (search == nullptr || !search->isVisible()) && pendingDropImports == 0) {
                dropped.reset();
                dropTimer.invalidate();
            }
            return;
        }
        // Waits for every import URL and for an idle engine, so each item starts on its own.
        if (pendingDropImports > 0 || !engine().isIdle())
            return;
        // A false from startNext ends the drop and stops the polling.
        if (!dropped->startNext(engine())) {
            dropped.reset();
            dropTimer.invalidate();
        }
    }

    // The window at its scale, where this home's window last was (or centred), titled after
    // the device; closing it ends the run.
    void placeWindow(double scale, bool scaleGiven)
    {
        ui::Window& window = *delegate->window();
        window.setContentScale(scale);
        // Places and restores the window, using window.plist in the library folder and the folder
        // shared by running windows.
        placement.emplace(Paths::library() / "window.plist", openWindowsFolder());
        placement->restore(window, scaleGiven);
        showTitle();
        // Shows the title again on any change to user defaults, so a new device name appears at
        // once.
        titleObserver = ScopedObserver(NotificationCenter::defaultCenter(),
            std::string(NSUserDefaultsDidChangeNotification), [this](const Notification&) { showTitle(); });
        // Closing the window, once the delegate allows it, ends the run with exit code 0.
        delegate->setQuitHandler([this] { quit(0); });
    }

    // The running windows of this user, whatever their home: the session's runtime folder, or
    // one of the user's own in the temporary folder.
    static std::filesystem::path openWindowsFolder()
    {
        // Prefers the session's runtime folder when XDG_RUNTIME_DIR is set and not empty.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
            return std::filesystem::path(runtime) / "orbisend-windows";
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        // Falls back to /tmp if the temporary folder cannot be found; the user id keeps users
        // apart, e.g. uid 1000 gives orbisend-windows-1000.
        return (error ? std::filesystem::path("/tmp") : temporary) / ("orbisend-windows-" + std::to_string(::getuid()));
    }

    void showTitle()
    {
        // The defaults observer can fire while there is no delegate or window; then nothing is
        // shown.
        if (delegate && delegate->window() != nullptr)
            delegate->window()->setTitle(localized("Program") + " \u2014 " + configuredName());
    }
};

OrbisendWindow::OrbisendWindow(Quit quit)
    : m_private(std::make_unique<Private>())
{
    // Only stores quit; nothing else is built until start.
    m_private->quit = std::move(quit);
}

OrbisendWindow::~OrbisendWindow()
{
    // Later starts find no window from here on.
    m_private->instance.reset();
    // Saves the window's place only if placeWindow ran and the window still exists.
    if (m_private->placement && m_private->delegate && m_private->delegate->window() != nullptr)
        m_private->placement->save(*m_private->delegate->window());
    // Lets the delegate unload its view controller and close the social session before it is
    // reset.
    if (m_private->delegate)
        m_private->delegate->applicationWillTerminate();
    // Before Qt goes: the downloads' connections and a login's listener are Qt objects.
    m_private->delegate.reset();
    // The process-wide social defaults are cleared only after the delegate that used them is gone.
    KPDownloadManager::setDefaultManager(nullptr);
    FBSession::setActiveSession(nullptr);
    FBSession::setDefaultServices(nullptr);
}

bool OrbisendWindow::wantsOffscreen(const std::vector<std::string>& arguments)
{
    // Only looks for the flag and leaves the arguments as they are; start reads --offscreen again.
    return std::find(arguments.begin(), arguments.end(), "--offscreen") != arguments.end();
}

std::string OrbisendWindow::usage()
{
    return "usage: orbisend [options] [FILE...]\n"
           "  FILE                  a photo or video to open in the app: it goes into the inbox of\n"
           "                        the documents folder, for the import. With a window already open\n"
           "                        on the same home, that window comes to the front and offers the\n"
           "                        files to the connected device, and this start ends\n"
        + commandLineHelp(FrontEnd::Window, OptionGroup::Front)
        + commandLineHelp(FrontEnd::Window, OptionGroup::Transport)
        + commandLineHelp(FrontEnd::Window, OptionGroup::SocialServer);
}

std::optional<int> OrbisendWindow::start(std::vector<std::string> arguments)
{
    Private& self = *m_private;
    // Help is handled before parsing, so "--help" with otherwise bad options still prints usage
    // and returns 0.
    if (takeFlag(arguments, "--help") || takeFlag(arguments, "-h")) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    const CommandLine given = readCommandLine(std::move(arguments), FrontEnd::Window);
    if (!given.error.empty())
        return self.usageError(given.error);
    const std::optional<std::string> home = given.value("--home");
    const std::optional<std::string> contacts = given.value("--contacts");
    const std::optional<std::string> pictures = given.value("--pictures");
    const std::optional<std::string> name = given.value("--name");
    const std::optional<std::string> idiomText = given.value("--idiom");
    const std::optional<std::string> screenshot = given.value("--screenshot");
    const std::optional<std::string> after = given.value("--after");
    const std::optional<std::string> scaleText = given.value("--scale");
    const std::optional<std::string> scriptFile = given.value("--script");
    const std::optional<std::string> connect = given.value("--connect");
    const std::optional<std::string> overlay = given.value("--overlay");
    const std::vector<std::string> sendPaths = given.values("--send");
    const std::optional<std::string> midScreenshot = given.value("--screenshot-mid");
    const std::optional<std::string> endScreenshot = given.value("--screenshot-end");
    const std::optional<std::string> quitAfter = given.value("--quit-after-transfers");
    const bool landscape = given.flag("--landscape");
    const bool acceptPeers = given.flag("--accept-peers");
    const bool offscreen = given.flag("--offscreen");
    const bool noBrowser = given.flag("--no-browser");
    // Social server options that do not parse end the start with exit code 2.
    if (const Status social = FBConfiguration::setCommandLineOptions(given.socialServer()); !social)
        return self.usageError(social.error());
    UnattendedRun::Options unattended;
    // A watched run (not offscreen) gets the longer settle time.
    if (!offscreen)
        unattended.settleSeconds = UnattendedRun::watchedSettleSeconds;
    // A language that cannot be chosen is only reported; the start goes on.
    if (const Result<std::string> shown = chooseLanguage(given.value("--language")); !shown)
        UnattendedRun::say(shown.error());
    else if (languageIsRightToLeft(*shown))
        ui::Window::setRightToLeft(true);
    if (const std::string empty
        = emptyFolderError({{"--home", home}, {"--contacts", contacts}, {"--pictures", pictures}});
        !empty.empty())
        return self.usageError(empty);
    if (const std::optional<std::string> server = given.value("--content-server"))
        ContentServer::setCommandLineAddress(*server);
    Result<LanPeerOptions> lan = makeLanPeerOptions(given.transport());
    if (!lan)
        return self.usageError(lan.error());
    std::vector<std::filesystem::path> openedFiles;
    // Anything left that starts with "-" is an unknown option; everything else is a file to open.
    for (const std::string& argument : given.rest) {
        if (argument.starts_with("-"))
            return self.usageError("unknown argument " + argument);
        openedFiles.emplace_back(argument);
    }

    PlinkarAppDelegate::Options options;
    if (idiomText && !ui::parseIdiom(*idiomText, options.idiom))
        return self.usageError("--idiom is phone, phone-tall or tablet");
    if (landscape)
        options.orientation = ui::InterfaceOrientation::LandscapeRight;
    std::optional<double> scale;
    if (scaleText) {
        // Accepts 0.5 to 4 inclusive: 0.25 is refused, 4 is taken.
        scale = parseNumber(*scaleText);
        if (!scale || *scale < 0.5 || *scale > 4)
            return self.usageError("--scale goes from 0.5 to 4");
    }
    if (after) {
        const std::optional<double> seconds = parseNumber(*after);
        if (!seconds)
            return self.usageError("--after needs a number of seconds");
        unattended.screenshotAfter = *seconds;
    }
    if (overlay) {
        const std::optional<double> progress = parseNumber(*overlay);
        if (!progress)
            return self.usageError("--overlay needs a number");
        // Narrowed to float for the unattended run.
        unattended.overlayProgress = static_cast<float>(*progress);
    }
    if (!sendPaths.empty()) {
        Result<SendPlan> read = SendPlan::fromPaths(sendPaths);
        if (!read)
            return self.usageError(read.error());
        unattended.plan = std::move(*read);
        // With --send, the run quits after as many transfers as the plan holds, unless
        // --quit-after-transfers gives its own count.
        unattended.quitAfterTransfers = unattended.plan->transferCount();
    }
    if (quitAfter) {
        const std::optional<double> count = parseNumber(*quitAfter);
        if (!count || *count < 1)
            return self.usageError("--quit-after-transfers needs a number of transfers");
        // Converting to int drops the fraction, so 2.7 means 2 transfers; anything below 1 is
        // refused.
        unattended.quitAfterTransfers = static_cast<int>(*count);
    }
    std::vector<ui::ScriptedUser::Step> script;
    if (scriptFile) {
        // Reads at most 1 MiB (1 << 20 bytes) of script.
        const Result<Data> text = readFile(*scriptFile, 1u << 20);
        if (!text)
            return self.usageError("--script: " + text.error());
        Result<std::vector<ui::ScriptedUser::Step>> steps
            = ui::ScriptedUser::parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
        if (!steps)
            return self.usageError(*scriptFile + ": " + steps.error());
        script = std::move(*steps);
    }
    // An end screenshot needs a transfer count to wait for, from --send or --quit-after-transfers.
    if (endScreenshot && unattended.quitAfterTransfers == 0)
        return self.usageError("--screenshot-end needs --send or --quit-after-transfers");
    // An empty string stands for "no screenshot".
    unattended.midScreenshot = midScreenshot.value_or("");
    unattended.endScreenshot = endScreenshot.value_or("");
    // The home is set before the claim, because the claim and every path below are taken from
    // Paths::library().
    if (home)
        Paths::setHome(*home);
    // One window per home: a later start hands its files to the first and is done.
    self.instance = HomeInstance::claim(Paths::library(), openedFiles);
    // A handed-over start returns 0 before any address book, folder or name is touched.
    if (self.instance->role() == HomeInstance::Role::HandedOver) {
        UnattendedRun::say(
            stringWithFormat("handed %d files to the window of this home", {static_cast<int>(openedFiles.size())}));
        return 0;
    }
    if (contacts)
        setDefaultAddressBook(std::make_shared<FolderAddressBook>(*contacts));
    choosePicturesFolder(pictures, UserDefaults::standardUserDefaults());
    if (name)
        setDeviceName(*name);
    // The import keeps photos and videos only and would delete a vCard: an opened vCard goes
    // straight into the address book.
    const auto firstVCard = std::partition(
        openedFiles.begin(), openedFiles.end(), [](const auto& file) { return !fileLooksLikeVCard(file); });
    for (auto file = firstVCard; file != openedFiles.end(); ++file) {
        // A vCard that cannot be read ends the start with exit code 2; vCards already added stay
        // added.
        const Result<VCardFileImport> imported = addPeopleFromVCardFile(defaultAddressBook(), *file);
        if (!imported)
            return self.usageError(imported.error());
        std::printf("added %d contacts from %s\n", imported->added, file->c_str());
        if (imported->updated > 0)
            std::printf("updated %d contacts from %s\n", imported->updated, file->c_str());
        for (const std::string& reason : imported->skipped)
            Log::write("contacts: skipped %s", reason.c_str());
    }
    // Removes the vCards so that only media go to the inbox for the import.
    openedFiles.erase(firstVCard, openedFiles.end());
    if (!openedFiles.empty()) {
        if (const Status opened
            = KPImagesWatcher::openFilesInApplication(FileSystem::posix(), Paths::documents(), openedFiles);
            !opened)
            return self.usageError(opened.error());
    }
    // The window shows what the import watcher, the notice poller, the rating prompt and the
    // update check have to say.
    KPImagesWatcher::setPresenter(std::make_shared<KPImportAlertPresenter>());
    KPNotifications::setPresenter(std::make_shared<KPNoticeAlertPresenter>());
    Appirater::setPresenter(std::make_shared<AppiraterAlertPresenter>());
    Harpy::setPresenter(std::make_shared<HarpyAlertPresenter>());
    // The picker's imported files are the import watcher's files.
    options.services.picker.importedFiles = &KPImagesWatcher::defaultWatcher();
    self.inhibitor = SleepInhibitor::desktopInhibitor(localized("Program"));
    options.services.inhibitor = self.inhibitor.get();
    self.notifier = DesktopNotifier::sessionNotifier(localized("Program"));
    options.services.notifier = self.notifier.get();
    // Must run before the delegate exists, so its social session starts with these services.
    self.installSocialServices(!noBrowser);

    LanPeerOptions transport = *lan;
    // Adds the peer addresses stored in user defaults to the transport options given on the
    // command line.
    addPeerAddressesFromSetting(transport, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
    // The session is made again after a return from the background; it takes the name of then.
    options.services.sessionFactory
        = [transport](const std::string& sessionID, const std::string&) -> std::unique_ptr<PeerSession> {
        // The copy keeps the captured transport unchanged; the name is read at each call, so a
        // later rename takes effect. The second parameter is ignored.
        LanPeerOptions current = transport;
        current.displayName = configuredName();
        return LanPeerSession::factory(current)(sessionID, current.displayName);
    };
    if (acceptPeers) {
        self.acceptor = std::make_unique<AutoAnswerAlertPresenter>(AlertButtonKind::Positive);
        options.services.connectionPresenter = self.acceptor.get();
    }
    options.services.peerShown = [](const std::string& peer, bool isPad) {
        // Flushed at once, so a program reading the output sees each peer as it appears.
        std::printf("peer %s (%s)\n", peer.c_str(), isPad ? "tablet" : "phone");
        std::fflush(stdout);
    };

    // Copied out before the options are moved into the delegate; placeWindow needs them.
    const ui::Idiom idiom = options.idiom;
    const ui::InterfaceOrientation orientation = options.orientation;
    self.delegate = std::make_unique<PlinkarAppDelegate>(std::move(options));
    self.delegate->didFinishLaunchingWithOptions();
    // Captures self by reference; the destructor resets the delegate, and with it the window,
    // before Private goes.
    self.delegate->window()->setFileDropHandler(
        [&self](const std::vector<std::string>& paths, bool drop) { return self.filesDropped(paths, drop); });
    // Offscreen pictures come at the scale asked for, whatever size the home's window was left at.
    self.placeWindow(scale.value_or(offscreen ? 1.0 : ui::Window::fittingContentScale(idiom, orientation)),
        scale.has_value() || offscreen);

    if (scriptFile)
        unattended.script = std::move(script);
    if (connect)
        unattended.connectTo = *connect;
    if (screenshot)
        unattended.screenshot = *screenshot;
    // The run gets its own copy of quit and ends the loop through it.
    self.run = std::make_unique<UnattendedRun>(*self.delegate, std::move(unattended), self.quit);
    self.instance->setOpenHandler(
        [&self](std::vector<std::filesystem::path> files) { self.run->sendHandedFiles(std::move(files)); });
    // A run that cannot start gives exit code 1; otherwise nullopt tells the caller to run the
    // loop.
    if (!self.run->start())
        return 1;
    return std::nullopt;
}

} // namespace orbisend
