#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ELCImagePickerControllerDelegate.h"
#include "transfer/DigestCheckpoints.h"
#include "transfer/ItemIdentity.h"
#include "transfer/ItemReader.h"
#include "transfer/ListReadAhead.h"
#include "transfer/SendItem.h"
#include "transfer/TransferContext.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferProgress.h"

namespace orbisend {

// The sending half of the transfer: what the pickers hand over becomes an offer, and once the
// peer accepts, each item goes out as a thumbnail, for lists a header, its bytes in bursts and
// "fnsh". What each kind of item is, and where its bytes are, its SendItem says; the next library
// items of a list are made ready by a ListReadAhead. Main thread only; one transfer at a time,
// and none while the receiving half is busy.
class TransferSender final {
public:
    // receiverBusy: whether the receiving half has a transfer of its own (the engine knows both).
    TransferSender(TransferContext& context, std::function<bool()> receiverBusy);
    TransferSender(const TransferSender&) = delete;
    TransferSender& operator=(const TransferSender&) = delete;

    // Picker deliveries.
    void didFinishPickingMediaWithInfo(const OneOrSeveral<LibraryAssetRecord>& info);
    void didFinishCaptureMediaWithInfo(const CaptureRecord& info);
    void didFinishPickingContactWithInfo(const OneOrSeveral<ContactRecord>& info);
    void didFinishPickingSocialMediaWithInfo(const OneOrSeveral<SocialPhotoRecord>& info);
    void elcImagePickerControllerDidCancel();

    // The user's answer to "Do you want to transfer ...": index 1 is "Yes".
    void confirmationAnswered(int clickedButtonAtIndex);

    // The peers' answers. An offer goes to every connected peer; the first to take it is the
    // transfer's peer, and only its answers count from then on.
    void accepted(const std::string& peer);
    void declined(const std::string& peer);
    void busy(const std::string& peer);
    void itemStoredByPeer(const std::string& peer);
    void goOn(const std::string& peer);
    void thumbnailRequested(const std::string& peer);
    // Resuming: what a peer holds of this side's items, said before it takes the offer; its word
    // that the copy it got does not match the digest.
    void heldByPeer(const std::vector<std::string>& components, const std::string& peer);
    void damagedAtPeer(const std::string& peer);
    void setResumes(bool resumes) { m_resumes = resumes; }
    // A sending of library items whose link went while the peer kept what it had: shown with
    // "Resume" and "Discard", and resumed by itself when the peer is back if the settings say so.
    bool hasInterrupted() const { return m_interrupted.has_value(); }
    void resumeInterrupted();
    void discardInterrupted();
    // The user's cancel: the link that ends next is no interruption to resume.
    void cancelledByUser() { m_cancelled = m_sending; }
    // A peer said what it speaks: it may be the interrupted transfer's, back.
    void peerIntroduced(const std::string& peer);

    // The link went down.
    void linkLost();
    // The transfer stops here and now, the link staying up (either side cancelled).
    void cancel();
    // Bytes of the item under way not yet handed to the link; nothing between items.
    std::optional<std::uint64_t> itemBytesLeft() const { return m_itemBytesLeft; }
    const TransferProgress& progress() const { return m_progress; }

    bool isSending() const { return m_sending; }
    TransferFileType fileType() const { return m_fileType; }
    bool multipleSend() const { return m_multipleSend; }

    std::filesystem::path pathForNr(int number) const;

private:
    using PendingItem = ListReadAhead::Entry;

    // The transfer's peer, once it took the offer.
    bool answersFor(const std::string& peer) const;
    // The next burst of the item being sent, once the peer asked for it or the link took the last.
    void sendNextBurst();
    bool requireConnection();
    void selectSomething();
    void confirmOrOffer(const std::string& question);
    void offer();
    // The offer of one item, whatever its kind.
    void offerItem(const SendItem& item);
    void offerLibraryItem();
    // The list's size, then the list offer: the library's items are looked up for their sizes first.
    void offerMediaList();
    void addUpListSizes(
        std::shared_ptr<const std::vector<std::string>> urls, std::size_t next, std::shared_ptr<ListSummary> summary);
    void sendListOffer(std::string_view kind, const ListSummary& summary);
    void beginProgress(std::uint64_t totalBytes, int items);
    void startNextListItem();
    // Whether the items of this transfer leave before the peer acknowledges the one before.
    bool sendsAhead() const;
    void endSending(bool delivered);
    void listDone();
    void itemSkipped(const std::string& why, bool peerWaiting);
    void transferThumbnail();
    void sendThumbnail(const Image& picture);
    // Whether a list item's thumbnail goes out: always to a peer that shows every one; to a peer
    // that speaks "thumbs", the first, the last and then as often as an overlay shows one.
    bool listThumbnailDue(bool last) const;
    // The list item's thumbnail when due, else an empty packet that leaves the peer's picture.
    void transferListThumbnail(bool last);
    void transferCurrentMedia();
    void startLibraryItem(ListReadAhead::Ready ready);
    void transferNext();
    // A file's bytes from the start, in bursts, for an item that goes alone or after its header.
    void startFileItem();
    // The next burst of the running file item.
    void transferNextFileBurst();
    void transferCurrentSocialMedia();
    void transferCurrentContact();
    bool nextListItemMayLeave(void (TransferSender::*then)());
    // The running list item's thumbnail when due, then its header; count: the items left, this
    // one included.
    void sendListItemHeader(int count);
    void sendWholeItem();
    void sendBurst(ByteSource& source);
    // Goes on (then) once the link has taken most of what it was given, at the earliest after
    // seconds.
    void waitForLink(void (TransferSender::*then)(), double seconds = paceSeconds);
    void reportProgress(std::uint64_t sent);
    // Names the item about to go to a peer that resumes, where its kind may be resumed, and finds
    // where its bytes start; false when the peer stored it already (a resumed list) or its prefix
    // cannot be read.
    bool resumeItem();
    // The item's digest follows its last chunk, for a peer that checks it.
    void finishItem();
    // Adds bytes of the item (of this size) to its digest, noting the digest at its marks.
    void hashSent(std::span<const std::uint8_t> bytes, std::uint64_t size);
    // The digest's state at a mark of the running item (of this size), kept for a resume.
    void noteMark(const std::string& state, std::uint64_t size);
    // Starts reading (and hashing) the running library item ahead on a thread of its own.
    void readAhead();

