#include "transfer/TransferSender.h"

#include <algorithm>
#include <array>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferReceiver.h"

namespace orbisend {

namespace Messages = TransferMessages;

namespace {

constexpr int contactThumbnailSide = 120;

std::string_view typeLetter(bool isVideo) { return isVideo ? "v" : "i"; }

} // namespace

// Where the bytes of the item being sent come from: a library asset or a file on disk.
class TransferSender::ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Bytes read, or a negative number on a read error.
    virtual std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) = 0;
};

namespace {

class AssetSource final : public TransferSender::ByteSource {
public:
    explicit AssetSource(const Asset& asset)
        : m_asset(asset)
    { }
    std::uint64_t size() const override { return m_asset.size(); }
    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        const Result<std::size_t> read = m_asset.getBytes(buffer, offset);
        if (!read) {
            Log::write("read error: %s", read.error().c_str());
            return -1;
        }
        return static_cast<std::int64_t>(*read);
    }

private:
    const Asset& m_asset;
};

class FileSource final : public TransferSender::ByteSource {
public:
    FileSource(std::unique_ptr<InputFile> file, std::uint64_t size)
        : m_file(std::move(file))
        , m_size(size)
    { }
    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        return m_file ? m_file->read(buffer, offset) : -1;
    }

private:
    std::unique_ptr<InputFile> m_file;
    std::uint64_t m_size;
};

} // namespace

TransferSender::TransferSender(TransferContext& context, const TransferReceiver& receiver)
    : m_context(context)
    , m_receiver(receiver)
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
    if (!requireConnection())
        return;
    if (const auto* one = std::get_if<LibraryAssetRecord>(&info)) {
        m_multipleSend = false;
        m_tmpURLs.clear();
        m_tmpURL = one->UIImagePickerControllerReferenceURL;
        m_fileType = one->UIImagePickerControllerMediaType == ALAssetTypeVideo ? TransferFileType::Video
                                                                               : TransferFileType::Image;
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
        confirmOrOffer(localized("Do you want to transfer these files ?"));
        return;
    }
    m_multipleSend = false;
    m_fileType = TransferFileType::Social;
    m_selectedImageInfo = std::get<SocialPhotoRecord>(info);
    confirmOrOffer(localizedFormat("Do you want to transfer captured %@ ?", {localized("image")}));
}

void TransferSender::didFinishCaptureMediaWithInfo(const CaptureRecord& info)
{
    if (!requireConnection())
        return;
    m_multipleSend = false;
    m_fileType = TransferFileType::Captured;
    m_capturedFileInfo = info;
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
            localizedFormat("%d contacts are too large to send and are left out", {tooLarge}), NoticeKind::Error);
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
    if (m_receiver.isBusy()) {
        // One transfer at a time: a running receive keeps its state.
        m_context.showMessageWithText(localized("Please wait until the current transfer ends"), NoticeKind::Error);
        return;
    }
    m_sending = true;
    m_accepted = false;
    m_peerBusy = false;
    m_context.counterpart.reset();
    m_skippedAny = false;
    ++m_generation;
    m_context.runningChanged();
    switch (m_fileType) {
    case TransferFileType::Captured:
        m_context.transferString(
            Messages::offer(typeLetter(!m_capturedFileInfo || m_capturedFileInfo->MediaType != CaptureRecord::photo),
                m_capturedFileInfo ? static_cast<std::int64_t>(m_capturedFileInfo->UIImagePickerControllerMediaLength)
                                   : 0));
        break;
    case TransferFileType::Contact:
        if (m_multipleSend)
            m_context.transferString(
                Messages::listOffer(Messages::contactList, static_cast<std::int32_t>(m_tmpURLs.size())));
        else
            m_context.transferString(Messages::offer(
                "c", static_cast<std::int64_t>(fileSize(m_context.libraryFolder / "contact.vcf").value_or(0))));
        break;
    case TransferFileType::Social:
        if (m_multipleSend)
            m_context.transferString(
                Messages::listOffer(Messages::mediaList, static_cast<std::int32_t>(m_selectedImagesInfo.size())));
        else
            m_context.transferString(Messages::offer("i",
                static_cast<std::int64_t>(
                    fileSize(m_selectedImageInfo ? m_selectedImageInfo->KPPhotoPathReference : "").value_or(0))));
        break;
    case TransferFileType::Image:
    case TransferFileType::Video:
        if (m_multipleSend)
            m_context.transferString(
                Messages::listOffer(Messages::mediaList, static_cast<std::int32_t>(m_tmpURLs.size())));
        else
            offerLibraryItem();
        break;
    }
    m_context.presenter.showActivity(localized("Waiting for response"));
}

