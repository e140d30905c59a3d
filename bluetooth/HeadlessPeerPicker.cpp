/*
 * Keeps the state of a peer picker without a screen: the available peers, the chosen peer and a
 * phase that runs Browsing, Connecting, WaitingForAnswer, Connected, or falls back to Browsing.
 * The owner feeds it session reports, and the user drives it through connectTo, addAddress and
 * cancel; each visible change ends in the change handler. The session and every decision about
 * trusted keys come from the delegate, so without one there is no session and connecting does
 * nothing. Alert answers run later and check a shared flag before touching the picker.
 */
#include "bluetooth/HeadlessPeerPicker.h"

#include <algorithm>

#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "platform/peer/LanPeerOptions.h"

namespace orbisend {

HeadlessPeerPicker::HeadlessPeerPicker(ConnectionAlertPresenter* requestPresenter, double connectTimeout)
    : m_requestPresenter(requestPresenter)
    , m_connectTimeout(connectTimeout)
{ }

// Queued answers hold only a weak reference to this flag, so after the picker is gone they return
// without touching it.
HeadlessPeerPicker::~HeadlessPeerPicker() { *m_alive = false; }

PeerSession* HeadlessPeerPicker::session()
{
    // Looked up on every call, never stored; with no delegate it is null and each action needing a
    // session stops.
    return m_delegate ? &m_delegate->sessionForConnectionType(*this, m_connectionTypes) : nullptr;
}

void HeadlessPeerPicker::changed()
{
    if (m_changed)
        m_changed();
}

void HeadlessPeerPicker::show()
{
    // Showing an already visible picker keeps its list and choice.
    if (isVisible())
        return;
    // Each show starts from an empty list and no problem, then lists at once the peers the session
    // already reports as available.
    m_phase = Phase::Browsing;
    m_peers.clear();
    m_chosen.reset();
    m_lastProblem.clear();
    m_lookingAt.clear();
    if (PeerSession* current = session()) {
        m_ownFingerprint = current->fingerprint();
        for (const auto& peerID : current->peersWithConnectionState(PeerState::Available))
            addPeer(*current, peerID);
    }
    changed();
}

void HeadlessPeerPicker::dismiss()
{
    if (!isVisible())
        return;
    m_phase = Phase::Hidden;
    changed();
}

std::string HeadlessPeerPicker::statusText() const
{
    switch (m_phase) {
    case Phase::Hidden:
        return {};
    case Phase::Browsing:
        // A reported problem hides the address search and list state until something clears it.
        if (!m_lastProblem.empty())
            return m_lastProblem;
        if (!m_lookingAt.empty())
            return stringWithFormat(localized("Looking for a device at %@..."), {m_lookingAt});
        return m_peers.empty() ? localized("Looking for devices...") : localized("Choose a device");
    case Phase::Connecting:
        // With no chosen peer the name is left empty.
        return stringWithFormat(localized("Connecting to %@..."), {m_chosen ? m_chosen->displayName : ""});
    case Phase::WaitingForAnswer:
        return stringWithFormat(localized("Waiting for %@ to answer..."), {m_chosen ? m_chosen->displayName : ""});
    case Phase::Connected:
        return stringWithFormat(localized("Connected to %@"), {m_chosen ? m_chosen->displayName : ""});
    }
    // Reached only for a phase value outside the enum.
    return {};
}

Status HeadlessPeerPicker::addAddress(const std::string& typed)
{
    const Result<std::string> address = peerAddressFromTyped(typed);
    PeerSession* current = session();
    // A parse error, a missing session and a refused address all take one path: m_lastProblem is
    // set, the handler runs and the same text is returned as the error.
    if (!address) {
        m_lastProblem = address.error();
    } else if (!current) {
        m_lastProblem = localized("Not available");
    } else if (const Status added = current->addPeerAddress(*address); !added) {
        m_lastProblem = added.error();
    } else {
        m_lastProblem.clear();
        // Shown in the status until a new peer joins the list.
        m_lookingAt = *address;
        changed();
        return success();
    }
    changed();
    return Error {m_lastProblem};
}

void HeadlessPeerPicker::connectTo(const std::string& peerID)
{
    const auto found = std::find_if(m_peers.begin(), m_peers.end(), [&](const Peer& p) { return p.peerID == peerID; });
    PeerSession* current = session();
    // Works only while browsing and for a listed peer, so a second tap during a connection is
    // ignored.
    if (m_phase != Phase::Browsing || found == m_peers.end() || !current)
        return;
    // A remembered name with another key: nothing links before the user has seen both keys.
    const std::string warning = m_delegate ? m_delegate->keyChangeWarning(*this, *current, peerID) : std::string();
    if (!warning.empty()) {
        // A presenter that answers by itself never approves a changed key: the warning becomes the
        // problem and nothing connects.
        if (!m_requestPresenter || !m_requestPresenter->answeredByAPerson()) {
            m_lastProblem = warning;
            changed();
            return;
        }
        // The key captured is the one announced when the user tapped; it is approved with the
        // delegate before connecting.
        const auto answer = [this, alive = std::weak_ptr<bool>(m_alive), peerID, key = found->fingerprint] {
            if (alive.expired() || !m_delegate)
                return;
            m_delegate->approveKey(key);
            // startConnecting repeats the phase and list checks, since either may have changed
            // while the alert waited.
            startConnecting(peerID);
        };
        std::vector<AlertButton> buttons;
        buttons.push_back({localized("Connect"), AlertButtonKind::Positive, answer});
        // Cancel does nothing, leaving the picker browsing.
        buttons.push_back({localized("Cancel"), AlertButtonKind::Destructive, [] {}});
        m_requestPresenter->addToDisplayQueue(warning, std::move(buttons));
        return;
    }
    startConnecting(peerID);
}

void HeadlessPeerPicker::startConnecting(const std::string& peerID)
{
    const auto found = std::find_if(m_peers.begin(), m_peers.end(), [&](const Peer& p) { return p.peerID == peerID; });
    PeerSession* current = session();
    if (m_phase != Phase::Browsing || found == m_peers.end() || !current)
        return;
    // The choice is recorded and shown before the session is asked, so a state report arriving
    // during connectToPeer already finds it.
    m_chosen = *found;
    m_lastProblem.clear();
    m_phase = Phase::Connecting;
    changed();
    current->connectToPeer(peerID, m_connectTimeout);
}

void HeadlessPeerPicker::cancel()
{
    if (!isVisible())
        return;
    m_phase = Phase::Hidden;
    m_chosen.reset();
    changed();
    // The delegate hears of the cancel after the picker is hidden.
    if (m_delegate)
        m_delegate->peerPickerControllerDidCancel(*this);
}

void HeadlessPeerPicker::addPeer(PeerSession& current, const std::string& peerID)
{
    // A repeated Available report keeps the first name and fingerprint seen for that peer.
    if (std::none_of(m_peers.begin(), m_peers.end(), [&](const Peer& p) { return p.peerID == peerID; })) {
        m_peers.push_back({peerID, current.displayNameForPeer(peerID), current.fingerprintForPeer(peerID)});
        m_lookingAt.clear(); // whoever answered is in the list now
    }
}

void HeadlessPeerPicker::removePeer(const std::string& peerID)
{
    std::erase_if(m_peers, [&](const Peer& p) { return p.peerID == peerID; });
}

void HeadlessPeerPicker::peerDidChangeState(PeerSession& current, const std::string& peerID, PeerState state)
{
    // Reports are dropped while the picker is hidden.
    if (!isVisible())
        return;
    const bool chosen = m_chosen && m_chosen->peerID == peerID;
    switch (state) {
    case PeerState::Available:
        addPeer(current, peerID);
        break;
    case PeerState::Unavailable:
        removePeer(peerID);
        // A chosen peer vanishing before it links sends the picker back to browsing; once
        // connected, the phase stays.
        if (chosen && m_phase != Phase::Connected) {
            m_chosen.reset();
            m_phase = Phase::Browsing;
        }
        break;
    case PeerState::Connecting:
        // The chosen peer was reached and its user is now being asked.
        if (chosen && m_phase == Phase::Connecting)
            m_phase = Phase::WaitingForAnswer;
        break;
    case PeerState::Connected:
        // An accepted request has already set m_chosen; a link nobody chose here is filled in from
        // the session.
        if (!m_chosen)
            m_chosen = Peer {peerID, current.displayNameForPeer(peerID), current.fingerprintForPeer(peerID)};
        m_phase = Phase::Connected;
        changed();
        if (m_delegate)
            m_delegate->didConnectPeer(*this, peerID, current);
        // Returns past the shared changed() call, which has already run, and after the delegate,
        // which may dismiss the picker.
        return;
    case PeerState::Disconnected:
        removePeer(peerID);
        if (chosen) {
            m_chosen.reset();
            m_phase = Phase::Browsing;
        }
        break;
    }
    changed();
}

void HeadlessPeerPicker::didReceiveConnectionRequestFromPeer(PeerSession& current, const std::string& peerID)
{
    // Busy with a connection of our own, or nobody to ask: the other device hears no.
    if (m_phase != Phase::Browsing || !m_requestPresenter) {
        current.denyConnectionFromPeer(peerID);
        return;
    }
    const std::string name = current.displayNameForPeer(peerID);
    const auto answer = [this, alive = std::weak_ptr<bool>(m_alive), peerID, name](bool accept) {
        const auto stillAlive = alive.lock();
        // The picker may have been destroyed while the alert waited; then nothing is done.
        if (!stillAlive || !*stillAlive)
            return;
        PeerSession* now = session();
        if (!now)
            return;
        // A decline, or a picker that left browsing while the alert waited, denies the request.
        if (!accept || m_phase != Phase::Browsing) {
            now->denyConnectionFromPeer(peerID);
            return;
        }
        m_chosen = Peer {peerID, name, now->fingerprintForPeer(peerID)};
        m_phase = Phase::Connecting;
        changed();
        // A failed accept undoes the choice and shows why, back in browsing.
        if (!now->acceptConnectionFromPeer(peerID)) {
            m_chosen.reset();
            m_phase = Phase::Browsing;
            m_lastProblem = stringWithFormat(localized("%@ is no longer available"), {name});
            changed();
        }
    };
    // A peer the delegate already trusts is accepted with no alert.
    if (m_delegate && m_delegate->acceptsWithoutAsking(*this, current, peerID)) {
        answer(true);
        return;
    }
    const std::string question = m_delegate
        ? m_delegate->questionForConnectionRequest(*this, current, peerID)
        : connectionRequestText(name, current.fingerprintForPeer(peerID), RememberedPeers::Recognition::Unknown);
    std::vector<AlertButton> buttons;
    buttons.push_back({localized("Accept"), AlertButtonKind::Positive, [answer] { answer(true); }});
    buttons.push_back({localized("Decline"), AlertButtonKind::Destructive, [answer] { answer(false); }});
    m_requestPresenter->addToDisplayQueue(question, std::move(buttons));
}

void HeadlessPeerPicker::connectionWithPeerFailed(PeerSession&, const std::string& peerID, const std::string& error)
{
    // Only failures of the chosen peer count.
    if (!isVisible() || !m_chosen || m_chosen->peerID != peerID)
        return;
    ++m_failedAttempts;
    // A decline needs the exact error text, while a key mismatch only needs its marker somewhere
    // in the error.
    m_lastAttemptDeclined = error == connectionDeclinedError;
    m_lastAttemptProvedAnotherKey = error.find(keyMismatchError) != std::string::npos;
    m_lastProblem = stringWithFormat(localized("Could not connect to %@"), {m_chosen->displayName});
    m_chosen.reset();
    m_phase = Phase::Browsing;
    changed();
}

// Session-wide errors change nothing the picker shows.
void HeadlessPeerPicker::didFailWithError(PeerSession&, const std::string&) { }

} // namespace orbisend
