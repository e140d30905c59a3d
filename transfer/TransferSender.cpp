#include "transfer/TransferSender.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Numbers.h"
#include "foundation/Paths.h"
#include "settings/SettingsDefaults.h"
#include "transfer/CapturedMediaItem.h"
#include "transfer/ContactCardItem.h"
#include "transfer/LibraryItem.h"
#include "transfer/SocialPhotoItem.h"
#include "transfer/TransferMessages.h"

namespace orbisend {

namespace Messages = TransferMessages;

TransferSender::TransferSender(TransferContext& context, std::function<bool()> receiverBusy)
    : m_context(context)
    , m_receiverBusy(std::move(receiverBusy))
    , m_ahead(context, [this](ListReadAhead::Ready ready) { startLibraryItem(std::move(ready)); })
    , m_savedDigests(context.libraryFolder / "Digests",
          [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); })
{ }

// ---------------------------------------------------------------------------------------------
// Picker deliveries.

bool TransferSender::requireConnection()
{
    // Without a peer the pick is dropped and the search opens instead.
    if (m_context.link.connected())
        return true;
    m_context.link.connectToPeer();
    return false;
}

void TransferSender::selectSomething()
{
    m_context.presenter.queueAlert(localized("Select something"), localized("Ok"), {}, {});
}

void TransferSender::confirmOrOffer(const std::string& question)
{
    if (m_context.showSendMsg)
        m_context.presenter.showConfirmation(question, ConfirmationTag::Sending);
    else
        confirmationAnswered(1);
}

void TransferSender::didFinishPickingMediaWithInfo(const OneOrSeveral<LibraryAssetRecord>& info)
{
    pickMedia(info, true);
}

void TransferSender::pickMedia(const OneOrSeveral<LibraryAssetRecord>& info, bool ask)
{
    if (!requireConnection())
        return;
    m_picked = info;
    // A new pick is the user's next word: what was interrupted before is no longer offered.
    if (ask)
        m_interrupted.reset();
    m_current.reset();
    if (const auto* one = std::get_if<LibraryAssetRecord>(&info)) {
        m_multipleSend = false;
        m_tmpURLs.clear();
        m_tmpURL = one->UIImagePickerControllerReferenceURL;
        m_fileType = one->UIImagePickerControllerMediaType == ALAssetTypeVideo ? TransferFileType::Video
                                                                               : TransferFileType::Image;
        if (!ask) {
            confirmationAnswered(1);
            return;
        }
        confirmOrOffer(localizedFormat("Do you want to transfer this %@ ?",
            {localized(m_fileType == TransferFileType::Video ? "video file" : "image")}));
        return;
    }
    const auto& several = std::get<std::vector<LibraryAssetRecord>>(info);
    if (several.empty()) {
        selectSomething();
        return;
    }
    m_multipleSend = true;
    m_fileType = TransferFileType::Image;
    m_tmpURLs.clear();
    for (const LibraryAssetRecord& record : several)
        m_tmpURLs.push_back(
            {record.UIImagePickerControllerReferenceURL, record.UIImagePickerControllerMediaType == ALAssetTypeVideo});
    m_tmpURL.reset();
    if (!ask) {
        confirmationAnswered(1);
        return;
    }
    confirmOrOffer(localized("Do you want to transfer these files ?"));
}

void TransferSender::didFinishPickingSocialMediaWithInfo(const OneOrSeveral<SocialPhotoRecord>& info)
{
    if (!requireConnection())
        return;
    if (const auto* several = std::get_if<std::vector<SocialPhotoRecord>>(&info)) {
        if (several->empty()) {
            selectSomething();
            return;
        }
        m_multipleSend = true;
        m_fileType = TransferFileType::Social;
        m_selectedImagesInfo = *several;
        m_current.reset();
        confirmOrOffer(localized("Do you want to transfer these files ?"));
        return;
    }
    m_multipleSend = false;
    m_fileType = TransferFileType::Social;
    m_current = std::make_unique<SocialPhotoItem>(std::get<SocialPhotoRecord>(info), m_context.files);
    confirmOrOffer(localizedFormat("Do you want to transfer captured %@ ?", {localized("image")}));
}

void TransferSender::didFinishCaptureMediaWithInfo(const CaptureRecord& info)
{
    if (!requireConnection())
        return;
    m_multipleSend = false;
    m_fileType = TransferFileType::Captured;
    m_current = std::make_unique<CapturedMediaItem>(info, m_context.files);
    const std::string word = localized(info.MediaType == CaptureRecord::photo ? "image" : "video file");
    confirmOrOffer(localizedFormat("Do you want to transfer captured %@ ?", {word}));
}

