#include "transfer/TransferReceiver.h"

#include <chrono>

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Numbers.h"
#include "platform/photos/MediaFileName.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace Messages = TransferMessages;

namespace {

double secondsSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

TransferReceiver::TransferReceiver(TransferContext& context, std::function<bool()> senderSending)
    : m_context(context)
    , m_senderSending(std::move(senderSending))
    , m_itemFile(context.temporaryFile())
    , m_partials(context.libraryFolder / "Partial", context.files, secondsSince1970)
{ }

std::optional<TransferFileType> TransferReceiver::allowedType(const std::string& letter) const
{
    const bool media = m_offerKind != OfferKind::ContactList;
    const bool contacts = m_offerKind != OfferKind::MediaList;
    if (letter == "i" && media)
        return TransferFileType::Image;
    if (letter == "v" && media)
        return TransferFileType::Video;
    if (letter == "c" && contacts)
        return TransferFileType::Contact;
    return std::nullopt;
}

bool TransferReceiver::withinItemLimit(TransferFileType type, std::int64_t size)
{
    return size >= 0 && (type != TransferFileType::Contact || static_cast<std::uint64_t>(size) <= largestContactItem);
}

MessageCode TransferReceiver::classify(std::span<const std::uint8_t> packet)
{
    // While an accepted item's announced bytes are outstanding every packet is item bytes, except
    // the pause that follows a full burst: a chunk reading "y" or "fnsh" is data, not a message.
    if (m_receiving && m_haveThumb && m_itemAnnounced && m_receivedBytes < m_receiveLenght) {
        const bool isPause = packet.size() == Messages::pause.size()
            && std::equal(packet.begin(), packet.end(), Messages::pause.begin());
        if (isPause && m_chunksInBurst == Messages::chunksPerBurst)
            return MessageCode::Pause;
        // A peer that speaks it may cancel inside an item. Chunks are whole (5000 or 1000 bytes)
        // but for the last, so a packet reading "cncl" is one unless it is exactly what is left.
        const bool isCancel = packet.size() == Messages::cancel.size()
            && std::equal(packet.begin(), packet.end(), Messages::cancel.begin());
        if (isCancel && m_receiveLenght - m_receivedBytes != packet.size() && m_peer
            && m_context.peerSpeaks(*m_peer, Messages::Feature::cancel))
            return MessageCode::Cancel;
        return MessageCode::ItemBytes;
    }
    return Messages::returnMessageFromData(packet, m_areMedia);
}

void TransferReceiver::refuseOffer(const std::string& why, const std::string& fromPeer)
{
    Log::write("offer refused: %s", why.c_str());
    m_context.transferStringTo(fromPeer, Messages::decline);
}

void TransferReceiver::refuseBusy(const std::string& fromPeer)
{
    Log::write("offer of %s refused: a transfer is running", fromPeer.c_str());
    m_context.transferStringTo(fromPeer, Messages::busy);
    m_context.transferStringTo(fromPeer, Messages::decline);
}

void TransferReceiver::takeOfferOf(const std::string& peer)
{
    m_peer = peer;
    m_context.counterpart = peer;
    m_peerKey = m_context.link.peerKey(peer);
}

void TransferReceiver::beginItem(TransferFileType type, std::uint64_t size)
{
    m_fileType = type;
    m_receiveLenght = size;
    m_itemAnnounced = true;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
    ++m_itemsStarted;
    resetItemResume();
}

void TransferReceiver::receivedOffer(const std::vector<std::string>& components, const std::string& fromPeer)
{
    if (m_senderSending() || isBusy()) {
        // Answering keeps the running transfer's state intact; the peer sees a decline.
        refuseBusy(fromPeer);
        return;
    }
    m_offerKind = OfferKind::Single;
    const std::optional<TransferFileType> type = allowedType(components[1]);
    const std::optional<std::int64_t> size = parseInteger<std::int64_t>(components[2]);
    if (!type || !size || !withinItemLimit(*type, *size)) {
        refuseOffer("an item of kind \"" + components[1] + "\" and size \"" + components[2] + "\"", fromPeer);
        return;
    }
    m_multipleSend = false;
    takeOfferOf(fromPeer);
    m_announcedItems = 1;
    m_itemsStarted = 0;
    beginItem(*type, static_cast<std::uint64_t>(*size));
    m_announcedSummary.reset();
    m_offerSummary = ListSummary {static_cast<std::uint64_t>(*size), *type == TransferFileType::Image ? 1 : 0,
        *type == TransferFileType::Video ? 1 : 0, *type == TransferFileType::Contact ? 1 : 0};
    const std::string word = localized(m_fileType == TransferFileType::Contact ? "contact"
            : m_fileType == TransferFileType::Video                            ? "video file"
                                                                               : "image");
    if (m_context.showReceiveMsg) {
        m_questionPending = true;
        m_context.presenter.showConfirmation(
            withOfferDetails(localizedFormat("Do you want to receive %@ ?", {word})), ConfirmationTag::Receiving);
        return;
    }
    answerOffer(true);
}

namespace {

// "1 photo" / "3 photos": English keeps its singular apart, other languages pick their forms.
std::string countOf(std::int32_t count, const char* one, const char* many)
{
    return count == 1 ? localized(one) : localizedPlural(many, count, {count});
}

} // namespace

// The question names who asks and what is coming, when the offer says: "From Alice: 12 photos,
// 1 video — 1.4 GB".
std::string TransferReceiver::withOfferDetails(const std::string& question) const
{
    std::string coming;
    if (m_offerSummary) {
        const struct {
            std::int32_t count;
            const char* one;
            const char* many;
        } kinds[] = {{m_offerSummary->photos, localizable("1 photo"), localizablePlural("%d photos")},
            {m_offerSummary->videos, localizable("1 video"), localizablePlural("%d videos")},
            {m_offerSummary->contacts, localizable("1 contact"), localizablePlural("%d contacts")}};
        for (const auto& kind : kinds) {
            if (kind.count <= 0)
                continue;
            coming += (coming.empty() ? "" : ", ") + countOf(kind.count, kind.one, kind.many);
        }
        if (!coming.empty())
            coming += " — " + Messages::formattedFileSize(m_offerSummary->bytes);
    }
    const std::string peerName = m_peer ? m_context.peerName(*m_peer) : std::string();
    const bool named = m_peer && peerName != *m_peer;
    if (named)
        coming = coming.empty() ? localizedFormat("From %@", {peerName})
                                : localizedFormat("From %@: %@", {peerName, coming});
    return coming.empty() ? question : question + "\n" + coming;
}

void TransferReceiver::receivedListOffer(const std::vector<std::string>& components, const std::string& fromPeer)
{
    if (m_senderSending() || isBusy()) {
        refuseBusy(fromPeer);
        return;
    }
    const std::optional<std::int32_t> count = parseInteger<std::int32_t>(components[1]);
    if (!count || *count < 1) {
        refuseOffer("a list of \"" + components[1] + "\" items", fromPeer);
        return;
    }
    m_offerKind = m_areMedia ? OfferKind::MediaList : OfferKind::ContactList;
    m_offerSummary.reset();
    if (m_announcedSummary && m_announcedSummary->first == fromPeer && m_announcedSummary->second.items() == *count)
        m_offerSummary = m_announcedSummary->second;
    m_announcedSummary.reset();
    m_multipleSend = true;
    takeOfferOf(fromPeer);
    m_announcedItems = *count;
    m_itemsStarted = 0;
    m_remainForSend = *count;
    m_itemAnnounced = false;
    if (m_context.showReceiveMsg) {
        m_questionPending = true;
        m_context.presenter.showConfirmation(
            withOfferDetails(localizedPlural(
                m_areMedia ? "Do you want to receive %d files ?" : "Do you want to receive %d contacts ?",
                m_remainForSend, {m_remainForSend})),
            ConfirmationTag::Receiving);
        return;
    }
    answerOffer(true);
}

void TransferReceiver::receivedListItemHeader(const std::vector<std::string>& components)
{
    if (!m_receiving)
        return;
    if (!m_multipleSend || m_storing || m_stream || m_itemAnnounced) {
        failTransfer("a list item header outside a list or inside an item");
        return;
    }
    const std::optional<TransferFileType> type = allowedType(components[1]);
    const std::optional<std::int64_t> size = parseInteger<std::int64_t>(components[2]);
    const std::optional<std::int32_t> count = parseInteger<std::int32_t>(components[3]);
    if (!type || !size || !withinItemLimit(*type, *size) || !count || *count < 0) {
        Log::write("list item refused: kind \"%s\", size \"%s\", count \"%s\"", components[1].c_str(),
            components[2].c_str(), components[3].c_str());
        m_context.transferString(Messages::decline);
        failTransfer("a list item the offer does not cover");
        return;
    }
    if (m_itemsStarted >= m_announcedItems) {
        failTransfer("more items than the offer announced");
        return;
    }
    beginItem(*type, static_cast<std::uint64_t>(*size));
    m_remainForSend = *count;
    m_progress.itemStarted(
        localizedFormat("Item %d of %d", {m_itemsStarted, m_announcedItems}), static_cast<std::uint64_t>(*size));
    m_shownItemPercent = -1;
    if (m_nextIdentity) {
        const auto [identity, offset] = *std::exchange(m_nextIdentity, std::nullopt);
        applyIdentity(identity, offset);
    }
}

void TransferReceiver::receivedListSummary(std::string_view message, const std::string& fromPeer)
{
    if (isBusy())
        return;
    if (const std::optional<ListSummary> summary = Messages::listSummaryOf(message))
        m_announcedSummary.emplace(fromPeer, *summary);
    else
        Log::write("malformed list summary ignored");
}

void TransferReceiver::sendItemStored()
{
    m_context.transferString(Messages::itemStored);
    // The sender counts the item done when it hears this; so does this side when it says it.
    m_progress.itemAcknowledged(m_context.loop.now());
    if (m_multipleSend && m_receiving)
        showProgress();
}

void TransferReceiver::showProgress()
{
    m_context.presenter.changeProgressBar(m_progress.fraction(), m_progress.text());
}

void TransferReceiver::confirmationAnswered(int clickedButtonAtIndex) { answerOffer(clickedButtonAtIndex == 1); }

void TransferReceiver::answerOffer(bool accept)
{
    if (!m_questionPending && !m_peer)
        return; // the link went while the question was up
    m_questionPending = false;
    if (accept) {
        m_receiving = true;
        m_haveThumb = false;
        m_progress.begin(m_offerSummary ? m_offerSummary->bytes : 0, m_announcedItems, m_context.loop.now());
        if (!m_multipleSend)
            m_progress.itemStarted({}, m_receiveLenght);
        m_shownItemPercent = -1;
        m_digestRequired = resumesWithPeer();
        if (m_digestRequired)
            sendHoldings();
        ReceivedHistory::Entry arrivals;
        arrivals.time = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        if (m_peer && m_context.peerName(*m_peer) != *m_peer)
            arrivals.peer = m_context.peerName(*m_peer);
        m_arrivals = std::move(arrivals);
        m_context.transferString(Messages::accept);
        restartItemTimer();
    } else {
        m_receiving = false;
        m_context.transferString(Messages::decline);
        m_peer.reset();
        m_context.counterpart.reset();
    }
    m_context.runningChanged();
}

void TransferReceiver::heardFromPeer()
{
    if (m_receiving && !m_storing)
        restartItemTimer();
}

void TransferReceiver::restartItemTimer()
{
    // Runs for every packet: moving the deadline costs nothing, while a new timer per 5000 bytes
    // took a seventh of the receiver's time.
    m_itemDeadline = m_context.loop.now() + itemTimeout;
    if (!m_itemTimer.isValid())
        armItemTimer(itemTimeout);
}

void TransferReceiver::armItemTimer(double seconds)
{
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_itemTimer = Timer::once(m_context.loop, seconds, [this, alive] {
        if (alive.expired())
            return;
        if (const double left = m_itemDeadline - m_context.loop.now(); left > 0) {
            armItemTimer(left);
            return;
        }
        // Items being stored are the store's to end, not the peer's; a quiet peer is looked at
        // again once they are.
        if (m_receiving && !m_storing && m_itemsBeingStored > 0)
            armItemTimer(itemTimeout);
        else if (m_receiving && !m_storing)
            failTransfer("nothing arrived for " + std::to_string(static_cast<int>(itemTimeout)) + " s", true);
    });
}

void TransferReceiver::receivedPause()
{
    m_chunksInBurst = 0;
    m_context.transferString(Messages::goOn);
    // Now and then the prefix is made durable and recorded, while the sender sends the next
    // burst: what a crash of this process costs again. Each flush waits for the disk, so not
    // at every burst; a lost link records everything.
    if (m_stream && !m_itemIdentity.empty() && m_receivedBytes >= m_checkpointed + checkpointBytes) {
        if (!drainWrites()
            || !m_partials.checkpoint(*m_stream, m_peerKey, m_itemIdentity, m_receiveLenght, m_digestMark)) {
            itemNotWritten();
            return;
        }
        m_checkpointed = m_receivedBytes;
    }
    if (m_receiving && m_itemAnnounced) {
        m_progress.burstAcknowledged(m_receivedBytes, m_context.loop.now());
        showProgress();
    }
}

void TransferReceiver::receivedFileName(std::optional<std::string> name)
{
    // Only between items: before the next thumbnail, never inside an item's bytes (a resumed
    // item's file is open already).
    if (!m_receiving || m_haveThumb)
        return;
    m_nextFileName = name.value_or("");
}

void TransferReceiver::receivedItemBytes(const Packet& packet)
{
    if (!m_context.link.connected())
        return;
    if (!m_receiving)
        return; // bytes nobody agreed to receive: no overlay, no file (the engine counts them)
    TransferPresenter& presenter = m_context.presenter;
    if (!m_haveThumb) {
        m_haveThumb = true;
        // A sender that speaks "thumbs" leaves out what an overlay could not show in time.
        const bool keepsPicture = packet.empty() && m_peer && m_context.peerSpeaks(*m_peer, Messages::Feature::thumbs);
        if (presenter.showsThumbnails() && !keepsPicture) {
            const Result<Image> picture = decodeImage(packet);
            presenter.setThumbnail(picture ? *picture : Image {});
        }
        presenter.startAnimation();
        presenter.hidePickerToolbar();
        return;
    }
    if (!m_itemAnnounced || m_storing) {
        failTransfer("item bytes outside an announced item");
        return;
    }
    if (packet.size() > m_receiveLenght - m_receivedBytes) {
        failTransfer("more bytes than the item's announced " + std::to_string(m_receiveLenght));
        return;
    }
    if (!m_stream && !openItemFile())
        return;
    if (m_writer) {
        // Written and hashed on the writer's thread; a failure there shows at a later packet.
        if (!m_writer->writePacket(packet)) {
            itemNotWritten();
            return;
        }
        m_receivedBytes += packet.size();
        ++m_chunksInBurst;
    } else {
        const std::size_t written = m_stream->writePacket(packet);
        hashReceived(std::span(packet.data(), written));
        m_receivedBytes += written;
        ++m_chunksInBurst;
        if (written != packet.size()) {
            itemNotWritten();
            return;
        }
    }
    const std::uint64_t received = m_receivedBytes;
    const std::uint64_t announced = m_receiveLenght;
    m_progress.itemMoved(received);
    // The whole figure moves with acknowledgements; the item's line by whole percents.
    const int percent = announced == 0 ? 100 : static_cast<int>(received * 100 / announced);
    if (percent != m_shownItemPercent) {
        m_shownItemPercent = percent;
        showProgress();
    }
    if (m_context.events.receiveProgress)
        m_context.events.receiveProgress(received, announced);
}

void TransferReceiver::itemNotWritten()
{
    // The disk is full or failing: nothing of the item is kept and the peer learns by the link.
    failTransfer("the item could not be written");
}

void TransferReceiver::failTransfer(const std::string& why, bool keep)
{
    const bool wasReceiving = m_receiving;
    Log::write("transfer ended: %s", why.c_str());
    m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
    if (keep)
        keepPartial();
    else
        dropPartial();
    closeStream();
    removeIfExists(m_context.temporaryFile());
    m_context.removeLoadingView();
    endReceiving();
    m_questionPending = false;
    m_context.link.dissconectFromPeer();
    if (wasReceiving && m_context.events.itemStored)
        m_context.events.itemStored(false);
}

void TransferReceiver::receivedItemFinished()
{
    if (!m_receiving) {
        Log::write("stray end of item ignored");
        return;
    }
    if (!m_itemAnnounced || m_storing) {
        failTransfer("an end of item outside an announced item");
        return;
    }
    if (m_stream && (!drainWrites() || !m_stream->finish())) {
        itemNotWritten();
        return;
    }
    if (!m_multipleSend) {
        m_context.presenter.playSound(Sound::TransferFinished);
        m_context.showMessageWithText(localized("Transfer finished successful"), NoticeKind::Success);
    }
    m_context.presenter.changeProgressBar(1.1F, "");
    const bool receivedBytes = m_stream != nullptr && m_stream->size() > 0;
    const std::string fileName = std::exchange(m_nextFileName, {});
    closeStream();
    m_itemAnnounced = false;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
    m_storing = true;
    m_itemTimer.invalidate();

    if (!receivedBytes && m_fileType != TransferFileType::Contact) {
        // An item the sender could not read arrives empty: say so and let the sender go on.
        m_context.presenter.showAlert(localized("Error"), localized("The received file was empty and was not saved"));
        m_context.removeLoadingView();
        removeIfExists(m_context.temporaryFile());
        dropPartial();
        acknowledgeStoredItem(false);
        return;
    }
    if ((m_digestRequired || m_expectedDigest) && receivedBytes) {
        // Checked before anything is stored: a faulty disk or a sender's bug on either side
        // shows here, where TLS alone would have passed the copy.
        const std::string computed = m_digest.finish();
        if (!m_expectedDigest || *m_expectedDigest != computed) {
            Log::write("item digest %s, the sender's %s", computed.c_str(), m_expectedDigest.value_or("none").c_str());
            m_context.presenter.showAlert(
                localized("Error"), localized("The received file was damaged and was not saved"));
            m_context.transferString(Messages::damaged);
            failTransfer(m_expectedDigest ? "the item's digest does not match" : "an item without its digest");
            return;
        }
    }
    switch (m_fileType) {
    case TransferFileType::Contact: {
        Result<Data> data = receivedBytes ? readFile(m_itemFile) : Result<Data>(Data {});
        removeIfExists(m_itemFile);
        dropPartial();
        saveVCardFromData(data ? std::move(*data) : Data {});
        break;
    }
    case TransferFileType::Image:
    case TransferFileType::Video: {
        if (m_multipleSend) {
            holdUnstoredItem(fileName);
            break;
        }
        // Both are moved into the library as they arrived; a photo's bytes are never re-encoded.
        const std::weak_ptr<bool> alive = m_context.aliveToken();
        auto saved = [this, alive, store = m_storeCount, key = m_peerKey, identity = m_itemIdentity,
                         size = m_receiveLenght](std::vector<Result<std::string>> urls) {
            if (alive.expired())
                return;
            const bool stored = urls.size() == 1 && urls.front();
            // Whether its "svd" reaches the sender is not known here (the link may go first):
            // until the next item of that peer, its record answers a new offer of it instead.
            if (stored && !identity.empty()) {
                m_partials.forgetStored(key);
                m_partials.markStored(key, identity, size);
            }
            // A store that outlived its transfer (the link went meanwhile) is not this one's.
            if (!batchAnswered(store, urls))
                return;
            if (stored)
                m_lastStoredFile = noteStoredMedia(*urls.front());
            recievedObject(urls.size() != 1 ? Status(Error {"no answer from the library"})
                    : urls.front()          ? success()
                                            : Status(Error {urls.front().error()}));
        };
        if (!fileName.empty()) {
            // A batch of one: the way in that takes the sender's name. The library stores it on
            // its queue, maybe after this transfer ended: under a name no later item's file takes.
            std::error_code error;
            std::filesystem::create_directories(unstoredFolder(), error);
            const std::filesystem::path held = unstoredFolder() / ("item-" + std::to_string(m_unstoredNames++));
            if (error || m_context.files.rename(m_itemFile, held, RenameMode::ReplaceExisting)) {
                itemNotWritten();
                return;
            }
            m_itemFile = held;
            ++m_batchesStoring;
            ++m_batchesOfTransfer;
            m_context.library.writeMediaAtPathsToSavedPhotosAlbum(
                {{held.string(), m_fileType == TransferFileType::Image ? AssetType::Photo : AssetType::Video,
                    fileName}},
                [this, alive, saved = std::move(saved)](std::vector<Result<std::string>> urls) {
                    if (alive.expired())
                        return;
                    --m_batchesStoring;
                    saved(std::move(urls));
                    if (!m_receiving && m_batchesStoring == 0)
                        removeHeldLeftovers();
                });
        } else {
            const std::string path = m_itemFile.string();
            ++m_batchesOfTransfer;
            auto one = [saved = std::move(saved)](Result<std::string> url) { saved({std::move(url)}); };
            if (m_fileType == TransferFileType::Image)
                m_context.library.writeImageAtPathToSavedPhotosAlbum(path, std::move(one));
            else
                m_context.library.writeVideoAtPathToSavedPhotosAlbum(path, std::move(one));
        }
        break;
    }
    case TransferFileType::Captured:
    case TransferFileType::Social:
        // Only the letters "i", "v" and "c" are ever accepted, so these kinds never arrive.
        failTransfer("an item of no storable kind");
        break;
    }
}

void TransferReceiver::receivedListFinished()
{
    if (!m_receiving)
        return;
    if (m_storing || m_itemAnnounced) {
        failTransfer("the end of the list inside an item");
        return;
    }
    if (unacknowledgedItems() > 0) {
        failTransfer("the end of the list before its items were acknowledged");
        return;
    }
    m_context.presenter.playSound(Sound::TransferFinished);
    m_context.showMessageWithText(
        localized("Transfer finished successful"), NoticeKind::Success, std::exchange(m_lastStoredFile, {}));
    m_context.removeLoadingView();
    m_context.startNotifications();
    // The records of this list's stored items served a resume that is now over.
    if (!m_peerKey.empty())
        m_partials.forgetStored(m_peerKey);
    endReceiving();
    if (m_context.events.listReceived)
        m_context.events.listReceived();
}

void TransferReceiver::receivedCancel() { cancel(); }

void TransferReceiver::cancel()
{
    m_context.removeLoadingView();
    abandonItem();
    m_questionPending = false;
    const bool wasReceiving = m_receiving;
    endReceiving();
    if (wasReceiving && m_context.events.itemStored)
        m_context.events.itemStored(false);
}

void TransferReceiver::abandonItem()
{
    // The user's cancel: nothing of the item is kept for later.
    dropPartial();
    removeIfExists(m_context.temporaryFile());
    closeStream();
}

void TransferReceiver::linkLost()
{
    m_haveThumb = false;
    keepPartial();
    closeStream();
    removeIfExists(m_context.temporaryFile());
    endReceiving();
    m_questionPending = false;
}

void TransferReceiver::closeStream()
{
    // The writer's thread uses the file: it goes first.
    m_writer.reset();
    m_stream.reset();
}

bool TransferReceiver::drainWrites() { return !m_writer || m_writer->drain(); }

void TransferReceiver::endReceiving()
{
    dropUnstoredItems();
    if (m_batchesOfTransfer > 0 && m_arrivals) {
        // An older transfer's list still waiting is written now, short of its last few items.
        recordLateArrivals();
        m_lateArrivals = std::exchange(m_arrivals, std::nullopt);
        m_lateStore = m_storeCount;
        m_lateBatches = m_batchesOfTransfer;
    }
    m_batchesOfTransfer = 0;
    recordArrivals();
    m_lastStoredFile.clear();
    m_nextFileName.clear();
    m_receiving = false;
    m_itemAnnounced = false;
    m_haveThumb = false;
    m_storing = false;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
    m_nextIdentity.reset();
    resetItemResume();
    m_digestRequired = false;
    if (m_peer)
        m_context.counterpart.reset();
    m_peer.reset();
    m_itemTimer.invalidate();
    m_context.runningChanged();
    ++m_storeCount;
}

// ---------------------------------------------------------------------------------------------
// Storing.

void TransferReceiver::acknowledgeStoredItem(bool stored)
{
    m_haveThumb = false;
    m_storing = false;
    sendItemStored();
    if (!m_multipleSend)
        endReceiving();
    else if (m_receiving)
        restartItemTimer();
    if (m_context.events.itemStored)
        m_context.events.itemStored(stored);
}

void TransferReceiver::saveVCardFromData(Data data)
{
    if (m_multipleSend && unacknowledgedItems() >= Messages::itemsInFlight) {
        failTransfer("more items than the sender may have unacknowledged");
        return;
    }
    std::optional<Person> person = personFromCard(std::move(data));
    if (!person)
        return;
    AddressBook& book = m_context.addressBook;
    const Result<RecordID> id = book.addPerson(std::move(*person));
    if (!id) {
        Log::write("add err %s", id.error().c_str());
        m_context.showMessageWithText(localized("The contact could not be added"), NoticeKind::Error);
        failTransfer("the contact could not be added");
        return;
    }
    if (m_multipleSend) {
        holdUnsavedContact(*id);
        return;
    }
    const RecordID added[] = {*id};
    if (saveCards(added))
        acknowledgeStoredItem(true);
}

// Saves the book with the cards just added; when that fails, none of them stays pending for a
// later save to write, and the transfer ends.
bool TransferReceiver::saveCards(std::span<const RecordID> added)
{
    AddressBook& book = m_context.addressBook;
    if (const Status saved = book.save(); !saved) {
        for (const RecordID id : added)
            (void)book.removePerson(id);
        m_context.presenter.showTimedNotice(stringWithFormat("%@", {saved.error()}), NoticeKind::Error, 2.0);
        failTransfer("the address book could not be saved: " + saved.error());
        return false;
    }
    for (const RecordID id : added)
        noteAddedPerson(id);
    m_context.showMessageWithText(localized("Contact saved"), NoticeKind::Success);
    m_context.presenter.contactsChanged();
    m_context.presenter.stopAnimation();
    m_context.presenter.restorePickerToolbar();
    return true;
}

std::optional<Person> TransferReceiver::personFromCard(Data data)
{
    VCardImport imported = createPeopleFromVCard(data);
    data = {}; // the card's bytes go before the book writes it out again
    for (const std::string& reason : imported.skipped)
        Log::write("vcard card skipped: %s", reason.c_str());
    if (imported.people.size() != 1) {
        // A contact item is one person: none is unreadable, more is beyond what was offered.
        m_context.showMessageWithText(localized("The contact could not be read"), NoticeKind::Error);
        failTransfer(stringWithFormat("a contact item with %d people", {static_cast<int>(imported.people.size())}));
        return std::nullopt;
    }
    if (imported.people.front().sourceCard.size() > largestContactText) {
        // Writing a card costs several times its text; a person's text is a few kilobytes.
        m_context.showMessageWithText(localized("The contact could not be read"), NoticeKind::Error);
        failTransfer("a contact item with more text than a person has");
        return std::nullopt;
    }
    return std::move(imported.people.front());
}

// A card of a list waits in the book, added but not saved, so that the list's cards are saved
// together: one save (and one rewrite of the book's index) for many cards, not one per card.
// The sender hears "svd" for each once the save has made it durable.
void TransferReceiver::holdUnsavedContact(RecordID id)
{
    m_unsavedContacts.push_back(id);
    const bool full = unacknowledgedItems() >= static_cast<std::size_t>(Messages::itemsInFlight);
    storeNowOrSoon(full || m_remainForSend == 0, &TransferReceiver::saveUnsavedContacts);
}

// The next item may come; the held ones are stored now, or after a short wait that gathers the
// items arriving meanwhile.
void TransferReceiver::storeNowOrSoon(bool now, void (TransferReceiver::*store)())
{
    m_storing = false;
    m_haveThumb = false;
    restartItemTimer();
    if (now) {
        (this->*store)();
    } else if (!m_storeTimer.isValid()) {
        const std::weak_ptr<bool> alive = m_context.aliveToken();
        m_storeTimer = Timer::once(m_context.loop, gatherSeconds, [this, alive, store] {
            if (!alive.expired())
                (this->*store)();
        });
    }
}

void TransferReceiver::saveUnsavedContacts()
{
    m_storeTimer.invalidate();
    if (m_unsavedContacts.empty())
        return;
    const std::vector<RecordID> held = std::exchange(m_unsavedContacts, {});
    if (!saveCards(held))
        return;
    for (std::size_t index = 0; index < held.size(); ++index) {
        sendItemStored();
        if (m_context.events.itemStored)
            m_context.events.itemStored(true);
    }
    if (m_remainForSend == 0 && !m_itemAnnounced && unacknowledgedItems() == 0)
        m_context.removeLoadingView();
    if (m_receiving)
        restartItemTimer();
}

// A finished list item waits, written but not stored, so that the list's items are stored
// together: the disk is flushed once for many photos. The sender goes on meanwhile, and hears
// "svd" for each once it is in the library and durable.
void TransferReceiver::holdUnstoredItem(const std::string& fileName)
{
    if (unacknowledgedItems() >= Messages::itemsInFlight) {
        failTransfer("more items than the sender may have unacknowledged");
        return;
    }
    // The folder is looked at once per batch, not once per item.
    std::error_code error;
    if (m_unstored.empty())
        std::filesystem::create_directories(unstoredFolder(), error);
    const std::filesystem::path held = unstoredFolder() / ("item-" + std::to_string(m_unstoredNames++));
    if (error || m_context.files.rename(m_itemFile, held, RenameMode::ReplaceExisting)) {
        itemNotWritten();
        return;
    }
    m_unstored.push_back(
        {held.string(), m_fileType == TransferFileType::Video ? AssetType::Video : AssetType::Photo, fileName});
    m_unstoredIdentities.emplace_back(m_itemIdentity, m_receiveLenght);
    m_itemIdentity.clear();
    m_unstoredBytes += m_receiveLenght;
    // Stored at once when the sender's window is full, a large amount waits or the list is out.
    const bool full = unacknowledgedItems() >= Messages::itemsInFlight;
    storeNowOrSoon(
        full || m_unstoredBytes >= unstoredBytesLimit || m_remainForSend == 0, &TransferReceiver::storeUnstoredItems);
}

void TransferReceiver::storeUnstoredItems()
{
    m_storeTimer.invalidate();
    // The library flushes a batch while the next items arrive; the held ones wait for a batch to
    // be answered when two are on their way already, and go then together.
    if (m_unstored.empty() || m_batchesStoring >= mostBatchesStoring)
        return;
    m_itemsBeingStored += static_cast<int>(m_unstored.size());
    ++m_batchesStoring;
    ++m_batchesOfTransfer;
    m_unstoredBytes = 0;
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    m_context.library.writeMediaAtPathsToSavedPhotosAlbum(std::exchange(m_unstored, {}),
        [this, alive, store = m_storeCount, identities = std::exchange(m_unstoredIdentities, {}), key = m_peerKey](
            std::vector<Result<std::string>> urls) {
            if (alive.expired())
                return;
            --m_batchesStoring;
            // Recorded even when the link went meanwhile: a resumed list must not store them twice.
            std::vector<PartialStore::StoredItem> stored;
            for (std::size_t index = 0; index < urls.size() && index < identities.size(); ++index) {
                if (urls[index] && !identities[index].first.empty())
                    stored.push_back({identities[index].first, identities[index].second});
            }
            m_partials.markStored(key, stored);
            // A store that outlived its transfer (the link went meanwhile) is not this one's.
            const bool ours = batchAnswered(store, urls);
            if (ours)
                storedItems(urls);
            if (ours && m_receiving)
                storeUnstoredItems();
            else if (!m_receiving && m_batchesStoring == 0)
                removeHeldLeftovers();
        });
}

void TransferReceiver::storedItems(const std::vector<Result<std::string>>& urls)
{
    m_itemsBeingStored -= static_cast<int>(urls.size());
    for (const Result<std::string>& url : urls) {
        if (!url) {
            m_context.presenter.showAlert(localized("Error"), url.error());
            failTransfer("the item could not be stored: " + url.error());
            return;
        }
        const std::string stored = noteStoredMedia(*url);
        // Only a stored item is reported as saved.
        m_context.showMessageWithText(localized("File saved"), NoticeKind::Success, stored);
        sendItemStored();
        if (m_context.events.itemStored)
            m_context.events.itemStored(true);
    }
    if (m_remainForSend == 0 && !m_itemAnnounced && m_unstored.empty() && m_itemsBeingStored == 0)
        m_context.removeLoadingView();
    if (m_receiving)
        restartItemTimer();
}

void TransferReceiver::dropUnstoredItems()
{
    m_storeTimer.invalidate();
    // Cards never acknowledged leave the book unsaved, as unstored media leave the disk.
    for (const RecordID id : std::exchange(m_unsavedContacts, {}))
        (void)m_context.addressBook.removePerson(id);
    for (const PhotoLibrary::IncomingMedia& item : m_unstored)
        removeIfExists(item.path);
    m_unstored.clear();
    m_unstoredIdentities.clear();
    m_unstoredBytes = 0;
    m_itemsBeingStored = 0;
    // A batch being stored still uses its files; the last one's answer clears the folder then.
    if (m_batchesStoring == 0)
        removeHeldLeftovers();
}

// Held items a crash or an ended transfer left behind.
void TransferReceiver::removeHeldLeftovers()
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(unstoredFolder(), error), end; !error && entries != end;
         entries.increment(error))
        removeIfExists(entries->path());
}