    struct Interrupted {
        OneOrSeveral<LibraryAssetRecord> records;
        std::string peerKey;
    };
    void pickMedia(const OneOrSeveral<LibraryAssetRecord>& info, bool ask);
    void showInterrupted();
    // The library items of the running sending, and its peer's key, kept for a resume.
    std::optional<OneOrSeveral<LibraryAssetRecord>> m_picked;
    std::string m_counterpartKey;
    std::optional<Interrupted> m_interrupted;
    bool m_resumeWhenBack = false;
    bool m_cancelled = false;

    struct Held {
        std::uint64_t bytes = 0;
        bool stored = false;
    };
    // What each peer offered to holds, by item identity; bounded.
    std::map<std::string, std::map<std::string, Held, std::less<>>, std::less<>> m_held;
    std::size_t m_heldCount = 0;
    static constexpr std::size_t mostHeld = 8192;
    bool m_resumes = true;
    bool m_sendsDigest = false;
    // The peer keeps its picture for an empty thumbnail; when the last one of this sending went.
    bool m_thumbnailsThrottled = false;
    std::optional<double> m_lastThumbnailAt;
    // Pictures changing faster than this are a blur: about ten a second are worth sending.
    static constexpr double thumbnailInterval = 0.1;
    ItemDigest m_digest;
    // The digest of the running item at its last few marks, and of items cut in this run, so a
    // resume reads little of its prefix again: the peer keeps what reached it, a few MiB short
    // of what left here at most.
    struct DigestMark {
        std::uint64_t offset = 0;
        ItemDigest digest;
    };
    std::string m_currentIdentity;
    std::deque<DigestMark> m_marks;
    std::map<std::string, std::deque<DigestMark>, std::less<>> m_cutMarks;
    static constexpr std::size_t mostMarks = 8;
    // The identities of the list items sent and not yet acknowledged, in order (empty for those
    // without one).
    std::deque<std::string> m_unacknowledgedIdentities;
    static constexpr std::size_t mostCutItems = 4;

    // Chunks read from the file at a time (about 1 MiB): one read and one write to the link
    // for each block instead of one per chunk.
    static constexpr std::size_t chunksPerBlock = 210;
    // A burst waits while the link holds more than this not yet sent, looking again so often.
    static constexpr std::size_t pacingLimit = 2u << 20;
    static constexpr double paceSeconds = 0.001;

    TransferContext& m_context;
    std::function<bool()> m_receiverBusy;
    Data m_block;

    TransferFileType m_fileType = TransferFileType::Image;
    bool m_multipleSend = false;
    std::optional<std::string> m_tmpURL;
    // Taken from the front, item by item: a deque, since a list may hold tens of thousands.
    std::deque<PendingItem> m_tmpURLs;
    std::uint64_t m_offset = 0;
    std::vector<SocialPhotoRecord> m_selectedImagesInfo;
    // The item being offered or sent; a single item from its pick, a list's from its turn.
    std::unique_ptr<SendItem> m_current;
    // The next library items of a list: the front of m_tmpURLs, or the item just taken from it
    // while it waits for its answer.
    ListReadAhead m_ahead;
    bool m_sending = false;
    bool m_accepted = false; // the transfer's peer took the offer
    bool m_peerBusy = false; // a peer offered to said it is in another transfer
    bool m_skippedAny = false;
    // The count the running list item's header gave: the items left, this one included.
    int m_listRemaining = 0;
    // Media list items finished and not yet acknowledged by the peer.
    int m_unacknowledged = 0;
    std::optional<std::uint64_t> m_itemBytesLeft;
    TransferProgress m_progress;
    // Where the item stood when the last burst ended: what the peer's "nxt" acknowledges.
    std::uint64_t m_pausedAt = 0;
    // Chunks left in the burst under way, while it waits for the link.
    std::optional<std::size_t> m_burstLeft;
    Timer m_paceTimer;
    // Bumped whenever a transfer ends, so late photo-library answers of an old one are ignored.
    std::uint64_t m_generation = 0;
    // The digest marks on disk too, for a later process; dropped once the peer stored the item.
    DigestCheckpoints m_savedDigests;
    // Items this large are read and hashed ahead on a thread of their own.
    static constexpr std::uint64_t largeItemBytes = 8u << 20;
    // The room the reader's blocks leave before each chunk, for the link's frame headers.
    std::size_t m_readerRoom = 0;
    // The running large item's reader; it owns m_digest until the item's last block is taken.
    // Last, so it stops before what it uses goes.
    std::unique_ptr<ItemReader> m_reader;
};

} // namespace orbisend