void TransferSender::didFinishPickingContactWithInfo(const OneOrSeveral<ContactRecord>& info)
{
    if (!requireConnection())
        return;
    if (const auto* one = std::get_if<ContactRecord>(&info)) {
        if (one->size() > Messages::largestContactItem) {
            m_context.showMessageWithText(localized("This contact is too large to send"), NoticeKind::Error);
            return;
        }
        const std::filesystem::path file = m_context.libraryFolder / "contact.vcf";
        removeIfExists(file);
        if (const Status written = writeFileAtomically(file, *one); !written)
            Log::write("%s", written.error().c_str());
        m_multipleSend = false;
        m_fileType = TransferFileType::Contact;
        m_current = std::make_unique<ContactCardItem>(file, m_context.files);
        confirmOrOffer(localizedFormat("Do you want to transfer this %@ ?", {localized("contact")}));
        return;
    }
    const auto& several = std::get<std::vector<ContactRecord>>(info);
    if (several.empty()) {
        selectSomething();
        return;
    }
    m_multipleSend = true;
    m_fileType = TransferFileType::Contact;
    m_tmpURLs.clear();
    m_current.reset();
    const std::filesystem::path folder = m_context.libraryFolder / "contacts";
    removeIfExists(folder);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Last picked first: the list goes out in reverse picking order. Copies the list can be made
    // from again: thousands of flushed files would hold the loop (and the link's keep-alives) for
    // tens of seconds.
    // A card the peer would refuse (a huge picture) is left out, not the whole list with it.
    int tooLarge = 0;
    for (std::size_t index = several.size(); index-- > 0;) {
        if (several[index].size() > Messages::largestContactItem) {
            ++tooLarge;
            continue;
        }
        const std::filesystem::path file = pathForNr(static_cast<int>(index));
        if (const Status written = writeScratchFile(file, several[index]); !written)
            Log::write("%s", written.error().c_str());
        m_tmpURLs.push_back({file.string(), false});
    }
    m_tmpURL.reset();
    if (tooLarge > 0)
        m_context.showMessageWithText(
            localizedPlural("%d contacts are too large to send and are left out", tooLarge, {tooLarge}),
            NoticeKind::Error);
    if (m_tmpURLs.empty())
        return;
    confirmOrOffer(localized("Do you want to transfer these contacts ?"));
}

void TransferSender::elcImagePickerControllerDidCancel()
{
    if (m_context.link.connected())
        m_context.link.dissconectFromPeer();
    else
        m_context.link.connectToPeer();
}

void TransferSender::confirmationAnswered(int clickedButtonAtIndex)
{
    if (clickedButtonAtIndex == 1)
        offer();
}

// ---------------------------------------------------------------------------------------------
// The offer and the peer's answers.

void TransferSender::offer()
{
    if (m_receiverBusy()) {
        // One transfer at a time: a running receive keeps its state.
        m_context.showMessageWithText(localized("Please wait until the current transfer ends"), NoticeKind::Error);
        return;
    }
    m_sending = true;
    m_accepted = false;
    m_peerBusy = false;
    m_held.clear();
    m_heldCount = 0;
    m_context.counterpart.reset();
    m_skippedAny = false;
    ++m_generation;
    m_ahead.reset();
    m_context.runningChanged();
    switch (m_fileType) {
    case TransferFileType::Captured:
        if (m_current)
            offerItem(*m_current);
        break;
    case TransferFileType::Contact:
        if (m_multipleSend) {
            ListSummary summary;
            for (const PendingItem& item : m_tmpURLs) {
                summary.bytes += fileSize(item.url).value_or(0);
                ++summary.contacts;
            }
            sendListOffer(Messages::contactList, summary);
        } else if (m_current) {
            offerItem(*m_current);
        }
        break;
    case TransferFileType::Social:
        if (m_multipleSend) {
            ListSummary summary;
            for (const SocialPhotoRecord& record : m_selectedImagesInfo) {
                summary.bytes += fileSize(record.KPPhotoPathReference).value_or(0);
                ++summary.photos;
            }
            sendListOffer(Messages::mediaList, summary);
        } else if (m_current) {
            offerItem(*m_current);
        }
        break;
    case TransferFileType::Image:
    case TransferFileType::Video:
        if (m_multipleSend)
            offerMediaList();
        else
            offerLibraryItem();
        break;
    }
    m_context.presenter.showActivity(localized("Waiting for response"));
}

void TransferSender::offerItem(const SendItem& item)
{
    const std::uint64_t size = item.size();
    beginProgress(size, 1);
    // The whole 64-bit size: items over 2 GiB keep their true length.
    m_context.transferString(Messages::offer(item.typeLetter(), static_cast<std::int64_t>(size)));
}

void TransferSender::offerLibraryItem()
{
    m_ahead.lookUp(m_tmpURL.value_or(""), [this](std::shared_ptr<Asset> asset) {
        if (!asset) {
            itemSkipped(localized("The item could not be found in the library"), false);
            return;
        }
        offerItem(LibraryItem(std::move(asset), m_fileType == TransferFileType::Video));
    });
}

void TransferSender::offerMediaList()
{
    auto summary = std::make_shared<ListSummary>();
    auto urls = std::make_shared<std::vector<std::string>>();
    for (const PendingItem& item : m_tmpURLs) {
        ++(item.isVideo ? summary->videos : summary->photos);
        urls->push_back(item.url);
    }
    addUpListSizes(std::move(urls), 0, std::move(summary));
}

// One item at a time: an asset may hold its file open, and a list may name more files than the
// process may have open at once.
void TransferSender::addUpListSizes(
    std::shared_ptr<const std::vector<std::string>> urls, std::size_t next, std::shared_ptr<ListSummary> summary)
{
    if (next == urls->size()) {
        sendListOffer(Messages::mediaList, *summary);
        return;
    }
    const std::string url = (*urls)[next];
    m_ahead.lookUp(
        url, [this, urls = std::move(urls), next, summary = std::move(summary)](std::shared_ptr<Asset> asset) {
            if (asset)
                summary->bytes += asset->size();
            asset.reset();
            // On a later turn, so a library that answers at once does not recurse through the list.
            const std::weak_ptr<bool> alive = m_context.aliveToken();
            m_context.loop.post([this, alive, urls, next, summary] {
                if (!alive.expired())
                    addUpListSizes(urls, next + 1, summary);
            });
        });
}

