#include "app/screens/UnattendedRun.h"

#include <algorithm>
#include <cstdio>

#include "app/screens/PlinkarAppDelegate.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "bluetooth/screens/PeerPickerScreen.h"
#include "common/ApplicationNotifications.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "import/KPAssetsManager.h"
#include "transfer/TransferEngine.h"
#include "transfer/screens/LWLoadingView.h"
#include "uikit/Window.h"

namespace orbisend {

UnattendedRun::UnattendedRun(PlinkarAppDelegate& delegate, Options options, Quit quit)
    : m_delegate(delegate)
    , m_options(std::move(options))
    , m_quit(std::move(quit))
{ }

UnattendedRun::~UnattendedRun() = default;

void UnattendedRun::say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool UnattendedRun::start()
{
    if (m_options.plan || !m_options.midScreenshot.empty() || m_options.quitAfterTransfers > 0)
        followTransfers();
    if (m_options.plan) {
        if (!importMedia(true))
            return false;
        m_sendTimer = Timer::repeating(RunLoop::main(), 0.1, [this] { sendWhenReady(); });
    }
    if (m_options.script) {
        m_user = std::make_unique<ui::ScriptedUser>(
            *m_delegate.window(), std::move(*m_options.script), say, [this](int code, const std::string& failure) {
                if (!failure.empty())
                    std::fprintf(stderr, "orbisend: %s\n", failure.c_str());
                m_quit(code);
            });
        m_user->start();
    }
    if (!m_options.connectTo.empty())
        m_connectTimer = Timer::repeating(RunLoop::main(), 0.25, [this] { connectWhenSeen(); });
    // Late, so that a connection made meanwhile (which hides the overlay) is already in place.
    if (m_options.overlayProgress)
        m_overlayTimer
            = Timer::once(RunLoop::main(), std::max(0.5, m_options.screenshotAfter - 1.0), [this] { showOverlay(); });
    if (!m_options.screenshot.empty()) {
        m_screenshotTimer = Timer::once(RunLoop::main(), m_options.screenshotAfter,
            [this] { m_quit(saveScreenshot(m_options.screenshot) ? 0 : 1); });
    }
    return true;
}

TransferEngine& UnattendedRun::engine() const { return *m_delegate.viewController()->engine(); }

// Presses the named peer in the peer search once it is listed, opening the search when none
// shows. A search that went away without a link is opened again after a pause.
void UnattendedRun::connectWhenSeen()
{
    PlinkarViewController* controller = m_delegate.viewController();
    LWServerClientBluetooth* link = controller != nullptr ? controller->SCBluetooth() : nullptr;
    if (link == nullptr || link->connected()) {
        m_connectTimer.invalidate();
        return;
    }
    auto* screen = dynamic_cast<PeerPickerScreen*>(link->peerPicker());
    const double now = RunLoop::main().now();
    if (screen == nullptr || !screen->isVisible()) {
        if (now - m_lastSearch > 5.0) {
            m_lastSearch = now;
            link->connectToPeer();
        }
        return;
    }
    if (m_pressedIn == screen)
        return;
    if (ui::Button* button = screen->buttonForPeer(m_options.connectTo); button != nullptr && button->isEnabled()) {
        m_pressedIn = screen;
        m_lastSearch = now;
        button->sendActionsForControlEvents(ui::TouchUpInside);
    }
}

// Media go out of this home's photo library, as they would when picked on the screen. A file
// the library refuses ends an unattended run; files handed over by another start are
// dropped with a notice instead, and the window goes on.
bool UnattendedRun::importMedia(bool quitOnFailure)
{
    const PlinkarServices& services = m_delegate.viewController()->services();
    PhotoLibrary& library = services.library != nullptr ? *services.library : KPAssetsManager::defaultAssetsLibrary();
    for (std::size_t index = 0; index < m_options.plan->media().size(); ++index) {
        const std::filesystem::path file = m_options.plan->media()[index].file;
        ++m_pendingImports;
        const std::uint64_t generation = m_planGeneration;
        const Status started = importIntoPhotoLibrary(
            library, file, Paths::library(), [this, index, file, quitOnFailure, generation](Result<std::string> url) {
                if (generation != m_planGeneration)
                    return;
                --m_pendingImports;
                if (!url) {
                    std::fprintf(stderr, "orbisend: cannot add %s to the photo library: %s\n", file.c_str(),
                        url.error().c_str());
                    if (quitOnFailure) {
                        m_quit(1);
                    } else {
                        cannotSend(file);
                        dropPlan();
                    }
                    return;
                }
                m_options.plan->setMediaURL(index, *url);
            });
        if (!started) {
            std::fprintf(stderr, "orbisend: %s\n", started.error().c_str());
            return false;
        }
    }
    return true;
}

void UnattendedRun::sendHandedFiles(std::vector<std::filesystem::path> files)
{
    m_delegate.window()->bringToFront();
    if (files.empty())
        return;
    if (m_options.plan || !engine().isIdle()) {
        m_delegate.viewController()->showMessageWithText(
            localized("Please wait until the current transfer ends"), Value(static_cast<int>(NoticeKind::Error)));
        return;
    }
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const std::filesystem::path& file : files)
        paths.push_back(file.string());
    Result<SendPlan> read = SendPlan::fromPaths(paths);
    if (!read) {
        Log::write("open: %s", read.error().c_str());
        cannotSend(files.front());
        return;
    }
    say(stringWithFormat("opened %d files from another start", {static_cast<int>(files.size())}));
    m_options.plan = std::move(*read);
    if (!m_followingTransfers)
        followTransfers();
    if (!importMedia(false)) {
        cannotSend(files.front());
        dropPlan();
        return;
    }
    m_sendTimer = Timer::repeating(RunLoop::main(), 0.1, [this] { sendWhenReady(); });
    LWServerClientBluetooth* link = m_delegate.viewController()->SCBluetooth();
    if (link != nullptr && !link->connected())
        link->connectToPeer();
}

