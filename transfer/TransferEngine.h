#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "common/ELCImagePickerControllerDelegate.h"
#include "platform/peer/PeerSession.h"
#include "transfer/ContactCardItem.h"
#include "transfer/TransferContext.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferReceiver.h"
#include "transfer/TransferSender.h"

namespace orbisend {

// The transfer half of the main view controller. It queues the packets of the link and hands
// them, one at a time and in order, to its sending or its receiving half, and it follows the
// link's state. One device takes part in one transfer at a time, as sender or receiver. It
// reaches the user only through its presenter and notices.
class TransferEngine final : public ELCImagePickerControllerDelegate {
public:
    using Dependencies = TransferContext::Dependencies;
    using Events = TransferEvents;

    explicit TransferEngine(Dependencies dependencies);
    ~TransferEngine() override;
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    void setEvents(Events events) { m_context.events = std::move(events); }

    // The confirmation flags, copied from the settings on every change.
    bool& showSendMsg;
    bool& showReceiveMsg;
    void applySettings();

    // Picker deliveries.
    void didFinishPickingMediaWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<LibraryAssetRecord>& info) override;
    void didFinishCaptureMediaWithInfo(ELCImagePickerController* picker, const CaptureRecord& info) override;
    void didFinishPickingContactWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<ContactRecord>& info) override;
    void didFinishPickingSocialMediaWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<SocialPhotoRecord>& info) override;
    void elcImagePickerControllerDidCancel(ELCImagePickerController* picker) override;

    // Answer of a confirmation; index 1 is "Yes".
    void alertView(ConfirmationTag tag, int clickedButtonAtIndex);

    // From the peer session.
    void recieveData(Packet data, const std::string& fromPeer);
    void bluetoothChangedState(PeerState state, const std::string& currentPeerName);
    // One of several connected peers left: only a transfer from that peer ends.
    void peerLeft(const std::string& peerID);

    void transferString(std::string_view text) { m_context.transferString(text); }
    // Asks the user, then cancels; the question goes when the transfer ends meanwhile.
    void cancelTransfer();
    // Cancels at once. A peer that speaks "cancel" hears it and the link stays; with any other
    // the link ends. The unfinished item is dropped; what was stored stays.
    void cancelNow();
    void removeLoadingView() { m_context.removeLoadingView(); }
    void showMessageWithText(const std::string& text, NoticeKind kind) { m_context.showMessageWithText(text, kind); }

    std::filesystem::path pathForNr(int number) const { return m_sender.pathForNr(number); }
    Image getThumbImageFromPath(const std::filesystem::path& path) const { return contactThumbnailFromPath(path); }
    static std::string formattedFileSize(std::uint64_t bytes) { return TransferMessages::formattedFileSize(bytes); }

    // State, for the front ends and tests.
    bool isSending() const { return m_sender.isSending(); }
    bool isReceiving() const { return m_receiver.isReceiving(); }
    // What the offer being asked about or received holds (bytes, photos, videos, contacts); for
    // a list only when its sender announced it.
    const std::optional<ListSummary>& offerSummary() const { return m_receiver.offerSummary(); }
    bool peerSpeaks(const std::string& peer, std::string_view feature) const
    {
        return m_context.peerSpeaks(peer, feature);
    }
    bool isIdle() const { return !m_sender.isSending() && !m_receiver.isBusy(); }
    // Whether items a peer holds a part of continue where they stopped (on by default).
    void setResumes(bool resumes) { m_sender.setResumes(resumes); }
    bool hasInterruptedSending() const { return m_sender.hasInterrupted(); }
    PartialStore& partials() { return m_receiver.partials(); }
    std::filesystem::path temporaryFile() const { return m_context.temporaryFile(); }
    // The kind and list flag of the running transfer, of whichever side runs it.
    TransferFileType fileType() const;
    bool multipleSend() const;

    // How much the engine holds of packets not yet processed; past the first figure it stops
    // reading from the link until it is back under the second.
    static constexpr std::size_t queueHighWater = 4u << 20;
    static constexpr std::size_t queueLowWater = 1u << 20;
    // No control message is longer; a longer packet is item bytes, dropped on arrival unless an
    // accepted transfer is running.
    static constexpr std::size_t longestControlMessage = 512;
    // While nothing is sent or received, what one peer may have waiting in the queue: far more
    // than its messages need (a name, an offer), and too little for a flood to fill the queue and
    // stop the reading of every link, or to make another peer's offer wait behind it for long.
    static constexpr std::size_t idleShareOfPeer = 16u << 10;
    std::size_t queuedBytes() const { return m_queuedBytes; }
    std::uint64_t droppedPackets() const { return m_droppedPackets; }

private:
    struct QueuedPacket {
        Packet bytes;
        std::string fromPeer;
    };
    // What a queued packet costs beyond its bytes, so floods of empty packets count too.
    static constexpr std::size_t packetOverhead = 64;

    // Holds the inhibitor while this device sends or receives, from the offer to the end.
    void keepSessionAwake();
    void unPackReceieveData();
    void processPacket(const QueuedPacket& packet);
    void dropQueuedPackets();
    void dropQueuedPacketsOf(const std::string& peer);
    void dropped(const std::string& fromPeer, std::size_t bytes, const char* why);
    void answerOfferWhileBusy(std::span<const std::uint8_t> data, const std::string& fromPeer);
    void packetLeftQueue(const QueuedPacket& packet);
    // Tells every connected peer what this side speaks and its name.
    void introduceToPeers();
    void peerCancelled(const std::string& peer);

    TransferContext m_context;
    TransferSender m_sender;
    TransferReceiver m_receiver;

    // Received packets wait here and are processed one at a time on the main operation queue.
    static constexpr int packetsPerOperation = 64;
    std::deque<QueuedPacket> m_operationsArray;
    std::size_t m_queuedBytes = 0;
    std::map<std::string, std::size_t, std::less<>> m_queuedBytesOfPeer;
    bool m_readingPaused = false;
    std::uint64_t m_droppedPackets = 0;
    // Peers whose dropped packets were logged already, so a flood costs one log line.
    std::set<std::string> m_loggedDrops;
    // Peers told this side is busy during the running transfer.
    std::set<std::string> m_answeredBusy;
    static constexpr std::size_t mostBusyAnswers = 256;
    bool m_isStarted = false;
    bool m_keepingAwake = false;
    // A peer came while this side was sending: the introduction goes out once the sending ends.
    bool m_introductionOwed = false;
    // The question whether to cancel is up.
    bool m_cancelAsked = false;
    // Bumped when queued packets are dropped, so the processing chain of before stops.
    std::uint64_t m_packetChain = 0;
};

} // namespace orbisend