void TransferSender::sendListOffer(std::string_view kind, const ListSummary& summary)
{
    const auto count = static_cast<std::int32_t>(summary.items());
    beginProgress(summary.bytes, count);
    m_context.transferString(Messages::listSummary(summary));
    m_context.transferString(Messages::listOffer(kind, count));
}

void TransferSender::beginProgress(std::uint64_t totalBytes, int items)
{
    m_progress.begin(totalBytes, items, m_context.loop.now());
    m_pausedAt = 0;
}

bool TransferSender::answersFor(const std::string& peer) const
{
    return m_sending && m_accepted && m_context.counterpart == peer;
}

void TransferSender::declined(const std::string& peer)
{
    // Once a peer took the offer, another's word changes nothing; the transfer's own peer
    // declines a list item it cannot take.
    if (!m_sending || (m_context.counterpart && m_context.counterpart != peer))
        return;
    m_tmpURLs.clear();
    m_tmpURL.reset();
    m_context.presenter.hideActivity();
    // Without a word the sender would not know why nothing happens.
    m_context.showMessageWithText(
        localized(m_peerBusy ? "The other device is busy with another transfer" : "The transfer was declined"),
        NoticeKind::Error);
    if (m_peerBusy && m_context.events.peerBusy)
        m_context.events.peerBusy();
    endSending(false);
}

void TransferSender::busy(const std::string& peer)
{
    if (m_sending && !m_context.counterpart)
        m_peerBusy = true;
    else
        Log::write("stray busy answer of %s ignored", peer.c_str());
}

void TransferSender::accepted(const std::string& peer)
{
    if (!m_sending || m_accepted) {
        if (m_sending && m_context.counterpart != peer) {
            // A second device took the same offer: it waits for nothing.
            m_context.transferStringTo(peer, Messages::cancel);
        }
        Log::write("stray accept of %s ignored", peer.c_str());
        return;
    }
    m_accepted = true;
    m_context.counterpart = peer;
    m_sendsDigest = m_context.counterpartSpeaks(Messages::Feature::resume);
    m_thumbnailsThrottled = m_context.counterpartSpeaks(Messages::Feature::thumbs);
    m_lastThumbnailAt.reset();
    m_counterpartKey = m_context.link.peerKey(peer);
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.queue.addOperation([this, alive] {
        if (alive.expired())
            return;
        m_context.presenter.hideActivity();
        m_context.presenter.startAnimation();
        m_context.presenter.hidePickerToolbar();
        m_context.presenter.changeProgressBar(2.0F, "");
    });
    m_context.queue.addOperation([this, alive] {
        if (alive.expired() || !m_sending)
            return;
        switch (m_fileType) {
        case TransferFileType::Contact:
            transferCurrentContact();
            break;
        case TransferFileType::Captured:
            startFileItem();
            break;
        case TransferFileType::Social:
            transferCurrentSocialMedia();
            break;
        case TransferFileType::Image:
        case TransferFileType::Video:
            transferCurrentMedia();
            break;
        }
    });
}

void TransferSender::goOn(const std::string& peer)
{
    if (!answersFor(peer))
        return;
    m_progress.burstAcknowledged(m_pausedAt, m_context.loop.now());
    sendNextBurst();
}

void TransferSender::sendNextBurst()
{
    if (!m_sending)
        return;
    switch (m_fileType) {
    case TransferFileType::Social:
    case TransferFileType::Captured:
        transferNextFileBurst();
        break;
    case TransferFileType::Image:
    case TransferFileType::Video:
        transferNext();
        break;
    case TransferFileType::Contact:
        break; // a contact goes whole, without bursts
    }
}

void TransferSender::heldByPeer(const std::vector<std::string>& components, const std::string& peer)
{
    // Only an answer to the offer under way, before it is taken; the peer's word is checked
    // again when it is used (no more than the item's size).
    if (!m_sending || m_accepted || !m_context.peerSpeaks(peer, Messages::Feature::resume)
        || !isHexDigest(components[1]) || m_heldCount >= mostHeld) {
        Log::write("stray holding of %s ignored", peer.c_str());
        return;
    }
    Held held;
    if (components[2] == Messages::storedHolding) {
        held.stored = true;
    } else if (const std::optional<std::uint64_t> bytes = parseInteger<std::uint64_t>(components[2])) {
        held.bytes = *bytes;
    } else {
        return;
    }
    m_held[peer][components[1]] = held;
    ++m_heldCount;
}

void TransferSender::damagedAtPeer(const std::string& peer)
{
    if (!answersFor(peer))
        return;
    Log::write("%s received a damaged copy", peer.c_str());
    m_context.showMessageWithText(
        localized("The other device received a damaged copy and stored nothing of it"), NoticeKind::Error);
    m_context.removeLoadingView();
    endSending(false);
}

void TransferSender::thumbnailRequested(const std::string& peer)
{
    if (answersFor(peer))
        transferThumbnail();
}