std::size_t TransferReceiver::unacknowledgedItems() const
{
    return m_unstored.size() + m_unsavedContacts.size() + static_cast<std::size_t>(m_itemsBeingStored);
}

std::filesystem::path TransferReceiver::unstoredFolder() const { return m_context.libraryFolder / "Received"; }

void TransferReceiver::recievedObject(const Status& didFinishSavingWithError)
{
    removeIfExists(m_itemFile);
    if (!didFinishSavingWithError) {
        m_context.presenter.showAlert(localized("Error"), didFinishSavingWithError.error());
        failTransfer("the item could not be stored: " + didFinishSavingWithError.error());
        return;
    }
    m_itemIdentity.clear();
    if (!m_multipleSend || m_remainForSend == 0)
        m_context.removeLoadingView();
    // Only a stored item is reported as saved.
    m_context.showMessageWithText(localized("File saved"), NoticeKind::Success, std::exchange(m_lastStoredFile, {}));
    acknowledgeStoredItem(true);
}

// ---------------------------------------------------------------------------------------------
// Resuming.

bool TransferReceiver::resumesWithPeer() const
{
    return m_peer && m_context.peerSpeaks(*m_peer, Messages::Feature::resume);
}

void TransferReceiver::sendHoldings()
{
    if (m_peerKey.empty())
        return;
    const std::int64_t cap = m_context.defaults.integerForKey(PartialFolderLimitKey);
    m_partials.setTotalBytes(cap > 0 ? static_cast<std::uint64_t>(cap) : PartialStore::Limits {}.totalBytes);
    // Before "y": the sender knows them all before its first item.
    for (const PartialStore::Holding& holding : m_partials.holdingsOf(m_peerKey))
        m_context.transferString(Messages::holding(holding.identity, holding.held, holding.stored));
}

