#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transfer/ItemIdentity.h"
#include "transfer/ItemWriter.h"
#include "transfer/PartialStore.h"
#include "transfer/ReceivedHistory.h"
#include "transfer/TransferContext.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferProgress.h"

namespace orbisend {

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

    // senderSending: whether the sending half has a transfer of its own (the engine knows both).
    TransferReceiver(TransferContext& context, std::function<bool()> senderSending);
    TransferReceiver(const TransferReceiver&) = delete;
    TransferReceiver& operator=(const TransferReceiver&) = delete;

    // What the packet is, in the light of the item being received.
    MessageCode classify(std::span<const std::uint8_t> packet);

    void receivedOffer(const std::vector<std::string>& components, const std::string& fromPeer);
    void receivedListOffer(const std::vector<std::string>& components, const std::string& fromPeer);
    // What the list offer that follows holds; kept for that peer's next list offer only.
    void receivedListSummary(std::string_view message, const std::string& fromPeer);
    // The bytes and kinds of the offer being asked about or received: announced for a list (none
    // from an older sender), the offer itself for one item.
    const std::optional<ListSummary>& offerSummary() const { return m_offerSummary; }
    const TransferProgress& progress() const { return m_progress; }
    void receivedListItemHeader(const std::vector<std::string>& components);
    // The sender's name for the next item's file (nothing: a name that cannot be used).
    void receivedFileName(std::optional<std::string> name);
    void receivedItemBytes(const Packet& packet);
    void receivedItemFinished();
    void receivedPause();
    void receivedListFinished();
    void receivedCancel();
    // Resuming: the sender names the next item and where its bytes start, and sends its digest.
    void receivedItemIdentity(const std::vector<std::string>& components);
    void receivedDigest(const std::vector<std::string>& components);
    // The sender of the last single item heard its "svd": the record kept for it has done its work.
    void senderHeardStored(const std::string& fromPeer);
    // An offer while a transfer runs: its sender alone hears that this side is busy.
    void refuseBusy(const std::string& fromPeer);
    // Any packet of the transfer's link: the item is alive.
    void heardFromPeer();

    // The user's answer to "Do you want to receive ...": index 1 is "Yes".
    void confirmationAnswered(int clickedButtonAtIndex);

    // The overlay's Cancel: nothing of the item is kept; the lost link that follows ends the rest.
    void abandonItem();
    // The transfer ends at once, the link staying up: the unfinished item goes, what was stored
    // stays.
    void cancel();
    void linkLost();

    bool isReceiving() const { return m_receiving; }
    // Receiving, or asking the user whether to.
    bool isBusy() const { return m_receiving || m_questionPending; }
    // The link the running transfer (or the pending question) belongs to.
    const std::optional<std::string>& transferPeer() const { return m_peer; }
    bool multipleSend() const { return m_multipleSend; }
    TransferFileType fileType() const { return m_fileType; }
    PartialStore& partials() { return m_partials; }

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
    std::string withOfferDetails(const std::string& question) const;
    // Ends the transfer without storing anything more and drops the link, so the sender learns.
    // The item's received prefix is dropped, unless the peer only went quiet.
    void failTransfer(const std::string& why, bool keepPartial = false);
    // Resuming.
    bool resumesWithPeer() const;
    void sendHoldings();
    void applyIdentity(const std::string& identity, std::uint64_t offset);
    void alreadyStored(const std::string& identity);
    bool openItemFile();
    // Hashes the held prefix, from the saved digest where it reads (else from the start).
    bool digestPrefix(std::uint64_t offset, const std::string& saved);
    void hashReceived(std::span<const std::uint8_t> bytes);
    // Keeps the received prefix for a later offer (the link went), or drops it.
    void keepPartial();
    void dropPartial();
    void resetItemResume();
    void beginItem(TransferFileType type, std::uint64_t size);
    void itemNotWritten();
    void closeStream();
    // Waits for the writer's thread to put every byte received in the file and the digest; false
    // when a write failed. Without a writer, true at once.
    bool drainWrites();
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
    void removeHeldLeftovers();
    std::filesystem::path unstoredFolder() const;
    // The received list: an item stored (its URL in the library), a person added, the transfer over.
    // Returns the stored file's path, where the library has files.
    std::string noteStoredMedia(const std::string& url);
    std::string noteStoredMedia(ReceivedHistory::Entry& arrivals, const std::string& url) const;
    void noteAddedPerson(RecordID id);
    void recordArrivals();
    void recordLateArrivals();
    void writeArrivals(std::optional<ReceivedHistory::Entry> arrivals);
    // A batch of the running transfer (store) answered; false when it belongs to one that ended
    // meanwhile, whose received list then takes what it stored and is written after its last.
    bool batchAnswered(std::uint64_t store, const std::vector<Result<std::string>>& urls);
    // Finished list items not yet acknowledged: held, or being stored.
    std::size_t unacknowledgedItems() const;

