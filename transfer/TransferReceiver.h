#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferContext.h"
#include "transfer/TransferMessages.h"

namespace orbisend {

class TransferSender;

// The receiving half of the transfer: it answers offers (asking the user unless the setting says
// not to), writes an accepted item's bytes to the temporary file, stores the finished item in the
// photo library or the address book and acknowledges it with "svd". Packets reach it one at a
// time, in order, from the engine's queue. Main thread only.
class TransferReceiver final {
public:
    TransferReceiver(TransferContext& context, const TransferSender& sender);
    TransferReceiver(const TransferReceiver&) = delete;
    TransferReceiver& operator=(const TransferReceiver&) = delete;

    // What the packet is, in the light of the item being received.
    MessageCode classify(const Data& packet);

    void receivedOffer(const std::vector<std::string>& components);
    void receivedListOffer(const std::vector<std::string>& components);
    void receivedListItemHeader(const std::vector<std::string>& components);
    void receivedItemBytes(const Data& packet);
    void receivedItemFinished();
    void receivedPause();
    void receivedListFinished();
    void receivedCancel();

    // The user's answer to "Do you want to receive ...": index 1 is "Yes".
    void confirmationAnswered(int clickedButtonAtIndex);

    // The overlay's Cancel: nothing of the item is kept; the lost link that follows ends the rest.
    void abandonItem();
    void linkLost();

    bool isReceiving() const { return m_receiving; }
    // Receiving, or asking the user whether to.
    bool isBusy() const { return m_receiving || m_questionPending; }
    bool multipleSend() const { return m_multipleSend; }
    TransferFileType fileType() const { return m_fileType; }

private:
    // Reads an offered or announced type letter; nothing for a letter this side cannot store.
    static std::optional<TransferFileType> receivedType(const std::string& letter);
    void answerOffer(bool accept);
    // An item of a kind this side cannot store: the sender hears "n" and this side is idle again.
    void refuseUnknownType(const std::string& letter);
    std::uint64_t announcedSize() const;
    void itemNotWritten();
    void closeStream();
    void endReceiving();

    // Storing.
    void saveVCardFromData(const Data& data);
    void recievedObject(const Status& didFinishSavingWithError);

    TransferContext& m_context;
    const TransferSender& m_sender;

    TransferFileType m_fileType = TransferFileType::Image;
    bool m_multipleSend = false;
    std::int32_t m_remainForSend = 0;
    std::int64_t m_receiveLenght = 0;
    bool m_areMedia = false;
    bool m_haveThumb = false;
    std::unique_ptr<OutputFile> m_stream;
    bool m_receiving = false;
    bool m_questionPending = false;
    bool m_itemAnnounced = false;
    std::size_t m_chunksInBurst = 0;
    std::uint64_t m_receivedBytes = 0;
    std::string m_progressSuffix;
};

} // namespace orbisend