void TransferSender::itemStoredByPeer(const std::string& peer)
{
    // Only the transfer's own peer, after it took the offer, can have stored anything of it.
    if (!answersFor(peer)) {
        Log::write("acknowledgement of %s for nothing it took ignored", peer.c_str());
        return;
    }
    m_progress.itemAcknowledged(m_context.loop.now());
    m_context.presenter.changeProgressBar(m_progress.fraction(), m_progress.text());
    if (!m_multipleSend) {
        if (!m_currentIdentity.empty())
            m_savedDigests.remove(m_counterpartKey, m_currentIdentity);
        // The peer keeps a record of the item until it knows this side heard "svd".
        if (m_sendsDigest)
            m_context.transferString(Messages::listFinished);
        m_context.removeLoadingView();
        m_context.presenter.playSound(Sound::TransferFinished);
        m_context.showMessageWithText(localized("Transfer finished successful"), NoticeKind::Success);
        endSending(true);
        return;
    }
    if (!sendsAhead()) {
        startNextListItem();
        return;
    }
    if (m_unacknowledged == 0) {
        Log::write("stray acknowledgement ignored");
        return;
    }
    --m_unacknowledged;
    // Items are acknowledged in the order they went.
    if (!m_unacknowledgedIdentities.empty()) {
        if (!m_unacknowledgedIdentities.front().empty())
            m_savedDigests.remove(m_counterpartKey, m_unacknowledgedIdentities.front());
        m_unacknowledgedIdentities.pop_front();
    }
    // An item under way goes on by itself; otherwise the window had closed, or the list is out
    // and waits for its last acknowledgements.
    if (!m_tmpURL)
        startNextListItem();
}

bool TransferSender::sendsAhead() const
{
    return m_multipleSend
        && (m_fileType == TransferFileType::Image || m_fileType == TransferFileType::Video
            || m_fileType == TransferFileType::Contact);
}

void TransferSender::linkLost()
{
    if (!m_sending)
        return;
    // Library items sent to a peer that keeps what arrived: not a failure, an interruption.
    const bool resumable = m_accepted && m_sendsDigest && !m_counterpartKey.empty() && m_picked && !m_cancelled
        && (m_fileType == TransferFileType::Image || m_fileType == TransferFileType::Video);
    m_cancelled = false;
    if (resumable)
        m_interrupted = Interrupted {*m_picked, m_counterpartKey};
    if (!m_currentIdentity.empty() && !m_marks.empty()) {
        if (m_cutMarks.size() >= mostCutItems)
            m_cutMarks.erase(m_cutMarks.begin());
        m_cutMarks[m_currentIdentity] = std::move(m_marks);
    }
    endSending(false);
    if (resumable)
        showInterrupted();
}

void TransferSender::showInterrupted()
{
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.removeLoadingView();
    m_context.presenter.queueAlert(localized("The transfer was interrupted"), localized("Discard"),
        [this, alive] {
            if (!alive.expired())
                discardInterrupted();
        },
        {{localized("Resume"), AlertButtonKind::Default, [this, alive] {
              if (!alive.expired())
                  resumeInterrupted();
          }}});
}

void TransferSender::discardInterrupted()
{
    if (m_interrupted)
        m_savedDigests.removePeer(m_interrupted->peerKey);
    m_interrupted.reset();
}

void TransferSender::resumeInterrupted()
{
    if (!m_interrupted || m_sending || m_receiverBusy())
        return;
    if (!m_context.link.connected()) {
        // Goes on as soon as its peer is back.
        m_resumeWhenBack = true;
        m_context.link.connectToPeer();
        return;
    }
    const OneOrSeveral<LibraryAssetRecord> records = m_interrupted->records;
    m_interrupted.reset();
    m_resumeWhenBack = false;
    pickMedia(records, false);
}

void TransferSender::peerIntroduced(const std::string& peer)
{
    if (!m_interrupted || m_context.link.peerKey(peer) != m_interrupted->peerKey)
        return;
    if (!m_resumeWhenBack && !resumesAutomatically(m_context.defaults))
        return;
    // After the rest of the peer's introduction (its name), on a later turn of the loop.
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.loop.post([this, alive] {
        if (!alive.expired())
            resumeInterrupted();
    });
}

void TransferSender::cancel()
{
    if (!m_sending)
        return;
    m_context.presenter.hideActivity();
    m_context.removeLoadingView();
    m_tmpURLs.clear();
    m_tmpURL.reset();
    m_current.reset();
    m_selectedImagesInfo.clear();
    endSending(false);
}

void TransferSender::endSending(bool delivered)
{
    const bool wasSending = m_sending;
    m_sending = false;
    m_accepted = false;
    if (wasSending)
        m_context.counterpart.reset();
    m_current.reset();
    m_picked.reset();
    m_held.clear();
    m_heldCount = 0;
    m_unacknowledged = 0;
    m_unacknowledgedIdentities.clear();
    m_reader.reset();
    m_burstLeft.reset();
    m_itemBytesLeft.reset();
    m_paceTimer.invalidate();
    m_block = Data {}; // an idle sender keeps no block
    ++m_generation;
    m_ahead.reset();
    m_context.runningChanged();
    if (wasSending && m_context.events.sendingEnded)
        m_context.events.sendingEnded(delivered && !m_skippedAny);
}

