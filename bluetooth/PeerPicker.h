#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bluetooth/RememberedPeers.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

class PeerPicker;

// Connection types a picker may offer; only the nearby one exists.
inline constexpr int PeerPickerConnectionTypeNearby = 1 << 1;

// The picker's owner: it lends the session the picker connects through and hears the outcome.
class PeerPickerDelegate {
public:
    virtual ~PeerPickerDelegate() = default;
    virtual PeerSession& sessionForConnectionType(PeerPicker& picker, int connectionType) = 0;
    // The picker's connection is up; the picker stays on screen until told to go.
    virtual void didConnectPeer(PeerPicker& picker, const std::string& peerID, PeerSession& toSession) = 0;
    // The user cancelled; the picker has already left the screen.
    virtual void peerPickerControllerDidCancel(PeerPicker& picker) = 0;
    // What to ask the user about a device that asks to connect while the picker is up; the owner
    // knows whether its key is the one remembered for its name.
    virtual std::string questionForConnectionRequest(PeerPicker&, PeerSession& session, const std::string& peerID)
    {
        return connectionRequestText(session.displayNameForPeer(peerID), session.fingerprintForPeer(peerID),
            RememberedPeers::Recognition::Unknown);
    }
    // Whether a device that asks to connect while the picker is up links without a question: one
    // remembered with the key it proves now was accepted before.
    virtual bool acceptsWithoutAsking(PeerPicker&, PeerSession& session, const std::string& peerID)
    {
        (void)session;
        (void)peerID;
        return false;
    }
    // The warning to put to the user before linking to a device whose name is remembered with
    // another key; empty when its key is the remembered one, or new.
    virtual std::string keyChangeWarning(PeerPicker&, PeerSession& session, const std::string& peerID)
    {
        (void)session;
        (void)peerID;
        return {};
    }
    // The user agreed, knowingly, to link to a device with this key: it may take the place of the
    // key remembered for the device's name once the link is up.
    virtual void approveKey(const std::string& fingerprint) { (void)fingerprint; }
};

// Lists the available devices of the session, connects to the one the user picks, shows the
// connecting and waiting-for-answer states and offers cancel. It asks its delegate for the
// session each time it needs it and never keeps it. While the picker is visible the session's
// owner hands it every report of the session (it is a session delegate too), and the picker
// answers incoming connection requests itself.
class PeerPicker : public PeerSessionDelegate {
public:
    virtual ~PeerPicker() = default;
    virtual void setDelegate(PeerPickerDelegate* delegate) = 0;
    virtual void setConnectionTypesMask(int mask) = 0;
    virtual void show() = 0;
    virtual void dismiss() = 0;
    virtual bool isVisible() const = 0;
};

using PeerPickerFactory = std::function<std::unique_ptr<PeerPicker>()>;

} // namespace orbisend