    // Unstored list items are stored at the latest when this much waits, or after this long.
    static constexpr std::uint64_t unstoredBytesLimit = 64u << 20;
    static constexpr double gatherSeconds = 0.005;

    TransferContext& m_context;
    std::function<bool()> m_senderSending;

    TransferFileType m_fileType = TransferFileType::Image;
    bool m_multipleSend = false;
    OfferKind m_offerKind = OfferKind::Single;
    std::optional<std::string> m_peer;
    std::optional<std::pair<std::string, ListSummary>> m_announcedSummary;
    std::optional<ListSummary> m_offerSummary;
    TransferProgress m_progress;
    // The item's percentage last shown: the overlay is told when it changes, not every chunk.
    int m_shownItemPercent = -1;
    void showProgress();
    void sendItemStored();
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
    // The sender's name of the item on its way, kept from its "fnm" until the item is finished.
    std::string m_nextFileName;
    Timer m_itemTimer;
    double m_itemDeadline = 0.0;
    // Bumped when a transfer ends, so a library save that outlives it is not taken for a later one.
    std::uint64_t m_storeCount = 0;
    // Resuming: the peer's key, the identity the sender gave the next item and where its bytes
    // start, and the running item's; its file (the temporary file, or its partial file).
    std::string m_peerKey;
    std::optional<std::pair<std::string, std::uint64_t>> m_nextIdentity;
    std::string m_itemIdentity;
    std::filesystem::path m_itemFile;
    // Every item's digest is computed as it is written; a peer that speaks "resume" must send
    // its own, and one that sends it anyway has it checked.
    bool m_digestRequired = false;
    // A resumable item's bytes are flushed and recorded every this many, at a burst's end.
    static constexpr std::uint64_t checkpointBytes = 64u << 20;
    std::uint64_t m_checkpointed = 0;
    ItemDigest m_digest;
    // The digest saved at the item's latest mark: recorded with the prefix, so a later process
    // hashes only what lies past it.
    std::string m_digestMark;
    std::optional<std::string> m_expectedDigest;
    PartialStore m_partials;
    // The digests of prefixes kept in this run, by peer key and identity, with the bytes they
    // cover: a resume from exactly there reads none of its prefix again.
    std::map<std::string, std::pair<std::uint64_t, ItemDigest>, std::less<>> m_keptDigests;
    static constexpr std::size_t mostKeptDigests = 4;
    // Finished list items, not yet stored nor acknowledged; those being stored; the identities
    // of the held ones (empty for an item without one), so a resumed list skips them once stored.
    std::vector<PhotoLibrary::IncomingMedia> m_unstored;
    std::vector<std::pair<std::string, std::uint64_t>> m_unstoredIdentities;
    std::uint64_t m_unstoredBytes = 0;
    std::uint64_t m_unstoredNames = 0;
    int m_itemsBeingStored = 0;
    // Batches handed to the library and not yet answered, of this transfer or an ended one; of
    // this one alone.
    int m_batchesStoring = 0;
    int m_batchesOfTransfer = 0;
    static constexpr int mostBatchesStoring = 2;
    // Cards of a list added to the book but not yet saved nor acknowledged.
    std::vector<RecordID> m_unsavedContacts;
    Timer m_storeTimer;
    // What the running transfer stored so far, for the received list.
    std::optional<ReceivedHistory::Entry> m_arrivals;
    // The received list of a transfer that ended with batches still being stored: written once
    // the last of them (m_lateBatches) answers, so what they stored is listed too.
    std::optional<ReceivedHistory::Entry> m_lateArrivals;
    std::uint64_t m_lateStore = 0;
    int m_lateBatches = 0;
    // The last file stored by the running transfer, for its last notice.
    std::string m_lastStoredFile;
    // Items this large are written and hashed on a thread of their own.
    static constexpr std::uint64_t largeItemBytes = 8u << 20;
    // The running large item's writer, over m_stream and m_digest: between its writes and a
    // drain it owns them. Last, so it stops before what it uses goes.
    std::unique_ptr<ItemWriter> m_writer;
};

} // namespace orbisend