void TransferSender::listDone()
{
    m_context.removeLoadingView();
    m_context.transferString(Messages::listFinished);
    m_context.presenter.playSound(Sound::TransferFinished);
    m_context.showMessageWithText(localized("Transfer finished successful"), NoticeKind::Success);
    endSending(true);
}

void TransferSender::itemSkipped(const std::string& why, bool peerWaiting)
{
    m_context.showMessageWithText(why, NoticeKind::Error);
    if (!m_sending)
        return;
    m_skippedAny = true;
    m_context.presenter.hideActivity();
    if (!m_multipleSend) {
        // A peer that accepted waits for this item: an item without bytes ends it on both sides.
        if (peerWaiting)
            m_context.transferString(Messages::itemFinished);
        m_context.removeLoadingView();
        endSending(false);
        return;
    }
    startNextListItem();
}

void TransferSender::startNextListItem()
{
    switch (m_fileType) {
    case TransferFileType::Social:
        transferCurrentSocialMedia();
        break;
    case TransferFileType::Contact:
        transferCurrentContact();
        break;
    case TransferFileType::Image:
    case TransferFileType::Video:
    case TransferFileType::Captured:
        transferCurrentMedia();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Items.

void TransferSender::sendThumbnail(const Image& picture)
{
    m_context.presenter.setThumbnail(picture);
    const Data png = encodeFastPNG(picture);
    m_context.sendPacket(png);
}

bool TransferSender::listThumbnailDue(bool last) const
{
    return !m_multipleSend || !m_thumbnailsThrottled || last || !m_lastThumbnailAt
        || m_context.loop.now() - *m_lastThumbnailAt >= thumbnailInterval;
}

void TransferSender::transferListThumbnail(bool last)
{
    if (!listThumbnailDue(last)) {
        m_context.sendPacket(Data {});
        return;
    }
    m_lastThumbnailAt = m_context.loop.now();
    transferThumbnail();
}

void TransferSender::transferThumbnail()
{
    if (m_current)
        sendThumbnail(m_current->thumbnail());
}

// Whether the next item of a list may leave now. The list ends here once the peer has stored all
// of it; a full window, a wait under way or a link holding much unsent starts it later (then).
bool TransferSender::nextListItemMayLeave(void (TransferSender::*then)())
{
    if (m_tmpURLs.empty()) {
        if (m_unacknowledged == 0)
            listDone();
        return false;
    }
    if (m_unacknowledged >= Messages::itemsInFlight)
        return false; // the next acknowledgement starts it
    // An item smaller than a block never reaches the pacing within a burst: without this a
    // window of them would wait in this process's memory while the network is slower.
    if (m_paceTimer.isValid())
        return false; // the wait under way starts it
    if (m_context.link.queuedBytes() > pacingLimit) {
        waitForLink(then);
        return false;
    }
    return true;
}

void TransferSender::transferCurrentMedia()
{
    int remaining = 0;
    if (m_multipleSend) {
        if (!nextListItemMayLeave(&TransferSender::transferCurrentMedia))
            return;
        m_tmpURL = m_tmpURLs.front().url;
        m_fileType = m_tmpURLs.front().isVideo ? TransferFileType::Video : TransferFileType::Image;
        m_tmpURLs.pop_front();
        remaining = static_cast<int>(m_tmpURLs.size());
    }
    if (m_ahead.take(m_tmpURL.value_or(""), remaining))
        return;
    // One lookup per item: thumbnail, header and chunks then leave in that order from its answer.
    m_ahead.lookUp(m_tmpURL.value_or(""), [this, remaining](std::shared_ptr<Asset> asset) {
        startLibraryItem({std::move(asset), std::nullopt, remaining});
    });
}

void TransferSender::startLibraryItem(ListReadAhead::Ready ready)
{
    if (!ready.asset) {
        itemSkipped(localized("The item could not be found in the library"), true);
        return;
    }
    const int remaining = ready.remaining;
    const std::optional<ListReadAhead::Thumbnail>& thumbnail = ready.thumbnail;
    m_reader.reset();
    m_current = std::make_unique<LibraryItem>(std::move(ready.asset), m_fileType == TransferFileType::Video);
    m_offset = 0;
    m_digest.reset();
    m_currentIdentity.clear();
    m_marks.clear();
    if (m_sendsDigest && !resumeItem())
        return;
    // Before the thumbnail, outside any item's bytes, so the peer cannot take it for data.
    if (m_context.counterpartSpeaks(Messages::Feature::names))
        if (const std::optional<std::string> announced = m_current->announcedName())
            if (const std::optional<std::string> name = Messages::fileName(*announced))
                m_context.transferString(*name);
    const bool thumbnailGoes = thumbnail || listThumbnailDue(remaining == 0);
    if (thumbnail) {
        m_lastThumbnailAt = m_context.loop.now();
        m_context.presenter.setThumbnail(thumbnail->picture);
        m_context.sendPacket(thumbnail->png);
    } else if (thumbnailGoes) {
        m_lastThumbnailAt = m_context.loop.now();
        transferThumbnail();
    }
    if (m_multipleSend) {
        // Gathered with the item's bytes that follow at once, not sent on its own as a short
        // message would be: one write to the network for a small item instead of two. An empty
        // thumbnail goes in the same write.
        const std::string header = Messages::listItemHeader(
            m_current->typeLetter(), static_cast<std::int64_t>(m_current->size()), remaining);
        const std::span<const std::uint8_t> packets[]
            = {{}, std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size())};
        m_context.sendPackets(thumbnailGoes ? std::span(packets).subspan(1) : std::span(packets));
        m_listRemaining = remaining;
        m_context.showMessageWithText(
            localizedPlural("Left to transfer %d files", remaining, {remaining}), NoticeKind::Success);
    }
    transferNext();
}

void TransferSender::transferNext()
{
    if (!m_tmpURL || !m_current)
        return;
    const std::uint64_t size = m_current->size();
    if (!m_reader && size - std::min(size, m_offset) >= largeItemBytes)
        readAhead();
    sendBurst(*m_current->bytes());
    if (m_current || !m_sending || !m_multipleSend)
        return;
    // The item is out. The peer stores items together and acknowledges them once durable, so
    // the next one leaves now, within a window of items not yet acknowledged.
    ++m_unacknowledged;
    m_unacknowledgedIdentities.push_back(m_currentIdentity);
    m_ahead.prepare(m_tmpURLs, !m_thumbnailsThrottled);
    startNextListItem();
}

// One burst of 5000-byte chunks from the running offset: it ends with "ps" after the 2098th
// chunk, or with "fnsh" after the last one. A size that is a multiple of 5000 ends with an empty
// packet, which the peer expects. The file is read a block of many chunks at a time and the
// chunks leave as one batch, cut from the block where they lie.
void TransferSender::sendBurst(ByteSource& source)
{
    constexpr std::size_t chunk = Messages::mediaChunkSize;
    const std::uint64_t size = source.size();
    if (!m_burstLeft && m_offset == 0)
        m_progress.itemStarted(m_current ? m_current->progressName() : std::string(), size);
    if (!m_burstLeft)
        m_burstLeft = Messages::chunksPerBurst;
    std::size_t& burstLeft = *m_burstLeft;
    m_paceTimer.invalidate();
    m_block.resize(chunksPerBlock * chunk);
    std::array<std::span<const std::uint8_t>, chunksPerBlock> packets;
    std::array<std::size_t, chunksPerBlock> sizes {};
    for (;;) {
        const std::uint64_t left = size - std::min(size, m_offset);
        // The chunks still to send, the last one short or empty.
        const std::uint64_t chunksToEnd = left / chunk + 1;
        const std::size_t count
            = static_cast<std::size_t>(std::min<std::uint64_t>({chunksPerBlock, burstLeft, chunksToEnd}));
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, count * chunk));
        std::optional<ItemReader::Block> ahead;
        std::span<const std::uint8_t> bytes;
        bool read = false;
        if (m_reader) {
            // Read and hashed ahead: the block is the one this burst wants, or the read failed.
            ahead = m_reader->next();
            if (ahead && !ahead->failed && ahead->offset == m_offset && ahead->length == length
                && ahead->count == count) {
                for (const std::string& state : ahead->marks)
                    noteMark(state, size);
                read = true;
            }
        } else {
            const std::int64_t got = length == 0 ? 0 : source.read(std::span(m_block.data(), length), m_offset);
            if (got >= static_cast<std::int64_t>(length)) {
                read = true;
                bytes = std::span<const std::uint8_t>(m_block.data(), length);
                if (m_sendsDigest)
                    hashSent(bytes, size);
            }
        }
        if (!read) {
            // Sending the unread part of the block would corrupt the item on the other side.
            Log::write("read failed at offset %llu", static_cast<unsigned long long>(m_offset));
            m_reader.reset();
            m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
            m_context.link.dissconectFromPeer();
            return;
        }
        if (ahead) {
            for (std::size_t index = 0; index < count; ++index) {
                const std::size_t from = std::min(length, index * chunk);
                sizes[index] = std::min(chunk, length - from);
            }
            m_context.sendLaidOutPackets({ahead->bytes, m_readerRoom, std::span(sizes.data(), count)});
        } else {
            for (std::size_t index = 0; index < count; ++index) {
                const std::size_t from = std::min(length, index * chunk);
                packets[index] = bytes.subspan(from, std::min(chunk, length - from));
            }
            m_context.sendPackets(std::span(packets.data(), count));
        }
        if (ahead)
            m_reader->recycle(std::move(ahead->bytes));
        m_offset += length;
        m_itemBytesLeft = size - std::min(size, m_offset);
        burstLeft -= count;
        if (m_context.events.sendProgress)
            m_context.events.sendProgress(m_offset, size);
        if (burstLeft == 0) {
            m_burstLeft.reset();
            m_pausedAt = m_offset;
            reportProgress(m_offset);
            m_context.transferString(Messages::pause);
            return;
        }
        if (count < chunksToEnd) {
            // A burst is 10 MiB: written at once, what the network cannot take yet would wait in
            // this process's memory. The rest follows as the link takes what it has.
            if (m_context.link.queuedBytes() > pacingLimit) {
                reportProgress(m_offset);
                // The burst goes on from where it stopped.
                waitForLink(&TransferSender::sendNextBurst);
                return;
            }
            continue;
        }
        m_burstLeft.reset();
        m_itemBytesLeft.reset();
        reportProgress(m_offset);
        // Its thread has hashed the whole item: the digest is this thread's again.
        m_reader.reset();
        finishItem();
        m_tmpURL.reset();
        m_current.reset();
        return;
    }
}