void TransferReceiver::receivedItemIdentity(const std::vector<std::string>& components)
{
    // Taken also from a peer whose features this side has not heard: it speaks them.
    if (!m_receiving) {
        Log::write("stray item identity ignored");
        return;
    }
    if (components[2] == Messages::storedHolding && !m_multipleSend) {
        alreadyStored(components[1]);
        return;
    }
    const std::optional<std::uint64_t> offset = parseInteger<std::uint64_t>(components[2]);
    if (!offset || !isHexDigest(components[1])) {
        failTransfer("an item identity that does not read");
        return;
    }
    if (!m_multipleSend) {
        applyIdentity(components[1], *offset);
        return;
    }
    // In a list it comes before the item's header, which begins the item.
    if (m_itemAnnounced || m_storing || m_nextIdentity) {
        failTransfer("an item identity inside an item");
        return;
    }
    m_nextIdentity.emplace(components[1], *offset);
}

void TransferReceiver::alreadyStored(const std::string& identity)
{
    const std::optional<PartialStore::Holding> held = m_partials.holding(m_peerKey, identity, m_receiveLenght);
    if (!m_itemAnnounced || m_stream || !held || !held->stored) {
        failTransfer("an item this side did not store");
        return;
    }
    // Stored while the link was down: the sender hears now what it missed then.
    m_partials.discard(m_peerKey, identity);
    m_itemAnnounced = false;
    m_context.removeLoadingView();
    m_context.showMessageWithText(localized("File saved"), NoticeKind::Success);
    acknowledgeStoredItem(true);
}

