/*
 * Builds the link session for the sending and receiving commands and ends the process when it is
 * done. The constructor wires a console presenter, an operation queue and a peer transfer
 * together. The transfer gets a LAN session factory, a factory for headless pickers and a factory
 * that hands each engine the shared loop, queue, presenter and library. Answers to confirmations
 * travel from the presenter back through the transfer, and item progress goes to the presenter's
 * progress line. finish() latches once, then polls on a timer until the transfer has no queued
 * bytes before calling the context's quit.
 */
#include "app/console/ConsoleLink.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "info/KPNotifications.h"
#include "platform/contacts/AddressBook.h"
#include "platform/peer/LanPeerSession.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

bool settingOrFirstRunYes(std::string_view key)
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    return defaults.objectForKey(key).isNull() || defaults.boolForKey(key);
}

ConsoleLink::ConsoleLink(CliContext& context, PhotoLibrary& library, ConsolePresenter::Options presenterOptions,
    TransferEvents events, Hooks hooks)
    : m_context(context)
    , m_hooks(std::move(hooks))
{
    RunLoop& loop = context.loop;
    // The presenter is made first because the picker factory, the engine factory and the alert
    // presenter below all take its raw pointer; m_transfer is declared after m_presenter, so it is
    // destroyed first.
    m_presenter = std::make_unique<ConsolePresenter>(loop, m_center, presenterOptions);
    m_queue = std::make_unique<OperationQueue>(loop);
    // A copy of the command's LAN options, so the display name and the stored peer addresses are
    // added here without changing the context.
    LanPeerOptions lan = context.options.lan;
    lan.displayName = context.deviceName();
    addPeerAddressesFromSetting(lan, UserDefaults::standardUserDefaults().objectForKey(PeerAddressesKey));
    LWServerClientBluetooth::Collaborators collaborators;
    collaborators.sessionFactory = LanPeerSession::factory(lan);
    // Each picker this factory makes reports changes in its peer list to the peersChanged hook,
    // which may be empty.
    collaborators.pickerFactory = [this]() -> std::unique_ptr<PeerPicker> {
        auto made = std::make_unique<HeadlessPeerPicker>(m_presenter.get());
        made->setChangeHandler([this] {
            if (m_hooks.peersChanged)
                m_hooks.peersChanged();
        });
        return made;
    };
    collaborators.alertPresenter = m_presenter.get();
    collaborators.loop = &loop;
    collaborators.center = &m_center;
    // The engine factory keeps references to the loop and the context, so both must outlive the
    // transfer; the device name is asked of the context on each call, not fixed here.
    m_transfer = std::make_unique<PeerTransfer>(std::move(collaborators), [&](TransferLink& link) {
        return TransferEngine::Dependencies {loop, *m_queue, link, *m_presenter, library, defaultAddressBook(),
            UserDefaults::standardUserDefaults(), m_center, Paths::library(), FileSystem::posix(),
            [&context] { return context.deviceName(); }, false, [] { KPNotifications::startNotifications(); },
            frontEndThumbnailThreads};
    });
    m_transfer->setStateHandler([this](PeerState state) {
        if (m_hooks.stateChanged)
            m_hooks.stateChanged(state);
    });
    // Notices from the content server (--content-server) while the link runs, as in the window.
    KPNotifications::startNotifications();
    // Confirmations answered on the terminal or by flags come back as a tag and a button index and
    // go straight to the transfer.
    m_presenter->setAnswerHandler([this](ConfirmationTag tag, int index) { m_transfer->answer(tag, index); });
    // A flag turns the question off regardless of the setting: with sendWithoutAsking set,
    // showSendMsg is false even when the setting says yes.
    engine().showSendMsg = !presenterOptions.sendWithoutAsking && settingOrFirstRunYes(SendMsgKey);
    engine().showReceiveMsg = !presenterOptions.acceptOffers && settingOrFirstRunYes(ReceiveMsgKey);
    // The verbs are localized once, when the handler is made; "sending  " carries two spaces so it
    // is as wide as "receiving" and the bars line up.
    events.sendProgress = [this, verb = localized("sending  ")](std::uint64_t done, std::uint64_t total) {
        m_presenter->itemProgress(verb, done, total);
    };
    events.receiveProgress = [this, verb = localized("receiving")](std::uint64_t done, std::uint64_t total) {
        m_presenter->itemProgress(verb, done, total);
    };
    events.itemResumed = [this](std::uint64_t offset, std::uint64_t total) {
        // The max with 1 keeps a zero total from dividing by zero; for example offset 2500 of
        // 10000 prints 25 %.
        m_presenter->line(localizedFormat("resuming at %d %% (%llu of %llu bytes kept from an interrupted transfer)",
            {static_cast<int>(offset * 100 / std::max<std::uint64_t>(total, 1)),
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(total)}));
    };
    // The three handlers set above replace any the caller had put in those members of events.
    m_transfer->setEvents(std::move(events));
}

ConsoleLink::~ConsoleLink() = default;

HeadlessPeerPicker* ConsoleLink::picker() const
{
    // Null when the session has no picker, or when its picker is not a HeadlessPeerPicker.
    return dynamic_cast<HeadlessPeerPicker*>(m_transfer->bluetooth().peerPicker());
}

void ConsoleLink::finish(int code, const std::string& message, Ending ending)
{
    // Only the first call counts; the code and message of later calls are dropped.
    if (m_finished)
        return;
    m_finished = true;
    m_waitForPeer = ending == Ending::AfterPeerLeaves;
    m_presenter->finishProgressLine();
    // Only a success message goes to standard output; standard output is flushed either way so
    // everything printed appears before the process ends.
    if (!message.empty())
        std::fprintf(code == exitSuccess ? stdout : stderr, "%s\n", message.c_str());
    std::fflush(stdout);
    quitWhenFlushed(code, 0);
}

// The last control message must reach the peer before the process ends: once the session has
// handed everything to the kernel, the kernel delivers it after we exit. A side whose last word
// was an acknowledgement waits, briefly, for the peer to hang up first, because a peer that saw
// the link close before it read the acknowledgement would take it for a failure.
void ConsoleLink::quitWhenFlushed(int code, int ticks)
{
    // 2 ms ticks up to 500 of them cap the wait at about one second.
    constexpr double tick = 0.002;
    constexpr int mostTicks = 500;
    const bool flushed = m_transfer->queuedBytes() == 0;
    // Quit once nothing is queued and there is no wait for the peer, or the peer has gone; after
    // 500 ticks quit regardless. With AfterPeerLeaves and the peer still connected, this polls
    // until connected() turns false or the cap is reached.
    if ((flushed && !(m_waitForPeer && connected())) || ticks >= mostTicks) {
        m_context.quit(code);
        return;
    }
    // Each tick arms the next one-shot timer; assigning it to m_settleTimer replaces the previous
    // one.
    m_settleTimer = Timer::once(m_context.loop, tick, [this, code, ticks] { quitWhenFlushed(code, ticks + 1); });
}

} // namespace orbisend
