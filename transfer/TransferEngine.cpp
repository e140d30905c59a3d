#include "transfer/TransferEngine.h"

#include "foundation/Files.h"
#include "foundation/Localization.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace Messages = TransferMessages;

TransferEngine::TransferEngine(Dependencies dependencies)
    : showSendMsg(m_context.showSendMsg)
    , showReceiveMsg(m_context.showReceiveMsg)
    , m_context(std::move(dependencies), this)
    , m_sender(m_context, m_receiver)
    , m_receiver(m_context, m_sender)
{
    applySettings();
}

TransferEngine::~TransferEngine() { m_context.queue.cancelAllOperations(); }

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
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.presenter.queueAlert(localized("Are you sure you want to cancel the action ?"), localized("No"), {},
        {{localized("Yes"), AlertButtonKind::Destructive, [this, alive] {
              if (alive.expired())
                  return;
              m_context.link.dissconectFromPeer();
              dropQueuedPackets();
              m_context.removeLoadingView();
              m_receiver.abandonItem();
          }}});
}

// ---------------------------------------------------------------------------------------------
// Received packets.

void TransferEngine::recieveData(Data data, const std::string&)
{
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.queue.addOperation([this, alive, packet = std::move(data)]() mutable {
        if (alive.expired())
            return;
        m_operationsArray.push_back(std::move(packet));
        if (!m_isStarted && !m_operationsArray.empty()) {
            m_isStarted = true;
            unPackReceieveData();
        }
    });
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
                const Data packet = std::move(m_operationsArray.front());
                m_operationsArray.pop_front();
                processPacket(packet);
            }
        },
        [this, alive, chain] {
            // A drop in between started afresh; this chain ends.
            if (!alive.expired() && chain == m_packetChain)
                unPackReceieveData();
        });
}

void TransferEngine::processPacket(const Data& packet)
{
    const MessageCode code = m_receiver.classify(packet);
    std::vector<std::string> components;
    if (code == MessageCode::Offer || code == MessageCode::ListOffer || code == MessageCode::DeviceName
        || code == MessageCode::ListItemHeader)
        components
            = Messages::pathComponents(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));

    switch (code) {
    case MessageCode::Offer:
        m_receiver.receivedOffer(components);
        break;
    case MessageCode::ListOffer:
        m_receiver.receivedListOffer(components);
        break;
    case MessageCode::Accept:
        m_sender.accepted();
        break;
    case MessageCode::Decline:
        m_sender.declined();
        break;
    case MessageCode::ItemStored:
        m_sender.itemStoredByPeer();
        break;
    case MessageCode::GoOn:
        m_sender.goOn();
        break;
    case MessageCode::ThumbnailRequest:
        m_sender.thumbnailRequested();
        break;
    case MessageCode::ItemFinished:
        m_receiver.receivedItemFinished();
        break;
    case MessageCode::Pause:
        m_receiver.receivedPause();
        break;
    case MessageCode::ItemBytes:
        m_receiver.receivedItemBytes(packet);
        break;
    case MessageCode::DeviceName:
        m_context.presenter.setPeer(components[1], Messages::readFlag(components[2]));
        break;
    case MessageCode::Cancel:
        dropQueuedPackets();
        m_receiver.receivedCancel();
        break;
    case MessageCode::ListItemHeader:
        m_receiver.receivedListItemHeader(components);
        break;
    case MessageCode::ListFinished:
        m_receiver.receivedListFinished();
        break;
    case MessageCode::Unused:
        break;
    }
}

void TransferEngine::dropQueuedPackets()
{
    m_operationsArray.clear();
    m_context.queue.cancelAllOperations();
    m_isStarted = false;
    ++m_packetChain;
}

// ---------------------------------------------------------------------------------------------
// Link state.

void TransferEngine::bluetoothChangedState(PeerState state, const std::string& currentPeerName)
{
    switch (state) {
    case PeerState::Connected:
        m_context.presenter.playSound(Sound::Connected);
        dropQueuedPackets();
        m_context.transferString(Messages::deviceName(m_context.deviceName(), m_context.isPad));
        m_context.showMessageWithText(
            localizedFormat("You are connected to %@", {currentPeerName}), NoticeKind::Success);
        break;
    case PeerState::Disconnected:
        m_context.presenter.playSound(Sound::Disconnected);
        m_context.showMessageWithText(localized("You are disconnected"), NoticeKind::Success);
        m_context.presenter.hideActivity();
        dropQueuedPackets();
        m_receiver.linkLost();
        m_sender.linkLost();
        break;
    case PeerState::Available:
    case PeerState::Unavailable:
    case PeerState::Connecting:
        break;
    }
    m_context.center.post(StateNot, Value(static_cast<int>(state)), this);
    m_context.removeLoadingView();
}

} // namespace orbisend