void TransferReceiver::applyIdentity(const std::string& identity, std::uint64_t offset)
{
    if (!m_itemAnnounced || m_storing || m_stream || m_receivedBytes != 0 || !m_itemIdentity.empty()) {
        failTransfer("an item identity inside an item");
        return;
    }
    if (offset > m_receiveLenght) {
        failTransfer("a resume past the item's end");
        return;
    }
    std::optional<PartialStore::Holding> held;
    if (offset > 0) {
        // Only what this side holds of this item from this very key: any doubt, and the sender
        // is told by the link's end, and its next offer starts from zero.
        held = m_partials.holding(m_peerKey, identity, m_receiveLenght);
        if (!held || held->stored || held->held < offset) {
            failTransfer("a resume from bytes this side does not hold");
            return;
        }
    }
    if (m_peerKey.empty())
        return; // nothing is kept without a key to keep it under: the temporary file, as before
    m_itemIdentity = identity;
    m_receivedBytes = offset;
    m_checkpointed = offset;
    if (!openItemFile())
        return;
    if (offset == 0)
        return;
    const auto kept = m_keptDigests.find(m_peerKey + "/" + identity);
    if (kept != m_keptDigests.end() && kept->second.first == offset) {
        m_digest = kept->second.second.copy();
        m_digestMark = held->digest;
    } else if (!digestPrefix(offset, held->digest)) {
        itemNotWritten();
        return;
    }
    if (kept != m_keptDigests.end())
        m_keptDigests.erase(kept);
    const int percent = static_cast<int>(offset * 100 / std::max<std::uint64_t>(m_receiveLenght, 1));
    const std::string text = localizedFormat("Resuming at %d %%", {percent});
    Log::write("resuming an item at %llu of %llu bytes", static_cast<unsigned long long>(offset),
        static_cast<unsigned long long>(m_receiveLenght));
    // The overlay says it for the whole item, under its line.
    m_progress.setItemNote(text);
    m_progress.itemMoved(offset);
    showProgress();
    m_context.showMessageWithText(text, NoticeKind::Success);
    if (m_context.events.itemResumed)
        m_context.events.itemResumed(offset, m_receiveLenght);
}

