#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "common/ApplicationNotifications.h"
#include "foundation/FileSystem.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/SleepInhibitor.h"
#include "platform/photos/PhotoLibrary.h"
#include "transfer/TransferLink.h"
#include "transfer/TransferPresenter.h"

namespace orbisend {

// What an item is, on both sides of a transfer. Captured and social items travel as images or
// videos; the kind tells the sender where their bytes are.
enum class TransferFileType : int { Image = 0, Video = 1, Contact = 2, Captured = 3, Social = 4 };

// What front ends that run without screens follow: they exit or print on these.
struct TransferEvents {
    // Receiving: an item was stored (true) or could not be (false); "svd" went out either way.
    std::function<void(bool stored)> itemStored;
    // Receiving: the sender's list is over.
    std::function<void()> listReceived;
    // Sending: the transfer is over; true when the peer stored every item.
    std::function<void(bool delivered)> sendingEnded;
    // Sending: the peer declined because it is in another transfer (sendingEnded follows).
    std::function<void()> peerBusy;
    // Receiving: bytes of the current item written so far, of the announced size.
    std::function<void(std::uint64_t received, std::uint64_t total)> receiveProgress;
    // Either side: an item continues from offset of its size, the bytes before kept from an
    // interrupted transfer.
    std::function<void(std::uint64_t offset, std::uint64_t total)> itemResumed;
    // Sending: items of a resumed list the peer had stored already, left out.
    std::function<void()> itemAlreadyStored;
    // Sending: bytes of the current item handed to the link so far.
    std::function<void(std::uint64_t sent, std::uint64_t total)> sendProgress;
};

// Thumbnail threads of the front ends: on two cores, two make a list of photos without an
// embedded thumbnail a third faster, and change nothing for lists of photos with one.
inline constexpr int frontEndThumbnailThreads = 2;

// What the sending and the receiving halves of the engine share: their collaborators, the ways
// out to the peer and to the user, and the token that late callbacks check. Main thread only.
class TransferContext {
public:
    struct Dependencies {
        RunLoop& loop;
        OperationQueue& queue;
        TransferLink& link;
        TransferPresenter& presenter;
        PhotoLibrary& library;
        AddressBook& addressBook;
        UserDefaults& defaults;
        NotificationCenter& center;
        std::filesystem::path libraryFolder;
        FileSystem& files = FileSystem::posix();
        // The name this device shows its peer and whether it is a tablet.
        std::function<std::string()> deviceName = [] { return std::string("Orbisend"); };
        bool isPad = false;
        // Runs when a received list ends (the remote notice poller starts then).
        std::function<void()> startNotifications = [] {};
        // Threads that make the thumbnails of the list items ahead; with none they are made on
        // the loop, where a test driving the loop by hand sees every step.
        int thumbnailThreads = 0;
        // Held while a transfer runs, so the session does not sleep in the middle; none: nothing.
        SleepInhibitor* inhibitor = nullptr;
    };

    // sender identifies the engine in the notices it posts.
    TransferContext(Dependencies dependencies, const void* sender);
    ~TransferContext();
    TransferContext(const TransferContext&) = delete;
    TransferContext& operator=(const TransferContext&) = delete;

    RunLoop& loop;
    OperationQueue& queue;
    TransferLink& link;
    TransferPresenter& presenter;
    PhotoLibrary& library;
    AddressBook& addressBook;
    UserDefaults& defaults;
    NotificationCenter& center;
    const std::filesystem::path libraryFolder;
    FileSystem& files;
    const std::function<std::string()> deviceName;
    const bool isPad;
    const std::function<void()> startNotifications;
    const int thumbnailThreads;
    SleepInhibitor* const inhibitor;
    TransferEvents events;
    // Told whenever a transfer may have begun or ended (the engine keeps the session awake).
    std::function<void()> runningChanged = [] {};

    // The confirmation flags, copied from the settings on every change.
    bool showSendMsg = true;
    bool showReceiveMsg = true;

    // The peer of the running transfer: the one whose offer was taken, or the one that took this
    // side's offer. While there is one, every packet goes to it alone; before, an offer goes to
    // every connected peer.
    std::optional<std::string> counterpart;

    // What a connected peer said it understands beyond the base protocol; nothing for a peer
    // that never said (an older one).
    bool peerSpeaks(const std::string& peer, std::string_view feature) const;
    // The running transfer's peer speaks it.
    bool counterpartSpeaks(std::string_view feature) const { return counterpart && peerSpeaks(*counterpart, feature); }
    void setPeerFeatures(const std::string& peer, const std::vector<std::string>& features);
    void forgetPeerFeatures(const std::string& peer)
    {
        m_peerFeatures.erase(peer);
        m_peerNames.erase(peer);
    }
    void forgetAllPeerFeatures()
    {
        m_peerFeatures.clear();
        m_peerNames.clear();
    }
    // The name a peer gave in its device-name message; its link name until it gave one.
    std::string peerName(const std::string& peer) const;
    void setPeerName(const std::string& peer, const std::string& name) { m_peerNames[peer] = name; }

    void transferString(std::string_view text);
    void sendPacket(std::span<const std::uint8_t> bytes);
    void sendPackets(std::span<const std::span<const std::uint8_t>> packets);
    void sendLaidOutPackets(const LaidOutPackets& packets);
    // To one peer, whatever the running transfer: answers to a peer that is not part of it.
    void transferStringTo(const std::string& peer, std::string_view text);
    // storedFile: a received file the notice is about (the window offers to show or open it).
    void showMessageWithText(const std::string& text, NoticeKind kind, const std::string& storedFile = {});
    // Hides the overlay and blanks its bar once it has faded.
    void removeLoadingView();
    std::filesystem::path temporaryFile() const { return libraryFolder / "tmpFile.mov"; }

    // Expires with the engine: callbacks of the photo library and the queue hold a weak copy.
    std::weak_ptr<bool> aliveToken() const { return m_alive; }

private:
    const void* m_sender;
    Timer m_blankOverlay;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> m_peerFeatures;
    std::map<std::string, std::string, std::less<>> m_peerNames;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
