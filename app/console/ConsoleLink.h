#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/console/CliCommand.h"
#include "app/console/ConsolePresenter.h"
#include "bluetooth/HeadlessPeerPicker.h"
#include "bluetooth/LWServerClientBluetooth.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "transfer/PeerTransfer.h"
#include "transfer/TransferEngine.h"

namespace orbisend {

// The link session of the sending and receiving commands: the peer transfer (the link and its
// engine) with the console presenter, and the way the process ends once the last control message
// has left. Main thread only.
class ConsoleLink final {
public:
    struct Hooks {
        std::function<void(PeerState state)> stateChanged;
        // The picker's list of peers changed while browsing.
        std::function<void()> peersChanged;
    };

    ConsoleLink(CliContext& context, PhotoLibrary& library, ConsolePresenter::Options presenterOptions,
        TransferEvents events, Hooks hooks);
    ~ConsoleLink();

    enum class Ending { Now, AfterPeerLeaves };
    // Ends the process with code, printing message (to stderr unless it is a success), once what
    // was sent has left; AfterPeerLeaves waits (up to a second) for the peer to close the link.
    void finish(int code, const std::string& message = {}, Ending ending = Ending::Now);
    bool finished() const { return m_finished; }

    ConsolePresenter& presenter() { return *m_presenter; }
    PeerTransfer& transfer() { return *m_transfer; }
    LWServerClientBluetooth& bluetooth() { return m_transfer->bluetooth(); }
    TransferEngine& engine() { return m_transfer->engine(); }
    // The picker on screen now, if any: the session drops it once a peer connects or the user
    // cancels, and a retry timer may ask after that.
    HeadlessPeerPicker* picker() const;
    bool connected() const { return m_transfer->connected(); }

private:
    void quitWhenFlushed(int code, int ticks);

    CliContext& m_context;
    Hooks m_hooks;
    NotificationCenter& m_center = NotificationCenter::defaultCenter();
    std::unique_ptr<ConsolePresenter> m_presenter;
    std::unique_ptr<OperationQueue> m_queue;
    std::unique_ptr<PeerTransfer> m_transfer;
    Timer m_settleTimer;
    bool m_finished = false;
    bool m_waitForPeer = false;
};

// An absent confirmation key reads as the first-run default (asking), not as "off": a fresh home
// must not accept everything silently.
bool settingOrFirstRunYes(std::string_view key);

} // namespace orbisend