bool TransferReceiver::openItemFile()
{
    if (!m_itemIdentity.empty()) {
        m_itemFile = m_partials.partialFile(m_peerKey, m_itemIdentity);
        m_stream = m_partials.open(m_peerKey, m_itemIdentity, m_receiveLenght, m_receivedBytes);
    } else {
        m_itemFile = m_context.temporaryFile();
        removeIfExists(m_itemFile);
        m_stream = m_context.files.createOutputFile(m_itemFile);
    }
    if (!m_stream) {
        Log::write("cannot create %s", m_itemFile.c_str());
        itemNotWritten();
        return false;
    }
    // A large item is written and hashed beside the link's thread, which goes on decrypting.
    if (m_receiveLenght - std::min(m_receiveLenght, m_receivedBytes) >= largeItemBytes)
        m_writer = std::make_unique<ItemWriter>(
            *m_stream, [this](std::span<const std::uint8_t> bytes) { hashReceived(bytes); });
    return true;
}

void TransferReceiver::hashReceived(std::span<const std::uint8_t> bytes)
{
    m_digest.update(bytes, digestMarkStep, [this](std::uint64_t, const std::string& state) { m_digestMark = state; });
}

bool TransferReceiver::digestPrefix(std::uint64_t offset, const std::string& saved)
{
    std::unique_ptr<InputFile> file = m_context.files.openInputFile(m_itemFile);
    if (!file)
        return false;
    // The digest saved with the record goes on from its mark: only the bytes past it are read.
    std::uint64_t done = 0;
    m_digest.reset();
    m_digestMark.clear();
    if (std::optional<ItemDigest> state = ItemDigest::fromCheckpoint(saved); state && state->length() <= offset) {
        done = state->length();
        m_digest = std::move(*state);
        m_digestMark = saved;
    }
    Log::write("hashing the held prefix from byte %llu", static_cast<unsigned long long>(done));
    Data block(1u << 20);
    while (done < offset) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), offset - done));
        const std::int64_t read = file->read(std::span(block.data(), length), done);
        if (read != static_cast<std::int64_t>(length))
            return false;
        hashReceived(std::span(block.data(), length));
        done += length;
    }
    return true;
}