void TransferSender::waitForLink(void (TransferSender::*then)(), double seconds)
{
    const std::uint64_t generation = m_generation;
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_paceTimer = Timer::once(m_context.loop, seconds, [this, alive, generation, then] {
        if (alive.expired() || generation != m_generation || !m_sending)
            return;
        if (m_context.link.queuedBytes() > pacingLimit) {
            waitForLink(then);
            return;
        }
        (this->*then)();
    });
}

void TransferSender::startFileItem()
{
    if (!m_multipleSend)
        transferThumbnail();
    m_offset = 0;
    m_digest.reset();
    transferNextFileBurst();
}

void TransferSender::transferNextFileBurst()
{
    if (m_current)
        sendBurst(*m_current->bytes());
}

void TransferSender::transferCurrentSocialMedia()
{
    if (m_multipleSend) {
        if (m_selectedImagesInfo.empty()) {
            listDone();
            return;
        }
        m_current = std::make_unique<SocialPhotoItem>(m_selectedImagesInfo.front(), m_context.files);
        m_fileType = TransferFileType::Social;
        sendListItemHeader(static_cast<int>(m_selectedImagesInfo.size()));
        m_selectedImagesInfo.erase(m_selectedImagesInfo.begin());
    }
    startFileItem();
}

void TransferSender::transferCurrentContact()
{
    if (!m_multipleSend) {
        transferThumbnail();
        sendWholeItem();
        return;
    }
    if (!nextListItemMayLeave(&TransferSender::transferCurrentContact)) {
        if (!m_sending)
            removeIfExists(m_context.libraryFolder / "contacts");
        return;
    }
    m_tmpURL = m_tmpURLs.front().url;
    m_current = std::make_unique<ContactCardItem>(*m_tmpURL, m_context.files);
    // One line per item, not the list: thousands of cards would make it quadratic.
    Log::write("current url: %s, %d in all left", m_tmpURL->c_str(), static_cast<int>(m_tmpURLs.size()));
    m_fileType = TransferFileType::Contact;
    sendListItemHeader(static_cast<int>(m_tmpURLs.size()));
    m_tmpURLs.pop_front();
    sendWholeItem();
    if (!m_sending || !m_tmpURL)
        return;
    // The peer saves cards together and acknowledges them once durable, so the next one leaves
    // without waiting, within the window; on a later turn of the loop, so that keep-alives and
    // answers are not held up behind thousands of cards.
    m_tmpURL.reset();
    m_current.reset();
    ++m_unacknowledged;
    m_unacknowledgedIdentities.emplace_back();
    waitForLink(&TransferSender::transferCurrentContact, 0.0);
}