void TransferSender::offerLibraryItem()
{
    lookUpAsset(m_tmpURL.value_or(""), [this](std::shared_ptr<Asset> asset) {
        if (!asset) {
            itemSkipped(localized("The item could not be found in the library"), false);
            return;
        }
        // The whole 64-bit size: items over 2 GiB keep their true length.
        m_context.transferString(Messages::offer(
            typeLetter(m_fileType == TransferFileType::Video), static_cast<std::int64_t>(asset->size())));
    });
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
            transferCurrentCapturedMedia();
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
    if (answersFor(peer))
        sendNextBurst();
}

void TransferSender::sendNextBurst()
{
    if (!m_sending)
        return;
    switch (m_fileType) {
    case TransferFileType::Social:
        transferNextSocialData();
        break;
    case TransferFileType::Captured:
        transferNextCapturedMediaFromPath(
            m_capturedFileInfo ? m_capturedFileInfo->UIImagePickerControllerMediaURL : "");
        break;
    case TransferFileType::Image:
    case TransferFileType::Video:
    case TransferFileType::Contact:
        transferNext();
        break;
    }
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
    if (!m_multipleSend) {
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
    if (m_sending)
        endSending(false);
}

void TransferSender::endSending(bool delivered)
{
    const bool wasSending = m_sending;
    m_sending = false;
    m_accepted = false;
    if (wasSending)
        m_context.counterpart.reset();
    m_currentAsset.reset();
    m_prepared.clear();
    m_unacknowledged = 0;
    m_burstLeft.reset();
    m_paceTimer.invalidate();
    m_block = Data {}; // an idle sender keeps no block
    ++m_generation;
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

std::filesystem::path TransferSender::currentContactPath() const
{
    return m_multipleSend && m_tmpURL ? std::filesystem::path(*m_tmpURL) : m_context.libraryFolder / "contact.vcf";
}

void TransferSender::transferThumbnail()
{
    switch (m_fileType) {
    case TransferFileType::Social:
        sendThumbnail(m_selectedImageInfo ? m_selectedImageInfo->KPPhotoThumb : Image {});
        break;
    case TransferFileType::Captured:
        sendThumbnail(m_capturedFileInfo ? m_capturedFileInfo->UIImagePickerControllerThumbnailImage : Image {});
        break;
    case TransferFileType::Contact: {
        Image picture = getThumbImageFromPath(currentContactPath());
        if (picture.isEmpty()) {
            const Result<Image> generic = decodeImageFile((Paths::resources() / "ABPicturePerson.png").string());
            if (generic)
                picture = *generic;
        }
        sendThumbnail(picture);
        break;
    }
    case TransferFileType::Image:
    case TransferFileType::Video:
        if (m_currentAsset)
            sendThumbnail(m_currentAsset->thumbnail());
        break;
    }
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
    if (!m_prepared.empty() && m_prepared.front().url == m_tmpURL) {
        PreparedItem& prepared = m_prepared.front();
        prepared.remaining = remaining;
        prepared.wanted = true;
        if (prepared.answered)
            startPreparedItem();
        return;
    }
    m_prepared.clear();
    // One lookup per item: thumbnail, header and chunks then leave in that order from its answer.
    lookUpAsset(m_tmpURL.value_or(""), [this, remaining](std::shared_ptr<Asset> asset) {
        if (!asset) {
            itemSkipped(localized("The item could not be found in the library"), true);
            return;
        }
        startLibraryItem(std::move(asset), remaining, std::nullopt);
    });
}

void TransferSender::lookUpAsset(const std::string& url, std::function<void(std::shared_ptr<Asset>)> answer)
{
    const std::uint64_t generation = m_generation;
    const std::weak_ptr<bool> alive = m_context.aliveToken();
    auto current = [this, alive, generation] { return !alive.expired() && generation == m_generation; };
    m_context.library.assetForURL(
        url,
        [current, answer](std::shared_ptr<Asset> asset) {
            if (current())
                answer(std::move(asset));
        },
        [current, answer](const std::string& error) {
            if (!current())
                return;
            Log::write("asset lookup failed: %s", error.c_str());
            answer(nullptr);
        });
}

void TransferSender::prepareLibraryItemsAhead()
{
    // While the peer stores the items sent, the next ones are looked up and their thumbnails
    // made beside the loop (decoding a photo costs more than sending a small one), so that each
    // item's packets leave as soon as its turn comes.
    while (m_prepared.size() < itemsPreparedAhead && m_prepared.size() < m_tmpURLs.size()) {
        const std::uint64_t serial = ++m_preparedSerial;
        m_prepared.push_back(PreparedItem {m_tmpURLs[m_prepared.size()].url, serial});
        lookUpAsset(m_prepared.back().url, [this, serial](std::shared_ptr<Asset> asset) {
            if (!asset) {
                preparedItemAnswered(serial, nullptr, std::nullopt);
                return;
            }
            makeThumbnail(serial, std::move(asset));
        });
    }
}

void TransferSender::makeThumbnail(std::uint64_t serial, std::shared_ptr<Asset> asset)
{
    // The answer comes back through the loop on either path, in whatever order the threads end;
    // the serial finds its item.
    auto make = [this, alive = m_context.aliveToken(), loop = &m_context.loop, generation = m_generation, serial,
                    asset = std::move(asset)]() mutable {
        Image picture = asset->thumbnail();
        Data png = encodeFastPNG(picture);
        loop->post([this, alive, generation, serial, asset = std::move(asset),
                       thumbnail = PreparedThumbnail {std::move(png), std::move(picture)}]() mutable {
            if (!alive.expired() && generation == m_generation)
                preparedItemAnswered(serial, std::move(asset), std::move(thumbnail));
        });
    };
    if (m_context.thumbnailThreads == 0) {
        make();
        return;
    }
    m_thumbnailWork.resize(static_cast<std::size_t>(m_context.thumbnailThreads));
    std::unique_ptr<WorkQueue>& work = m_thumbnailWork[serial % m_thumbnailWork.size()];
    if (!work)
        work = std::make_unique<WorkQueue>("thumbnails");
    work->async(std::move(make));
}

void TransferSender::preparedItemAnswered(
    std::uint64_t serial, std::shared_ptr<Asset> asset, std::optional<PreparedThumbnail> thumbnail)
{
    const auto prepared = std::find_if(
        m_prepared.begin(), m_prepared.end(), [serial](const PreparedItem& item) { return item.serial == serial; });
    if (prepared == m_prepared.end())
        return;
    prepared->answered = true;
    prepared->asset = std::move(asset);
    prepared->thumbnail = std::move(thumbnail);
    if (prepared == m_prepared.begin() && prepared->wanted)
        startPreparedItem();
}

void TransferSender::startPreparedItem()
{
    PreparedItem prepared = std::move(m_prepared.front());
    m_prepared.pop_front();
    if (!prepared.asset) {
        itemSkipped(localized("The item could not be found in the library"), true);
        return;
    }
    startLibraryItem(std::move(prepared.asset), prepared.remaining, std::move(prepared.thumbnail));
}

void TransferSender::startLibraryItem(
    std::shared_ptr<Asset> asset, int remaining, std::optional<PreparedThumbnail> thumbnail)
{
    m_currentAsset = std::move(asset);
    // Before the thumbnail, outside any item's bytes, so the peer cannot take it for data.
    if (m_context.counterpartSpeaks(Messages::Feature::names))
        if (const std::optional<std::string> name = Messages::fileName(m_currentAsset->fileName()))
            m_context.transferString(*name);
    if (thumbnail) {
        m_context.presenter.setThumbnail(thumbnail->picture);
        m_context.sendPacket(thumbnail->png);
    } else {
        transferThumbnail();
    }
    if (m_multipleSend) {
        // Gathered with the item's bytes that follow at once, not sent on its own as a short
        // message would be: one write to the network for a small item instead of two.
        const std::string header = Messages::listItemHeader(typeLetter(m_fileType == TransferFileType::Video),
            static_cast<std::int64_t>(m_currentAsset->size()), remaining);
        const std::span<const std::uint8_t> packet(reinterpret_cast<const std::uint8_t*>(header.data()), header.size());
        m_context.sendPackets(std::span(&packet, 1));
        m_listRemaining = remaining;
        m_context.showMessageWithText(localizedFormat("Left to transfer %d files", {remaining}), NoticeKind::Success);
    }
    m_offset = 0;
    transferNext();
}

void TransferSender::transferNext()
{
    if (!m_tmpURL || !m_currentAsset)
        return;
    AssetSource source(*m_currentAsset);
    sendBurst(source);
    if (m_currentAsset || !m_sending || !m_multipleSend)
        return;
    // The item is out. The peer stores items together and acknowledges them once durable, so
    // the next one leaves now, within a window of items not yet acknowledged.
    ++m_unacknowledged;
    prepareLibraryItemsAhead();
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
    if (!m_burstLeft)
        m_burstLeft = Messages::chunksPerBurst;
    std::size_t& burstLeft = *m_burstLeft;
    m_paceTimer.invalidate();
    m_block.resize(chunksPerBlock * chunk);
    std::array<std::span<const std::uint8_t>, chunksPerBlock> packets;
    for (;;) {
        const std::uint64_t left = size - std::min(size, m_offset);
        // The chunks still to send, the last one short or empty.
        const std::uint64_t chunksToEnd = left / chunk + 1;
        const std::size_t count
            = static_cast<std::size_t>(std::min<std::uint64_t>({chunksPerBlock, burstLeft, chunksToEnd}));
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(left, count * chunk));
        const std::int64_t read = length == 0 ? 0 : source.read(std::span(m_block.data(), length), m_offset);
        if (read < static_cast<std::int64_t>(length)) {
            // Sending the unread part of the block would corrupt the item on the other side.
            Log::write("read failed at offset %llu", static_cast<unsigned long long>(m_offset));
            m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
            m_context.link.dissconectFromPeer();
            return;
        }
        for (std::size_t index = 0; index < count; ++index) {
            const std::size_t from = std::min(length, index * chunk);
            packets[index] = std::span<const std::uint8_t>(m_block).subspan(from, std::min(chunk, length - from));
        }
        m_context.sendPackets(std::span(packets.data(), count));
        m_offset += length;
        burstLeft -= count;
        if (m_context.events.sendProgress)
            m_context.events.sendProgress(m_offset, size);
        if (burstLeft == 0) {
            m_burstLeft.reset();
            reportProgress(m_offset, size);
            m_context.transferString(Messages::pause);
            return;
        }
        if (count < chunksToEnd) {
            // A burst is 10 MiB: written at once, what the network cannot take yet would wait in
            // this process's memory. The rest follows as the link takes what it has.
            if (m_context.link.queuedBytes() > pacingLimit) {
                reportProgress(m_offset, size);
                // The burst goes on from where it stopped.
                waitForLink(&TransferSender::sendNextBurst);
                return;
            }
            continue;
        }
        m_burstLeft.reset();
        reportProgress(m_offset, size);
        m_context.transferString(Messages::itemFinished);
        m_tmpURL.reset();
        m_currentAsset.reset();
        m_capturedFileInfo.reset();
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

void TransferSender::transferCurrentCapturedMedia()
{
    transferThumbnail();
    m_offset = 0;
    transferNextCapturedMediaFromPath(m_capturedFileInfo ? m_capturedFileInfo->UIImagePickerControllerMediaURL : "");
}

void TransferSender::transferNextCapturedMediaFromPath(const std::filesystem::path& path)
{
    if (!m_capturedFileInfo)
        return;
    FileSource source(m_context.files.openInputFile(path), m_capturedFileInfo->UIImagePickerControllerMediaLength);
    sendBurst(source);
}

void TransferSender::transferCurrentSocialMedia()
{
    if (m_multipleSend) {
        if (m_selectedImagesInfo.empty()) {
            listDone();
            return;
        }
        m_selectedImageInfo = m_selectedImagesInfo.front();
        transferThumbnail();
        m_fileType = TransferFileType::Social;
        const int count = static_cast<int>(m_selectedImagesInfo.size());
        m_context.transferString(Messages::listItemHeader(
            "i", static_cast<std::int64_t>(fileSize(m_selectedImageInfo->KPPhotoPathReference).value_or(0)), count));
        m_listRemaining = count;
        m_context.showMessageWithText(localizedFormat("Left to transfer %d files", {count}), NoticeKind::Success);
        m_selectedImagesInfo.erase(m_selectedImagesInfo.begin());
    } else {
        transferThumbnail();
    }
    m_offset = 0;
    transferNextSocialData();
}

void TransferSender::transferNextSocialData()
{
    if (!m_selectedImageInfo)
        return;
    const std::filesystem::path path = m_selectedImageInfo->KPPhotoPathReference;
    FileSource source(m_context.files.openInputFile(path), fileSize(path).value_or(0));
    sendBurst(source);
}

void TransferSender::transferCurrentContact()
{
    if (!m_multipleSend) {
        transferThumbnail();
        transferContactData();
        return;
    }
    if (!nextListItemMayLeave(&TransferSender::transferCurrentContact)) {
        if (!m_sending)
            removeIfExists(m_context.libraryFolder / "contacts");
        return;
    }
    m_tmpURL = m_tmpURLs.front().url;
    // One line per item, not the list: thousands of cards would make it quadratic.
    Log::write("current url: %s, %d in all left", m_tmpURL->c_str(), static_cast<int>(m_tmpURLs.size()));
    transferThumbnail();
    m_fileType = TransferFileType::Contact;
    const int count = static_cast<int>(m_tmpURLs.size());
    m_context.transferString(
        Messages::listItemHeader("c", static_cast<std::int64_t>(fileSize(*m_tmpURL).value_or(0)), count));
    m_listRemaining = count;
    m_context.showMessageWithText(localizedFormat("Left to transfer %d files", {count}), NoticeKind::Success);
    m_tmpURLs.pop_front();
    transferContactData();
    if (!m_sending || !m_tmpURL)
        return;
    // The peer saves cards together and acknowledges them once durable, so the next one leaves
    // without waiting, within the window; on a later turn of the loop, so that keep-alives and
    // answers are not held up behind thousands of cards.
    m_tmpURL.reset();
    ++m_unacknowledged;
    waitForLink(&TransferSender::transferCurrentContact, 0.0);
}

void TransferSender::transferContactData()
{
    const std::filesystem::path path = currentContactPath();
    const std::uint64_t size = fileSize(path).value_or(0);
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, Messages::contactChunkSize));
    std::unique_ptr<InputFile> file = m_context.files.openInputFile(path);
    std::array<std::uint8_t, Messages::contactChunkSize> buffer {};
    std::uint64_t offset = 0;
    while (file && chunk > 0) {
        const std::int64_t read = file->read(std::span(buffer.data(), chunk), offset);
        if (read < 0) {
            // Ending the item here would have the peer store the part it got as a contact.
            Log::write("cannot read %s", path.c_str());
            m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
            m_context.link.dissconectFromPeer();
            return;
        }
        if (read == 0)
            break;
        m_context.sendPacket(std::span(buffer.data(), static_cast<std::size_t>(read)));
        offset += static_cast<std::uint64_t>(read);
        if (m_context.events.sendProgress)
            m_context.events.sendProgress(offset, size);
    }
    reportProgress(offset, size);
    m_context.transferString(Messages::itemFinished);
}

// ---------------------------------------------------------------------------------------------
// Supporting operations.

// The overlay shows the sender what the receiver sees: the share of the item handed to the
// link, its size and, in a list, how many items are left. Once per burst: the burst runs
// without a pause for the screen to be drawn.
void TransferSender::reportProgress(std::uint64_t sent, std::uint64_t total)
{
    const float progress = total == 0 ? 1.0F : std::min(1.0F, static_cast<float>(sent) / static_cast<float>(total));
    std::string text = Messages::formattedFileSize(sent) + "/" + Messages::formattedFileSize(total);
    if (m_multipleSend)
        text += stringWithFormat(" \n %@: %d %@", {localized("remain"), m_listRemaining, localized("files")});
    m_context.presenter.changeProgressBar(progress, text);
}

std::filesystem::path TransferSender::pathForNr(int number) const
{
    return m_context.libraryFolder / "contacts" / stringWithFormat("contact%d", {number});
}

Image TransferSender::getThumbImageFromPath(const std::filesystem::path& path) const
{
    const Result<Data> data = readFile(path, 16u << 20);
    if (!data)
        return {};
    VCardImport imported = createPeopleFromVCard(*data);
    if (imported.people.empty() || !imported.people.front().hasImageData())
        return {};
    const Result<Image> picture = decodeImage(imported.people.front().imageData);
    if (!picture)
        return {};
    return squareThumbnail(*picture, contactThumbnailSide);
}

} // namespace orbisend
