#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transfer/ReceivedHistory.h"
#include "transfer/TransferContext.h"
#include "transfer/TransferMessages.h"

namespace orbisend {

class TransferSender;

// The receiving half of the transfer: it answers offers (asking the user unless the setting says
// not to), writes an accepted item's bytes to the temporary file, stores the finished item in the
// photo library or the address book and acknowledges it with "svd". Packets reach it one at a
// time, in order, from the engine's queue. Main thread only.
//
// The accepted offer bounds what may be stored: the transfer belongs to the link it was offered
// on, holds at most the announced number of items, each of the offered kind and exactly its
// announced size, and a contact item is one person. Anything beyond that, an item that cannot be
// stored, or an item that stalls ends the transfer and drops the link: the sender then reports a
// failure, never a success for something that is not on disk.
class TransferReceiver final {
public:
    // An item that receives nothing for this long fails.
    static constexpr double itemTimeout = 30.0;
    static constexpr std::uint64_t largestContactItem = TransferMessages::largestContactItem;
    // The text of a received card, without its picture: far more than any person's.
    static constexpr std::size_t largestContactText = 1u << 20;

    TransferReceiver(TransferContext& context, const TransferSender& sender);
    TransferReceiver(const TransferReceiver&) = delete;
    TransferReceiver& operator=(const TransferReceiver&) = delete;

    // What the packet is, in the light of the item being received.
    MessageCode classify(const Data& packet);

    void receivedOffer(const std::vector<std::string>& components, const std::string& fromPeer);
    void receivedListOffer(const std::vector<std::string>& components, const std::string& fromPeer);
    void receivedListItemHeader(const std::vector<std::string>& components);
    // The sender's name for the next item's file (nothing: a name that cannot be used).
    void receivedFileName(std::optional<std::string> name);
    void receivedItemBytes(const Data& packet);
    void receivedItemFinished();
    void receivedPause();
    void receivedListFinished();
    void receivedCancel();
    // An offer while a transfer runs: its sender alone hears that this side is busy.
    void refuseBusy(const std::string& fromPeer);
    // Any packet of the transfer's link: the item is alive.
    void heardFromPeer();

    // The user's answer to "Do you want to receive ...": index 1 is "Yes".
    void confirmationAnswered(int clickedButtonAtIndex);

    // The overlay's Cancel: nothing of the item is kept; the lost link that follows ends the rest.
    void abandonItem();
    void linkLost();

    bool isReceiving() const { return m_receiving; }
    // Receiving, or asking the user whether to.
    bool isBusy() const { return m_receiving || m_questionPending; }
    // The link the running transfer (or the pending question) belongs to.
    const std::optional<std::string>& transferPeer() const { return m_peer; }
    bool multipleSend() const { return m_multipleSend; }
    TransferFileType fileType() const { return m_fileType; }

private:
    // What the accepted offer allows.
    enum class OfferKind { Single, MediaList, ContactList };

    // Reads a type letter the offer's kind allows; nothing for any other.
    std::optional<TransferFileType> allowedType(const std::string& letter) const;
    static bool withinItemLimit(TransferFileType type, std::int64_t size);
    void answerOffer(bool accept);
    // An offer outside what this side accepts: its sender hears "n" and this side stays idle.
    void refuseOffer(const std::string& why, const std::string& fromPeer);
    void takeOfferOf(const std::string& peer);
    // Ends the transfer without storing anything more and drops the link, so the sender learns.
    void failTransfer(const std::string& why);
    void beginItem(TransferFileType type, std::uint64_t size);
    void itemNotWritten();
    void closeStream();
    void endReceiving();
    void restartItemTimer();
    void armItemTimer(double seconds);

    // Storing.
    void saveVCardFromData(Data data);
    std::optional<Person> personFromCard(Data data);
    void holdUnsavedContact(RecordID id);
    void storeNowOrSoon(bool now, void (TransferReceiver::*store)());
    void saveUnsavedContacts();
    bool saveCards(std::span<const RecordID> added);
    void recievedObject(const Status& didFinishSavingWithError);
    void acknowledgeStoredItem(bool stored);
    void holdUnstoredItem(const std::string& fileName);
    void storeUnstoredItems();
    void storedItems(const std::vector<Result<std::string>>& urls);
    void dropUnstoredItems();
    std::filesystem::path unstoredFolder() const;
    // The received list: an item stored (its URL in the library), a person added, the transfer over.
    // Returns the stored file's path, where the library has files.
    std::string noteStoredMedia(const std::string& url);
    void noteAddedPerson(RecordID id);
    void recordArrivals();
    // Finished list items not yet acknowledged: held, or being stored.
    std::size_t unacknowledgedItems() const;

    // Unstored list items are stored at the latest when this much waits, or after this long.
    static constexpr std::uint64_t unstoredBytesLimit = 64u << 20;
    static constexpr double gatherSeconds = 0.005;

    TransferContext& m_context;
    const TransferSender& m_sender;

    TransferFileType m_fileType = TransferFileType::Image;
    bool m_multipleSend = false;
    OfferKind m_offerKind = OfferKind::Single;
    std::optional<std::string> m_peer;
    std::int32_t m_remainForSend = 0;
    std::int32_t m_announcedItems = 0;
    std::int32_t m_itemsStarted = 0;
    std::uint64_t m_receiveLenght = 0;
    bool m_areMedia = false;
    bool m_haveThumb = false;
    std::unique_ptr<OutputFile> m_stream;
    bool m_receiving = false;
    bool m_questionPending = false;
    bool m_itemAnnounced = false;
    bool m_storing = false;
    std::size_t m_chunksInBurst = 0;
    std::uint64_t m_receivedBytes = 0;
    std::string m_progressSuffix;
    // The sender's name of the item on its way, kept from its "fnm" until the item is finished.
    std::string m_nextFileName;
    Timer m_itemTimer;
    double m_itemDeadline = 0.0;
    // Bumped when a transfer ends, so a library save that outlives it is not taken for a later one.
    std::uint64_t m_storeCount = 0;
    // Finished list items, not yet stored nor acknowledged; those being stored.
    std::vector<PhotoLibrary::IncomingMedia> m_unstored;
    std::uint64_t m_unstoredBytes = 0;
    std::uint64_t m_unstoredNames = 0;
    int m_itemsBeingStored = 0;
    // Cards of a list added to the book but not yet saved nor acknowledged.
    std::vector<RecordID> m_unsavedContacts;
    Timer m_storeTimer;
    // What the running transfer stored so far, for the received list.
    std::optional<ReceivedHistory::Entry> m_arrivals;
    // The last file stored by the running transfer, for its last notice.
    std::string m_lastStoredFile;
};

} // namespace orbisend
