#include "transfer/TransferEngine.h"

#include "common/NotificationObjects.h"
#include "foundation/DisplayName.h"
#include "foundation/Files.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

constexpr const char* cancelQuestion = localizable("Are you sure you want to cancel the action ?");

} // namespace

namespace Messages = TransferMessages;

TransferEngine::TransferEngine(Dependencies dependencies)
    : showSendMsg(m_context.showSendMsg)
    , showReceiveMsg(m_context.showReceiveMsg)
    , m_context(std::move(dependencies), this)
    , m_sender(m_context, [this] { return m_receiver.isBusy(); })
    , m_receiver(m_context, [this] { return m_sender.isSending(); })
{
    m_context.runningChanged = [this] {
        keepSessionAwake();
        if (m_introductionOwed && !m_sender.isSending())
            introduceToPeers();
        // Asking whether to cancel what has ended would leave a question with nothing behind it.
        if (m_cancelAsked && isIdle()) {
            m_cancelAsked = false;
            m_context.presenter.withdrawAlert(localized(cancelQuestion));
        }
    };
    applySettings();
}

TransferEngine::~TransferEngine()
{
    m_context.runningChanged = [] {};
    if (m_keepingAwake)
        m_context.inhibitor->release();
    m_context.queue.cancelAllOperations();
}

void TransferEngine::keepSessionAwake()
{
    const bool running = m_sender.isSending() || m_receiver.isReceiving();
    if (m_context.inhibitor == nullptr || running == m_keepingAwake)
        return;
    m_keepingAwake = running;
    if (running)
        m_context.inhibitor->inhibit(localized("A transfer is running"));
    else
        m_context.inhibitor->release();
}

void TransferEngine::applySettings()
{
    m_context.showSendMsg = m_context.defaults.boolForKey(SendMsgKey);
    m_context.showReceiveMsg = m_context.defaults.boolForKey(ReceiveMsgKey);
}

TransferFileType TransferEngine::fileType() const
{
    return m_receiver.isBusy() ? m_receiver.fileType() : m_sender.fileType();
}

bool TransferEngine::multipleSend() const
{
    return m_receiver.isBusy() ? m_receiver.multipleSend() : m_sender.multipleSend();
}

// ---------------------------------------------------------------------------------------------
// Picker deliveries and answers.

void TransferEngine::didFinishPickingMediaWithInfo(
    ELCImagePickerController*, const OneOrSeveral<LibraryAssetRecord>& info)
{
    m_sender.didFinishPickingMediaWithInfo(info);
}

void TransferEngine::didFinishCaptureMediaWithInfo(ELCImagePickerController*, const CaptureRecord& info)
{
    m_sender.didFinishCaptureMediaWithInfo(info);
}

void TransferEngine::didFinishPickingContactWithInfo(ELCImagePickerController*, const OneOrSeveral<ContactRecord>& info)
{
    m_sender.didFinishPickingContactWithInfo(info);
}

void TransferEngine::didFinishPickingSocialMediaWithInfo(
    ELCImagePickerController*, const OneOrSeveral<SocialPhotoRecord>& info)
{
    m_sender.didFinishPickingSocialMediaWithInfo(info);
}

void TransferEngine::elcImagePickerControllerDidCancel(ELCImagePickerController*)
{
    m_sender.elcImagePickerControllerDidCancel();
}

void TransferEngine::alertView(ConfirmationTag tag, int clickedButtonAtIndex)
{
    switch (tag) {
    case ConfirmationTag::Sending:
        m_sender.confirmationAnswered(clickedButtonAtIndex);
        break;
    case ConfirmationTag::Receiving:
        m_receiver.confirmationAnswered(clickedButtonAtIndex);
        break;
    }
}

void TransferEngine::cancelTransfer()
{
    if (isIdle() || m_cancelAsked)
        return;
    m_cancelAsked = true;
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.presenter.queueAlert(localized(cancelQuestion), localized("No"),
        [this, alive] {
            if (!alive.expired())
                m_cancelAsked = false;
        },
        {{localized("Yes"), AlertButtonKind::Destructive, [this, alive] {
              if (alive.expired())
                  return;
              m_cancelAsked = false;
              cancelNow();
          }}});
}

