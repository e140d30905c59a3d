#include "bluetooth/LWServerClientBluetooth.h"

#include <algorithm>

#include "common/ApplicationNotifications.h"
#include "common/NotificationObjects.h"
#include "foundation/DisplayName.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "platform/peer/DeviceIdentity.h"

namespace orbisend {

namespace {

constexpr double pickerDismissDelay = 0.5;

} // namespace

LWServerClientBluetooth::LWServerClientBluetooth(Collaborators collaborators)
    : m_collaborators(std::move(collaborators))
    , m_loop(m_collaborators.loop ? *m_collaborators.loop : RunLoop::main())
    , m_center(m_collaborators.center ? *m_collaborators.center : NotificationCenter::defaultCenter())
    , m_remembered(m_collaborators.peersFile ? *m_collaborators.peersFile : Paths::library() / "peers.plist")
{
    currentSession();
    m_foregroundObserver = ScopedObserver(m_center, std::string(UIApplicationWillEnterForegroundNotification),
        [this](const Notification&) { currentSession(); });
    m_backgroundObserver = ScopedObserver(m_center, std::string(UIApplicationDidEnterBackgroundNotification),
        [this](const Notification&) { teardownSession(); });
}

LWServerClientBluetooth::~LWServerClientBluetooth()
{
    *m_alive = false;
    if (m_peerPicker)
        m_peerPicker->setDelegate(nullptr);
    if (m_currentSession) {
        m_currentSession->disconnectFromAllPeers();
        m_currentSession->setAvailable(false);
        m_currentSession->setDelegate(nullptr);
        m_currentSession->setDataReceiveHandler(nullptr);
    }
}

PeerSession& LWServerClientBluetooth::currentSession()
{
    if (m_currentSession)
        return *m_currentSession;
    m_currentSession = m_collaborators.sessionFactory(sessionIdentifier, "");
    PeerSession* session = m_currentSession.get();
    session->setDataReceiveHandler([this, session](Packet data, const std::string& peerID) {
        receiveData(std::move(data), peerID, *session, nullptr);
    });
    session->setAvailable(true);
    session->setDelegate(this);
    // Devices connected before are looked for where they were last, before any beacon of theirs.
    for (const std::string& address : m_remembered.addressesOfKnownPeers())
        if (const Status added = session->addPeerAddress(address); !added)
            Log::write("remembered address %s not used: %s", address.c_str(), added.error().c_str());
    return *session;
}

void LWServerClientBluetooth::teardownSession()
{
    PeerSession& session = currentSession();
    session.disconnectFromAllPeers();
    session.setAvailable(false);
    session.setDelegate(nullptr);
    session.setDataReceiveHandler(nullptr);
    m_currentSession.reset();
    m_connectedPeers.clear();
    // The session's own report of the disconnection can no longer reach us, so a link that was up
    // would otherwise stay "connected" for ever (after a trip to the background, for example).
    if (m_connected.exchange(false) && m_delegate)
        m_delegate->bluetoothChangedState(PeerState::Disconnected);
}

void LWServerClientBluetooth::reopenSession()
{
    teardownSession();
    currentSession();
}

void LWServerClientBluetooth::connectToPeer()
{
    if (m_peerPicker && m_peerPicker->isVisible())
        return; // one picker on screen is enough
    if (!m_collaborators.pickerFactory) {
        Log::write("no peer picker in this front end");
        return;
    }
    m_peerPicker = m_collaborators.pickerFactory();
    m_peerPicker->setDelegate(this);
    m_peerPicker->setConnectionTypesMask(PeerPickerConnectionTypeNearby);
    m_peerPicker->show();
}

void LWServerClientBluetooth::dissconectFromPeer() { currentSession().disconnectFromAllPeers(); }

void LWServerClientBluetooth::sendDataToPeers(const Data& data) { (void)currentSession().sendDataToAllPeers(data); }

bool LWServerClientBluetooth::savePeerDisplayName(const std::string& name)
{
    // A name with a NUL or a control character would make the file unreadable for every peer.
    return m_remembered.addName(sanitizedDisplayName(name));
}

// Names are remembered as they are shown (made safe and bounded); a name that differs from its
// safe form (longer than the bound, say) would otherwise never be found again and be asked
// about on every connection.
std::string LWServerClientBluetooth::rememberedNameOf(PeerSession& session, const std::string& peerID)
{
    return sanitizedDisplayName(session.displayNameForPeer(peerID));
}

void LWServerClientBluetooth::forgetPeerPicker()
{
    if (!m_peerPicker)
        return;
    // The picker may be calling us right now; it goes once the loop is back at the top.
    m_loop.post([picker = std::move(m_peerPicker)] {});
    m_peerPicker.reset();
}

PeerSession& LWServerClientBluetooth::sessionForConnectionType(PeerPicker&, int) { return currentSession(); }

void LWServerClientBluetooth::didConnectPeer(PeerPicker& picker, const std::string&, PeerSession&)
{
    picker.setDelegate(nullptr);
    picker.dismiss();
    if (&picker == m_peerPicker.get())
        forgetPeerPicker();
}

void LWServerClientBluetooth::peerPickerControllerDidCancel(PeerPicker& picker)
{
    picker.setDelegate(nullptr);
    if (&picker == m_peerPicker.get())
        forgetPeerPicker();
    reopenSession();
}

void LWServerClientBluetooth::peerDidChangeState(PeerSession& session, const std::string& peerID, PeerState state)
{
    if (m_peerPicker && m_peerPicker->isVisible()) {
        const std::shared_ptr<PeerPicker> picker = m_peerPicker; // it may be forgotten during the call
        picker->peerDidChangeState(session, peerID, state);
    }
    const std::string name = rememberedNameOf(session, peerID);
    switch (state) {
    case PeerState::Available:
        if (name != m_currentPeerName && name != sanitizedDisplayName(session.displayName()))
            m_center.post(
                ShowMessageNot, noticeObject(localized("Exists available connection(s)"), NoticeKind::Success));
        break;
    case PeerState::Connected:
        if (m_peerPicker && m_peerPicker->isVisible()) {
            std::shared_ptr<PeerPicker> picker = std::move(m_peerPicker);
            picker->setDelegate(nullptr);
            m_loop.postAfter(pickerDismissDelay, [picker] { picker->dismiss(); });
        }
        m_currentPeerName = name;
        m_connected = true;
        m_connectedPeers.insert(peerID);
        savePeerDisplayName(name);
        if (rememberKeyOf(name, session.fingerprintForPeer(peerID)))
            m_remembered.setAddress(name, session.addressForPeer(peerID));
        break;
    case PeerState::Disconnected:
        // A second device leaving must not take the link to the first one down with it.
        if (m_connectedPeers.erase(peerID) > 0 && !m_connectedPeers.empty()) {
            if (m_delegate)
                m_delegate->bluetoothPeerLeft(peerID);
            return;
        }
        m_connected = false;
        reopenSession(); // session is gone after this
        break;
    case PeerState::Unavailable:
    case PeerState::Connecting:
        break;
    }
    if (m_delegate)
        m_delegate->bluetoothChangedState(state);
}

// The key the link proved becomes the one this name is trusted with, unless the name was trusted
// with another one and nobody agreed to the change: a device that only borrows a known name must
// not take its place for the next transfer.
bool LWServerClientBluetooth::rememberKeyOf(const std::string& name, const std::string& key)
{
    if (m_remembered.recognise(name, key) == RememberedPeers::Recognition::KeyChanged
        && !m_approvedKeys.contains(key)) {
        Log::write("%s linked with another key (%s) than remembered; the remembered one stays", name.c_str(),
            Fingerprint::shortForm(key).c_str());
        return false;
    }
    m_remembered.setFingerprint(name, key);
    m_approvedKeys.erase(key);
    return true;
}

std::string LWServerClientBluetooth::keyChangeWarning(PeerPicker&, PeerSession& session, const std::string& peerID)
{
    const std::string name = rememberedNameOf(session, peerID);
    const std::string key = session.fingerprintForPeer(peerID);
    if (m_remembered.recognise(name, key) != RememberedPeers::Recognition::KeyChanged || m_approvedKeys.contains(key))
        return {};
    return stringWithFormat(
        localized("%@\nConnect anyway?"), {keyChangedText(key, m_remembered.fingerprintFor(name).value_or(""))});
}

// A device linked with before, proving the key it was linked with: the search on screen does
// not make it ask again.
bool LWServerClientBluetooth::acceptsWithoutAsking(PeerPicker&, PeerSession& session, const std::string& peerID)
{
    return m_remembered.recognise(rememberedNameOf(session, peerID), session.fingerprintForPeer(peerID))
        == RememberedPeers::Recognition::Known;
}

void LWServerClientBluetooth::approveKey(const std::string& fingerprint) { m_approvedKeys.insert(fingerprint); }

void LWServerClientBluetooth::didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID)
{
    Log::write("receiveConnection");
    if (m_peerPicker && m_peerPicker->isVisible()) {
        const std::shared_ptr<PeerPicker> picker = m_peerPicker;
        picker->didReceiveConnectionRequestFromPeer(session, peerID);
        return;
    }
    const std::string name = rememberedNameOf(session, peerID);
    const std::string key = session.fingerprintForPeer(peerID);
    const RememberedPeers::Recognition recognition = m_remembered.recognise(name, key);
    if (recognition == RememberedPeers::Recognition::Known) {
        const Status accepted = session.acceptConnectionFromPeer(peerID);
        if (!accepted)
            Log::write("error : %s", accepted.error().c_str());
        return;
    }
    if (recognition == RememberedPeers::Recognition::KeyChanged)
        Log::write("%s asks to connect with another key (%s) than remembered (%s)", name.c_str(),
            Fingerprint::shortForm(key).c_str(), Fingerprint::shortForm(*m_remembered.fingerprintFor(name)).c_str());
    if (!m_collaborators.alertPresenter) {
        Log::write("no one to ask about %s, connection declined", name.c_str());
        session.denyConnectionFromPeer(peerID);
        return;
    }
    m_recievePeerID = peerID;
    // Each alert answers for its own peer: a second request may arrive while the first alert
    // waits in the queue, and accepting must never reach a device the user did not see.
    // A person who accepts a device whose key changed, both keys in front of them, agrees to the
    // new key; a presenter that answers by itself does not.
    const bool consentToKey = recognition == RememberedPeers::Recognition::KeyChanged
        && m_collaborators.alertPresenter->answeredByAPerson();
    const auto answer = [this, alive = std::weak_ptr<bool>(m_alive), peerID, consentToKey, key](bool accept) {
        const auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive)
            return;
        if (accept && consentToKey)
            m_approvedKeys.insert(key);
        if (accept)
            (void)currentSession().acceptConnectionFromPeer(peerID);
        else
            currentSession().denyConnectionFromPeer(peerID);
        if (m_recievePeerID == peerID)
            m_recievePeerID.reset();
    };
    std::vector<AlertButton> buttons;
    buttons.push_back({localized("Accept"), AlertButtonKind::Positive, [answer] { answer(true); }});
    buttons.push_back({localized("Decline"), AlertButtonKind::Destructive, [answer] { answer(false); }});
    m_collaborators.alertPresenter->addToDisplayQueue(
        connectionRequestText(name, key, recognition, m_remembered.fingerprintFor(name).value_or("")),
        std::move(buttons));
}