void UnattendedRun::cannotSend(const std::filesystem::path& file)
{
    m_delegate.viewController()->showMessageWithText(
        stringWithFormat(localized("Cannot send %@"), {file.filename().string()}),
        Value(static_cast<int>(NoticeKind::Error)));
}

void UnattendedRun::dropPlan()
{
    ++m_planGeneration;
    m_pendingImports = 0;
    m_sendTimer.invalidate();
    m_options.plan.reset();
}

// The first transfer goes once the link is up and the media are in the library.
void UnattendedRun::sendWhenReady()
{
    LWServerClientBluetooth* link = m_delegate.viewController()->SCBluetooth();
    if (m_pendingImports > 0 || link == nullptr || !link->connected() || !engine().isIdle())
        return;
    m_sendTimer.invalidate();
    say("linked; sending");
    m_options.plan->startNext(engine());
}

// The main screen follows the engine through its presenter and sets no events itself.
void UnattendedRun::followTransfers()
{
    m_followingTransfers = true;
    TransferEngine::Events events;
    events.sendProgress = [this](std::uint64_t done, std::uint64_t total) {
        progressed(done, total);
        // An item that fills its last chunk ends with an empty packet: a second report of the
        // end in the same burst.
        if (done < total || m_itemJustSent)
            return;
        m_itemJustSent = true;
        RunLoop::main().post([this] { m_itemJustSent = false; });
        say(stringWithFormat("sent item %d (%@)", {++m_itemsSent, TransferEngine::formattedFileSize(total)}));
    };
    events.receiveProgress = [this](std::uint64_t done, std::uint64_t total) {
        m_receivingSize = total;
        progressed(done, total);
    };
    events.itemStored = [this](bool stored) {
        if (stored)
            say(stringWithFormat(
                "stored item %d (%@)", {++m_itemsStored, TransferEngine::formattedFileSize(m_receivingSize)}));
        else
            say("an item could not be stored");
        m_allWell = m_allWell && stored;
        m_receivingSize = 0;
        if (!engine().multipleSend())
            transferEnded("received");
    };
    events.listReceived = [this] { transferEnded("received"); };
    events.sendingEnded = [this](bool delivered) {
        m_allWell = m_allWell && delivered;
        if (!delivered)
            say("the peer declined or did not store every item");
        transferEnded(delivered ? "delivered" : "not delivered");
        if (delivered && m_options.plan)
            RunLoop::main().post([this] {
                // A plan of handed-over files is done with its last transfer.
                if (m_options.plan && !m_options.plan->startNext(engine()) && m_options.quitAfterTransfers == 0)
                    m_options.plan.reset();
            });
        else if (!delivered && m_options.quitAfterTransfers == 0)
            m_options.plan.reset();
    };
    engine().setEvents(std::move(events));
    // A link lost before the awaited transfers ended would leave the receiver waiting.
    m_linkObserver
        = ScopedObserver(NotificationCenter::defaultCenter(), std::string(StateNot), [this](const Notification& note) {
              const std::int64_t state = note.object.toInteger();
              if (state == static_cast<int>(PeerState::Connected))
                  m_linked = true;
              if (state != static_cast<int>(PeerState::Disconnected) || !m_linked || m_options.quitAfterTransfers == 0
                  || m_ending)
                  return;
              say("the link to the peer was lost");
              m_allWell = false;
              endRun();
          });
}

// The picture in the middle of the first item that gets past half way, with its overlay
// fully shown: a fade that began this instant has not drawn it yet.
void UnattendedRun::progressed(std::uint64_t done, std::uint64_t total)
{
    if (m_options.midScreenshot.empty() || m_midTaken || total == 0 || done * 2 < total)
        return;
    m_midTaken = true;
    if (LWLoadingView* overlay = m_delegate.loadingView(); overlay != nullptr && overlay->alpha() < 1.0)
        overlay->setAlpha(1.0);
    saveScreenshot(m_options.midScreenshot);
}

void UnattendedRun::transferEnded(const std::string& how)
{
    ++m_transfersEnded;
    say(stringWithFormat("transfer %d %@", {m_transfersEnded, how}));
    const bool sendingStopped = m_options.plan && !m_allWell;
    if (m_options.quitAfterTransfers > 0 && (m_transfersEnded >= m_options.quitAfterTransfers || sendingStopped))
        endRun();
}

// Once the window has settled (the overlay gone, the lists counting what arrived), the end
// picture and the exit code.
void UnattendedRun::endRun()
{
    if (m_ending)
        return;
    m_ending = true;
    m_endTimer = Timer::once(RunLoop::main(), m_options.settleSeconds, [this] {
        const bool saved = m_options.endScreenshot.empty() || saveScreenshot(m_options.endScreenshot);
        say(m_allWell ? "all transfers ended well" : "some items did not arrive");
        m_quit(m_allWell && saved ? 0 : 1);
    });
}

bool UnattendedRun::saveScreenshot(const std::string& file)
{
    const bool saved = m_delegate.window()->saveScreenshot(file);
    if (!saved)
        std::fprintf(stderr, "orbisend: could not write %s\n", file.c_str());
    return saved;
}

void UnattendedRun::showOverlay()
{
    LWLoadingView* overlay = m_delegate.loadingView();
    if (overlay == nullptr || overlay->superview() == nullptr)
        return;
    m_delegate.changeProgressBar(*m_options.overlayProgress, "photo.jpg");
    overlay->startAnimation();
}

} // namespace orbisend