void TransferEngine::cancelNow()
{
    if (isIdle())
        return;
    const std::optional<std::string> peer = m_context.counterpart;
    // What the user cancels is not an interruption to resume later.
    m_sender.cancelledByUser();
    if (m_receiver.isBusy() && !m_receiver.isReceiving()) {
        // The question is still up: the offer is declined as the user would.
        m_receiver.confirmationAnswered(0);
        return;
    }
    if (!peer || !m_context.peerSpeaks(*peer, Messages::Feature::cancel)) {
        // A peer that cannot hear a cancel (an older one, or none chosen yet) learns it from the
        // link going down.
        m_context.link.dissconectFromPeer();
        dropQueuedPackets();
        m_context.removeLoadingView();
        m_receiver.abandonItem();
        return;
    }
    m_context.transferStringTo(*peer, Messages::cancel);
    if (m_sender.isSending()) {
        // A cancel as long as what is left of the item would be read as its last bytes; the
        // second one then arrives after the item and reads as the cancel.
        if (m_sender.itemBytesLeft() == Messages::cancel.size())
            m_context.transferStringTo(*peer, Messages::cancel);
        m_sender.cancel();
    } else {
        m_receiver.cancel();
    }
    m_context.showMessageWithText(localized("The transfer was cancelled"), NoticeKind::Success);
}

void TransferEngine::peerCancelled(const std::string& peer)
{
    if (!m_context.peerSpeaks(peer, Messages::Feature::cancel)) {
        // What a peer without the feature meant by it: end what that peer sent.
        if (m_receiver.transferPeer())
            dropQueuedPackets();
        else
            dropQueuedPacketsOf(peer);
        m_receiver.receivedCancel();
        return;
    }
    // Packets of the cancelled transfer came before the cancel and are processed; those after it
    // (a new offer) stay.
    if (m_receiver.transferPeer() == peer) {
        m_receiver.receivedCancel();
    } else if (m_sender.isSending() && m_context.counterpart == peer) {
        m_sender.cancel();
    } else if (m_sender.isSending() && !m_context.counterpart) {
        m_sender.declined(peer);
        return;
    } else {
        // Both sides cancelled at once, or the transfer had ended.
        Log::write("cancel of %s for no running transfer ignored", peer.c_str());
        return;
    }
    m_context.showMessageWithText(
        localizedFormat("%@ cancelled the transfer", {m_context.peerName(peer)}), NoticeKind::Error);
}

// ---------------------------------------------------------------------------------------------
// Received packets.