void TransferSender::sendListItemHeader(int count)
{
    transferListThumbnail(count == 1);
    m_context.transferString(
        Messages::listItemHeader(m_current->typeLetter(), static_cast<std::int64_t>(m_current->size()), count));
    m_listRemaining = count;
    m_context.showMessageWithText(localizedPlural("Left to transfer %d files", count, {count}), NoticeKind::Success);
}

// A contact is small: it goes at once in short packets, without bursts or pauses.
void TransferSender::sendWholeItem()
{
    if (!m_current)
        return;
    const std::unique_ptr<ByteSource> source = m_current->bytes();
    const std::uint64_t size = source->size();
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, Messages::contactChunkSize));
    std::array<std::uint8_t, Messages::contactChunkSize> buffer {};
    std::uint64_t offset = 0;
    m_progress.itemStarted(m_current->progressName(), size);
    m_digest.reset();
    while (chunk > 0) {
        const std::int64_t read = source->read(std::span(buffer.data(), chunk), offset);
        if (read < 0) {
            // Ending the item here would have the peer store the part it got as a contact.
            Log::write("cannot read %s", m_tmpURL.value_or("the contact").c_str());
            m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
            m_context.link.dissconectFromPeer();
            return;
        }
        if (read == 0)
            break;
        m_context.sendPacket(std::span(buffer.data(), static_cast<std::size_t>(read)));
        if (m_sendsDigest)
            m_digest.update(std::span(buffer.data(), static_cast<std::size_t>(read)));
        offset += static_cast<std::uint64_t>(read);
        if (m_context.events.sendProgress)
            m_context.events.sendProgress(offset, size);
    }
    reportProgress(offset);
    finishItem();
}

void TransferSender::hashSent(std::span<const std::uint8_t> bytes, std::uint64_t size)
{
    m_digest.update(
        bytes, digestMarkStep, [this, size](std::uint64_t, const std::string& state) { noteMark(state, size); });
}

void TransferSender::noteMark(const std::string& state, std::uint64_t size)
{
    if (m_currentIdentity.empty())
        return;
    if (std::optional<ItemDigest> mark = ItemDigest::fromCheckpoint(state)) {
        const std::uint64_t length = mark->length();
        m_marks.push_back({length, std::move(*mark)});
        if (m_marks.size() > mostMarks)
            m_marks.pop_front();
    }
    // Saved too, for a resume by a later process of this side.
    m_savedDigests.add(m_counterpartKey, m_currentIdentity, size, state);
}