void TransferReceiver::receivedDigest(const std::vector<std::string>& components)
{
    if (!m_receiving)
        return;
    if (!m_itemAnnounced || m_storing || m_receivedBytes != m_receiveLenght || m_expectedDigest
        || !isHexDigest(components[1])) {
        failTransfer("a digest outside the end of an item");
        return;
    }
    m_expectedDigest = components[1];
}

void TransferReceiver::senderHeardStored(const std::string& fromPeer)
{
    const std::string key = m_context.link.peerKey(fromPeer);
    if (!key.empty())
        m_partials.forgetStored(key);
}

void TransferReceiver::keepPartial()
{
    if (!m_stream || m_itemIdentity.empty())
        return;
    if (!drainWrites() || !m_partials.checkpoint(*m_stream, m_peerKey, m_itemIdentity, m_receiveLenght, m_digestMark)) {
        dropPartial();
        return;
    }
    Log::write("kept %llu bytes of an interrupted item", static_cast<unsigned long long>(m_stream->size()));
    if (m_keptDigests.size() >= mostKeptDigests)
        m_keptDigests.erase(m_keptDigests.begin());
    m_keptDigests.insert_or_assign(m_peerKey + "/" + m_itemIdentity, std::pair(m_stream->size(), m_digest.copy()));
    m_itemIdentity.clear();
    m_partials.prune();
}