void TransferEngine::recieveData(Packet data, const std::string& fromPeer)
{
    // What cannot belong to an accepted transfer is dropped as it arrives, so it never takes memory.
    const std::optional<std::string>& owner = m_receiver.transferPeer();
    bool areMediaIgnored = false;
    if (!owner && !m_answeredBusy.empty())
        m_answeredBusy.clear();
    // A peer's features are taken as they arrive, also from a peer outside the running
    // transfer; from the transfer's own peer the packet may be item bytes and waits its turn.
    if ((!owner || *owner != fromPeer) && data.size() <= longestControlMessage
        && Messages::returnMessageFromData(data, areMediaIgnored) == MessageCode::Features) {
        m_context.setPeerFeatures(
            fromPeer, Messages::featuresOf(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
        m_sender.peerIntroduced(fromPeer);
        return;
    }
    // The receiver's word that its copy is damaged ends the sending at once: the link it
    // closes next would drop the word with the queue.
    if (!owner && m_sender.isSending() && data.size() == Messages::damaged.size()
        && std::equal(data.begin(), data.end(), Messages::damaged.begin())) {
        m_sender.damagedAtPeer(fromPeer);
        return;
    }
    // Outside a transfer, "llfnsh" is a sender's word that it heard the last single item's
    // "svd": taken at once, as a receiver that is done may close the link before its turn.
    if (!owner && !m_sender.isSending() && data.size() == Messages::listFinished.size()
        && std::equal(data.begin(), data.end(), Messages::listFinished.begin())) {
        m_receiver.senderHeardStored(fromPeer);
        return;
    }
    if (owner && *owner != fromPeer) {
        answerOfferWhileBusy(data, fromPeer);
        dropped(fromPeer, data.size(), "a transfer of another link is running");
        return;
    }
    if (data.size() > longestControlMessage && !m_receiver.isReceiving()) {
        dropped(fromPeer, data.size(), "item bytes outside an accepted transfer");
        return;
    }
    const std::size_t cost = data.size() + packetOverhead;
    std::size_t& share = m_queuedBytesOfPeer[fromPeer];
    if (!owner && !m_sender.isSending() && share + cost > idleShareOfPeer) {
        dropped(fromPeer, data.size(), "more packets than a peer may have waiting while nothing is sent or received");
        return;
    }
    share += cost;
    m_queuedBytes += cost;
    m_operationsArray.push_back({std::move(data), fromPeer});
    if (!m_readingPaused && m_queuedBytes > queueHighWater) {
        m_readingPaused = true;
        m_context.link.setReadingPaused(true);
    }
    if (!m_isStarted) {
        m_isStarted = true;
        unPackReceieveData();
    }
}

// Another device's offer while this one receives: it hears at once that this side is busy instead
// of waiting for an answer that never comes, once per transfer, so a flood of offers is not a
// flood of answers.
void TransferEngine::answerOfferWhileBusy(std::span<const std::uint8_t> data, const std::string& fromPeer)
{
    if (data.size() > longestControlMessage)
        return;
    bool areMedia = false;
    const MessageCode code = Messages::returnMessageFromData(data, areMedia);
    if (code != MessageCode::Offer && code != MessageCode::ListOffer)
        return;
    if (m_answeredBusy.size() >= mostBusyAnswers || !m_answeredBusy.insert(fromPeer).second)
        return;
    m_receiver.refuseBusy(fromPeer);
}

void TransferEngine::dropped(const std::string& fromPeer, std::size_t bytes, const char* why)
{
    ++m_droppedPackets;
    // A peer can send millions of these; the log learns once per peer.
    if (m_loggedDrops.size() > 64)
        m_loggedDrops.clear();
    if (m_loggedDrops.insert(fromPeer).second)
        Log::write("dropping packets of %s (%zu bytes first): %s", fromPeer.c_str(), bytes, why);
}

void TransferEngine::packetLeftQueue(const QueuedPacket& packet)
{
    const std::size_t cost = packet.bytes.size() + packetOverhead;
    m_queuedBytes -= std::min(m_queuedBytes, cost);
    if (const auto share = m_queuedBytesOfPeer.find(packet.fromPeer); share != m_queuedBytesOfPeer.end()) {
        share->second -= std::min(share->second, cost);
        if (share->second == 0)
            m_queuedBytesOfPeer.erase(share);
    }
    if (m_readingPaused && m_queuedBytes < queueLowWater) {
        m_readingPaused = false;
        m_context.link.setReadingPaused(false);
    }
}

void TransferEngine::unPackReceieveData()
{
    if (m_operationsArray.empty()) {
        m_isStarted = false;
        return;
    }
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    const std::uint64_t chain = m_packetChain;
    m_context.queue.addOperation(
        [this, alive, chain] {
            // Several packets per operation, still one at a time and in order: a loop task per
            // 5000-byte packet cost more than writing it.
            for (int count = 0; count < packetsPerOperation && !alive.expired() && chain == m_packetChain
                 && !m_operationsArray.empty();
                 ++count) {
                QueuedPacket packet = std::move(m_operationsArray.front());
                m_operationsArray.pop_front();
                packetLeftQueue(packet);
                processPacket(packet);
            }
        },
        [this, alive, chain] {
            // A drop in between started afresh; this chain ends.
            if (!alive.expired() && chain == m_packetChain)
                unPackReceieveData();
        });
}

void TransferEngine::processPacket(const QueuedPacket& queued)
{
    // A transfer belongs to the link it was offered on; another link's packets change nothing.
    if (const std::optional<std::string>& owner = m_receiver.transferPeer()) {
        if (*owner != queued.fromPeer) {
            answerOfferWhileBusy(queued.bytes, queued.fromPeer);
            dropped(queued.fromPeer, queued.bytes.size(), "a transfer of another link is running");
            return;
        }
        m_receiver.heardFromPeer();
    }
    const Packet& packet = queued.bytes;
    const MessageCode code = m_receiver.classify(packet);
    std::vector<std::string> components;
    if (code == MessageCode::Offer || code == MessageCode::ListOffer || code == MessageCode::DeviceName
        || code == MessageCode::ListItemHeader || code == MessageCode::Holding || code == MessageCode::ItemIdentity
        || code == MessageCode::Digest)
        components
            = Messages::pathComponents(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));

    switch (code) {
    case MessageCode::Offer:
        m_receiver.receivedOffer(components, queued.fromPeer);
        break;
    case MessageCode::ListOffer:
        m_receiver.receivedListOffer(components, queued.fromPeer);
        break;
    case MessageCode::Accept:
        m_sender.accepted(queued.fromPeer);
        break;
    case MessageCode::Decline:
        m_sender.declined(queued.fromPeer);
        break;
    case MessageCode::Busy:
        m_sender.busy(queued.fromPeer);
        break;
    case MessageCode::ItemStored:
        m_sender.itemStoredByPeer(queued.fromPeer);
        break;
    case MessageCode::GoOn:
        m_sender.goOn(queued.fromPeer);
        break;
    case MessageCode::ThumbnailRequest:
        m_sender.thumbnailRequested(queued.fromPeer);
        break;
    case MessageCode::ItemFinished:
        m_receiver.receivedItemFinished();
        break;
    case MessageCode::Pause:
        m_receiver.receivedPause();
        break;
    case MessageCode::ItemBytes:
        if (!m_receiver.isReceiving())
            dropped(queued.fromPeer, packet.size(), "item bytes outside an accepted transfer");
        m_receiver.receivedItemBytes(packet);
        break;
    case MessageCode::DeviceName: {
        const std::string name = sanitizedDisplayName(Messages::deviceNameOf(packet));
        m_context.setPeerName(queued.fromPeer, name);
        m_context.presenter.setPeer(name, Messages::readFlag(components.back()));
        break;
    }
    case MessageCode::Cancel:
        // A peer's cancel ends what that peer sent; another peer's offer waiting in the queue
        // stays.
        peerCancelled(queued.fromPeer);
        break;
    case MessageCode::ListItemHeader:
        m_receiver.receivedListItemHeader(components);
        break;
    case MessageCode::ListFinished:
        if (!m_receiver.isReceiving())
            m_receiver.senderHeardStored(queued.fromPeer);
        m_receiver.receivedListFinished();
        break;
    case MessageCode::ListSummary:
        m_receiver.receivedListSummary(
            std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()), queued.fromPeer);
        break;
    case MessageCode::FileName:
        m_receiver.receivedFileName(Messages::fileNameOf(packet));
        break;
    case MessageCode::Features:
        m_context.setPeerFeatures(queued.fromPeer,
            Messages::featuresOf(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size())));
        m_sender.peerIntroduced(queued.fromPeer);
        break;
    case MessageCode::Holding:
        m_sender.heldByPeer(components, queued.fromPeer);
        break;
    case MessageCode::ItemIdentity:
        m_receiver.receivedItemIdentity(components);
        break;
    case MessageCode::Digest:
        m_receiver.receivedDigest(components);
        break;
    case MessageCode::Damaged:
        m_sender.damagedAtPeer(queued.fromPeer);
        break;
    }
}