void TransferSender::readAhead()
{
    // Each chunk is read behind the room the link frames it in, so the link sends a block as it lies.
    const ItemReader::Plan plan {m_offset, m_current->size(), Messages::mediaChunkSize, chunksPerBlock,
        Messages::chunksPerBurst, m_burstLeft.value_or(Messages::chunksPerBurst), m_context.link.packetRoom()};
    ItemReader::Hash hash;
    if (m_sendsDigest) {
        // On the reader's thread: the digest is its own until the item's last block is taken.
        hash = [this](std::span<const std::uint8_t> bytes, std::vector<std::string>& marks) {
            m_digest.update(
                bytes, digestMarkStep, [&marks](std::uint64_t, const std::string& state) { marks.push_back(state); });
        };
    }
    m_readerRoom = plan.room;
    m_reader = std::make_unique<ItemReader>(
        plan,
        [source = std::shared_ptr<ByteSource>(m_current->bytes())](std::span<const std::span<std::uint8_t>> pieces,
            std::uint64_t offset) { return source->readPieces(pieces, offset); },
        std::move(hash));
}

void TransferSender::finishItem()
{
    if (m_sendsDigest)
        m_context.transferString(Messages::digest(m_digest.finish()));
    m_context.transferString(Messages::itemFinished);
}

bool TransferSender::resumeItem()
{
    const std::optional<std::string> resumeIdentity = m_current->resumeIdentity();
    if (!resumeIdentity)
        return true;
    const std::string& identity = *resumeIdentity;
    const std::uint64_t size = m_current->size();
    Held held;
    if (const auto peer = m_held.find(m_context.counterpart.value_or("")); peer != m_held.end()) {
        if (const auto found = peer->second.find(identity); found != peer->second.end())
            held = found->second;
    }
    if (held.stored && m_multipleSend) {
        // The peer stored it before the link went: it is delivered, and does not go again.
        Log::write("%s was stored by the peer before", m_tmpURL.value_or("").c_str());
        m_current.reset();
        m_tmpURL.reset();
        if (m_context.events.itemAlreadyStored)
            m_context.events.itemAlreadyStored();
        m_ahead.prepare(m_tmpURLs, !m_thumbnailsThrottled);
        // On a later turn: a long run of such items does not recurse.
        waitForLink(&TransferSender::transferCurrentMedia, 0.0);
        return false;
    }
    if (held.stored) {
        // Stored while the link went down: the peer acknowledges it without its bytes.
        m_context.transferString(Messages::storedItemIdentity(identity));
        m_current.reset();
        m_tmpURL.reset();
        return false;
    }
    // A peer's word for more than the item holds is doubt: the item starts from zero.
    const std::uint64_t offset = m_resumes && !held.stored && held.bytes <= size ? held.bytes : 0;
    // Named first, so the peer reads its own prefix for the digest while this side reads its.
    m_context.transferString(Messages::itemIdentity(identity, offset));
    m_currentIdentity = identity;
    // The digest covers the whole item: the prefix the peer holds is read for it, not sent,
    // from the last mark before it where this run cut the item already, or a saved one.
    std::uint64_t done = 0;
    if (const auto cut = m_cutMarks.find(identity); cut != m_cutMarks.end()) {
        for (auto mark = cut->second.rbegin(); mark != cut->second.rend(); ++mark) {
            if (mark->offset <= offset) {
                done = mark->offset;
                m_digest = mark->digest.copy();
                break;
            }
        }
        m_cutMarks.erase(cut);
    }
    if (offset > 0) {
        if (std::optional<ItemDigest> saved = m_savedDigests.nearest(m_counterpartKey, identity, size, offset);
            saved && saved->length() > done) {
            done = saved->length();
            m_digest = std::move(*saved);
        }
    } else {
        // Sent from the start: marks saved of an earlier attempt are made again.
        m_savedDigests.remove(m_counterpartKey, identity);
    }
    if (offset > 0)
        Log::write("hashing the peer's prefix from byte %llu", static_cast<unsigned long long>(done));
    const std::unique_ptr<ByteSource> source = m_current->bytes();
    m_block.resize(chunksPerBlock * Messages::mediaChunkSize);
    while (done < offset) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(m_block.size(), offset - done));
        if (source->read(std::span(m_block.data(), length), done) != static_cast<std::int64_t>(length)) {
            Log::write("read failed at offset %llu", static_cast<unsigned long long>(done));
            m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
            m_context.link.dissconectFromPeer();
            return false;
        }
        hashSent(std::span(m_block.data(), length), size);
        done += length;
    }
    m_offset = offset;
    if (offset > 0) {
        const int percent = static_cast<int>(offset * 100 / std::max<std::uint64_t>(size, 1));
        Log::write("resuming %s at %llu of %llu bytes", m_tmpURL.value_or("").c_str(),
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size));
        m_context.showMessageWithText(localizedFormat("Resuming at %d %%", {percent}), NoticeKind::Success);
        if (m_context.events.itemResumed)
            m_context.events.itemResumed(offset, size);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Supporting operations.

// The overlay shows the sender what the receiver sees: the whole transfer as the peer
// acknowledged it, and the item's share handed to the link. Once per block: the burst runs
// without a pause for the screen to be drawn.
void TransferSender::reportProgress(std::uint64_t sent)
{
    m_progress.itemMoved(sent);
    m_context.presenter.changeProgressBar(m_progress.fraction(), m_progress.text());
}

std::filesystem::path TransferSender::pathForNr(int number) const
{
    return m_context.libraryFolder / "contacts" / stringWithFormat("contact%d", {number});
}

} // namespace orbisend