void TransferReceiver::dropPartial()
{
    if (m_itemIdentity.empty())
        return;
    m_partials.discard(m_peerKey, m_itemIdentity);
    m_itemIdentity.clear();
}

void TransferReceiver::resetItemResume()
{
    m_checkpointed = 0;
    m_itemIdentity.clear();
    m_itemFile = m_context.temporaryFile();
    m_digest.reset();
    m_digestMark.clear();
    m_expectedDigest.reset();
}

std::string TransferReceiver::noteStoredMedia(const std::string& url)
{
    if (!m_arrivals) {
        const std::string path = m_context.library.filePathForURL(url);
        if (!path.empty())
            m_lastStoredFile = path;
        return path;
    }
    const std::string path = noteStoredMedia(*m_arrivals, url);
    if (!path.empty())
        m_lastStoredFile = path;
    return path;
}

std::string TransferReceiver::noteStoredMedia(ReceivedHistory::Entry& arrivals, const std::string& url) const
{
    const std::string path = m_context.library.filePathForURL(url);
    if (arrivals.items.size() >= ReceivedHistory::mostItems) {
        ++arrivals.itemsLeftOut;
        return path;
    }
    // Items of a list are stored in batches, after later ones began: the URL says what it is.
    const std::size_t extension = url.rfind("ext=");
    const std::optional<NamedMedia> named
        = mediaForFileName(extension == std::string::npos ? "" : "item." + url.substr(extension + 4));
    const std::string kind = named && named->type == AssetType::Video ? "video" : "photo";
    arrivals.items.push_back(
        {kind, path.empty() ? url : std::filesystem::path(path).filename().string(), path.empty() ? url : path});
    return path;
}