void TransferEngine::dropQueuedPackets()
{
    m_operationsArray.clear();
    m_context.queue.cancelAllOperations();
    m_isStarted = false;
    ++m_packetChain;
    m_queuedBytes = 0;
    m_queuedBytesOfPeer.clear();
    if (m_readingPaused) {
        m_readingPaused = false;
        m_context.link.setReadingPaused(false);
    }
}

void TransferEngine::dropQueuedPacketsOf(const std::string& peer)
{
    std::erase_if(m_operationsArray, [&](const QueuedPacket& packet) {
        if (packet.fromPeer != peer)
            return false;
        packetLeftQueue(packet);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Link state.

void TransferEngine::peerLeft(const std::string& peerID)
{
    m_context.forgetPeerFeatures(peerID);
    if (m_receiver.transferPeer() != peerID) {
        // What it left waiting (an offer, say) must not ask the user about a device that is gone.
        dropQueuedPacketsOf(peerID);
        return;
    }
    dropQueuedPackets();
    m_receiver.linkLost();
    m_context.presenter.hideActivity();
    m_context.removeLoadingView();
    m_context.showMessageWithText(localized("You are disconnected"), NoticeKind::Success);
}

void TransferEngine::introduceToPeers()
{
    m_introductionOwed = false;
    // The features go first: by the time a peer hears the name, it knows what this side speaks.
    for (const std::string& message :
        {Messages::features(), Messages::deviceName(sanitizedDisplayName(m_context.deviceName()), m_context.isPad)})
        m_context.link.sendDataToPeers(
            std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

void TransferEngine::bluetoothChangedState(PeerState state, const std::string& currentPeerName)
{
    const bool wasIdle = isIdle();
    switch (state) {
    case PeerState::Connected:
        m_context.presenter.playSound(Sound::Connected);
        // Another device joining must not touch the packets of the devices already here: a
        // running transfer's, or an offer waiting to be read.
        // To every peer: the one that just came does not belong to a running transfer.
        // The introduction goes to every peer, so while this side sends an item it waits: the
        // receiving peer would take it for bytes of the item.
        if (m_sender.isSending())
            m_introductionOwed = true;
        else
            introduceToPeers();
        m_context.showMessageWithText(
            localizedFormat("You are connected to %@", {currentPeerName}), NoticeKind::Success);
        break;
    case PeerState::Disconnected:
        m_context.presenter.playSound(Sound::Disconnected);
        m_context.showMessageWithText(localized("You are disconnected"), NoticeKind::Success);
        m_context.presenter.hideActivity();
        dropQueuedPackets();
        m_context.forgetAllPeerFeatures();
        m_introductionOwed = false;
        m_receiver.linkLost();
        m_sender.linkLost();
        break;
    case PeerState::Available:
    case PeerState::Unavailable:
    case PeerState::Connecting:
        break;
    }
    m_context.center.post(StateNot, stateNotObject(state), this);
    // The overlay carries the only Cancel button: it goes with our transfer, not with every report.
    if (wasIdle || state == PeerState::Disconnected)
        m_context.removeLoadingView();
}

} // namespace orbisend