std::string LWServerClientBluetooth::questionForConnectionRequest(
    PeerPicker&, PeerSession& session, const std::string& peerID)
{
    const std::string name = rememberedNameOf(session, peerID);
    const std::string key = session.fingerprintForPeer(peerID);
    return connectionRequestText(
        name, key, m_remembered.recognise(name, key), m_remembered.fingerprintFor(name).value_or(""));
}

void LWServerClientBluetooth::connectionWithPeerFailed(
    PeerSession& session, const std::string& peerID, const std::string& error)
{
    if (m_peerPicker && m_peerPicker->isVisible()) {
        const std::shared_ptr<PeerPicker> picker = m_peerPicker;
        picker->connectionWithPeerFailed(session, peerID, error);
    }
    Log::write("connection failed : %s", error.c_str());
}

void LWServerClientBluetooth::didFailWithError(PeerSession& session, const std::string& error)
{
    if (m_peerPicker && m_peerPicker->isVisible()) {
        const std::shared_ptr<PeerPicker> picker = m_peerPicker;
        picker->didFailWithError(session, error);
    }
    Log::write("session did fail : %s", error.c_str());
}

void LWServerClientBluetooth::receiveData(Packet data, const std::string& fromPeer, PeerSession&, void*)
{
    if (m_delegate)
        m_delegate->recieveData(std::move(data), fromPeer);
}

} // namespace orbisend