void TransferReceiver::noteAddedPerson(RecordID id)
{
    if (!m_arrivals)
        return;
    if (m_arrivals->items.size() >= ReceivedHistory::mostItems) {
        ++m_arrivals->itemsLeftOut;
        return;
    }
    std::string name;
    if (const Result<Person> person = m_context.addressBook.personWithRecordID(id); person) {
        for (const std::string* part : {&person->firstName, &person->lastName})
            if (!part->empty())
                name += (name.empty() ? "" : " ") + *part;
        if (name.empty())
            name = person->organization;
    }
    m_arrivals->items.push_back({"contact", name, localized("Address Book")});
}

void TransferReceiver::recordArrivals() { writeArrivals(std::exchange(m_arrivals, std::nullopt)); }

void TransferReceiver::recordLateArrivals()
{
    m_lateBatches = 0;
    writeArrivals(std::exchange(m_lateArrivals, std::nullopt));
}

void TransferReceiver::writeArrivals(std::optional<ReceivedHistory::Entry> arrivals)
{
    if (!arrivals || (arrivals->items.empty() && arrivals->itemsLeftOut == 0))
        return;
    ReceivedHistory history(m_context.libraryFolder / ReceivedHistory::fileName);
    if (const Status written = history.add(std::move(*arrivals)); !written)
        Log::write("the received list was not written: %s", written.error().c_str());
}

bool TransferReceiver::batchAnswered(std::uint64_t store, const std::vector<Result<std::string>>& urls)
{
    if (store == m_storeCount) {
        --m_batchesOfTransfer;
        return true;
    }
    if (store != m_lateStore || !m_lateArrivals)
        return false;
    for (const Result<std::string>& url : urls)
        if (url)
            noteStoredMedia(*m_lateArrivals, *url);
    if (--m_lateBatches == 0)
        recordLateArrivals();
    return false;
}

} // namespace orbisend
