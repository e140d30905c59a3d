#include "transfer/TransferEngine.h"

#include <algorithm>
#include <array>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace Messages = TransferMessages;

namespace {

constexpr int soundConnected = 0;
constexpr int soundDisconnected = 1;
constexpr int soundFinished = 2;
constexpr int noticeError = 0;
constexpr int noticeSuccess = 1;
constexpr int contactThumbnailSide = 120;

std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments)
{
    return stringWithFormat(localized(key), arguments);
}

} // namespace

// Where the bytes of the item being sent come from: a library asset or a file on disk.
class TransferEngine::ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Bytes read, or a negative number on a read error.
    virtual std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) = 0;
};

namespace {

class AssetSource final : public TransferEngine::ByteSource {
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

class FileSource final : public TransferEngine::ByteSource {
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

TransferEngine::TransferEngine(Dependencies dependencies)
    : m_loop(dependencies.loop)
    , m_queue(dependencies.queue)
    , m_link(dependencies.link)
    , m_presenter(dependencies.presenter)
    , m_library(dependencies.library)
    , m_addressBook(dependencies.addressBook)
    , m_defaults(dependencies.defaults)
    , m_center(dependencies.center)
    , m_libraryFolder(std::move(dependencies.libraryFolder))
    , m_files(dependencies.files)
    , m_deviceName(std::move(dependencies.deviceName))
    , m_isPad(dependencies.isPad)
    , m_startNotifications(std::move(dependencies.startNotifications))
{
    applySettings();
}

TransferEngine::~TransferEngine()
{
    *m_alive = false;
    m_queue.cancelAllOperations();
}

void TransferEngine::applySettings()
{
    showSendMsg = m_defaults.boolForKey(SendMsgKey);
    showReceiveMsg = m_defaults.boolForKey(ReceiveMsgKey);
}

void TransferEngine::showMessageWithText(const std::string& text, int type)
{
    m_center.post(ShowMessageNot, Value(Value::Array {Value(text), Value(type)}), this);
}

void TransferEngine::transferString(std::string_view text)
{
    sendPacket(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TransferEngine::sendPacket(std::span<const std::uint8_t> bytes) { m_link.sendDataToPeers(bytes); }

void TransferEngine::removeLoadingView()
{
    m_presenter.stopAnimation();
    m_presenter.restorePickerToolbar();
    m_blankOverlay = Timer::once(m_loop, 0.5, [this] { m_presenter.changeProgressBar(0.0F, ""); });
}

// ---------------------------------------------------------------------------------------------
// Picker deliveries.

bool TransferEngine::requireConnection()
{
    // Without a peer the pick is dropped and the search opens instead.
    if (m_link.connected())
        return true;
    m_link.connectToPeer();
    return false;
}

void TransferEngine::selectSomething()
{
    m_presenter.queueAlert(localized("Select something"), localized("Ok"), {}, {});
}

void TransferEngine::confirmOrOffer(const std::string& question)
{
    if (showSendMsg)
        m_presenter.showConfirmation(question, 0);
    else
        alertView(0, 1);
}

void TransferEngine::didFinishPickingMediaWithInfo(
    ELCImagePickerController*, const OneOrSeveral<LibraryAssetRecord>& info)
{
    if (!requireConnection())
        return;
    if (const auto* one = std::get_if<LibraryAssetRecord>(&info)) {
        m_multipleSend = false;
        m_tmpURLs.clear();
        m_tmpURL = one->UIImagePickerControllerReferenceURL;
        m_fileType = one->UIImagePickerControllerMediaType == ALAssetTypeVideo ? 1 : 0;
        confirmOrOffer(localizedFormat(
            "Do you want to transfer this %@ ?", {localized(m_fileType == 1 ? "video file" : "image")}));
        return;
    }
    const auto& several = std::get<std::vector<LibraryAssetRecord>>(info);
    if (several.empty()) {
        selectSomething();
        return;
    }
    m_multipleSend = true;
    m_fileType = 0;
    m_tmpURLs.clear();
    for (const LibraryAssetRecord& record : several)
        m_tmpURLs.push_back({record.UIImagePickerControllerReferenceURL,
            record.UIImagePickerControllerMediaType == ALAssetTypeVideo ? 1 : 0});
    m_tmpURL.reset();
    confirmOrOffer(localized("Do you want to transfer these files ?"));
}

void TransferEngine::didFinishPickingSocialMediaWithInfo(
    ELCImagePickerController*, const OneOrSeveral<SocialPhotoRecord>& info)
{
    if (!requireConnection())
        return;
    if (const auto* several = std::get_if<std::vector<SocialPhotoRecord>>(&info)) {
        if (several->empty()) {
            selectSomething();
            return;
        }
        m_multipleSend = true;
        m_fileType = 4;
        m_selectedImagesInfo = *several;
        confirmOrOffer(localized("Do you want to transfer these files ?"));
        return;
    }
    m_multipleSend = false;
    m_fileType = 4;
    m_selectedImageInfo = std::get<SocialPhotoRecord>(info);
    confirmOrOffer(localizedFormat("Do you want to transfer captured %@ ?", {localized("image")}));
}

void TransferEngine::didFinishCaptureMediaWithInfo(ELCImagePickerController*, const CaptureRecord& info)
{
    if (!requireConnection())
        return;
    m_multipleSend = false;
    m_fileType = 3;
    m_capturedFileInfo = info;
    const std::string word = localized(info.MediaType == CaptureRecord::photo ? "image" : "video file");
    confirmOrOffer(localizedFormat("Do you want to transfer captured %@ ?", {word}));
}

void TransferEngine::didFinishPickingContactWithInfo(ELCImagePickerController*, const OneOrSeveral<ContactRecord>& info)
{
    if (!requireConnection())
        return;
    if (const auto* one = std::get_if<ContactRecord>(&info)) {
        const std::filesystem::path file = m_libraryFolder / "contact.vcf";
        removeIfExists(file);
        if (const Status written = writeFileAtomically(file, *one); !written)
            Log::write("%s", written.error().c_str());
        m_multipleSend = false;
        m_fileType = 2;
        confirmOrOffer(localizedFormat("Do you want to transfer this %@ ?", {localized("contact")}));
        return;
    }
    const auto& several = std::get<std::vector<ContactRecord>>(info);
    if (several.empty()) {
        selectSomething();
        return;
    }
    m_multipleSend = true;
    m_fileType = 2;
    m_tmpURLs.clear();
    const std::filesystem::path folder = m_libraryFolder / "contacts";
    removeIfExists(folder);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Last picked first: the list goes out in reverse picking order.
    for (std::size_t index = several.size(); index-- > 0;) {
        const std::filesystem::path file = pathForNr(static_cast<int>(index));
        if (const Status written = writeFileAtomically(file, several[index]); !written)
            Log::write("%s", written.error().c_str());
        m_tmpURLs.push_back({file.string(), 0});
    }
    m_tmpURL.reset();
    confirmOrOffer(localized("Do you want to transfer these contacts ?"));
}

void TransferEngine::elcImagePickerControllerDidCancel(ELCImagePickerController*)
{
    if (m_link.connected())
        m_link.dissconectFromPeer();
    else
        m_link.connectToPeer();
}

void TransferEngine::alertView(int tag, int clickedButtonAtIndex)
{
    if (tag == 0) {
        if (clickedButtonAtIndex == 1)
            offer();
        return;
    }
    if (tag == 1)
        answerOffer(clickedButtonAtIndex == 1);
}

// ---------------------------------------------------------------------------------------------
// Sending.

void TransferEngine::offer()
{
    if (m_receiving || m_questionPending) {
        // One transfer at a time: a running receive keeps the shared fields.
        showMessageWithText(localized("Please wait until the current transfer ends"), noticeError);
        return;
    }
    m_sending = true;
    m_skippedAny = false;
    const std::uint64_t generation = ++m_generation;
    switch (m_fileType) {
    case 3:
        transferString(
            Messages::offer(m_capturedFileInfo && m_capturedFileInfo->MediaType == CaptureRecord::photo ? "i" : "v",
                m_capturedFileInfo ? static_cast<std::int64_t>(m_capturedFileInfo->UIImagePickerControllerMediaLength)
                                   : 0));
        break;
    case 2:
        if (m_multipleSend)
            transferString(Messages::listOffer(Messages::contactList, static_cast<std::int32_t>(m_tmpURLs.size())));
        else
            transferString(
                Messages::offer("c", static_cast<std::int64_t>(fileSize(m_libraryFolder / "contact.vcf").value_or(0))));
        break;
    case 4:
        if (m_multipleSend)
            transferString(
                Messages::listOffer(Messages::mediaList, static_cast<std::int32_t>(m_selectedImagesInfo.size())));
        else
            transferString(Messages::offer("i",
                static_cast<std::int64_t>(
                    fileSize(m_selectedImageInfo ? m_selectedImageInfo->KPPhotoPathReference : "").value_or(0))));
        break;
    default:
        if (m_multipleSend) {
            transferString(Messages::listOffer(Messages::mediaList, static_cast<std::int32_t>(m_tmpURLs.size())));
        } else {
            const std::weak_ptr<bool> alive = m_alive;
            m_library.assetForURL(
                m_tmpURL.value_or(""),
                [this, alive, generation](std::shared_ptr<Asset> asset) {
                    if (alive.expired() || generation != m_generation)
                        return;
                    if (!asset) {
                        itemSkipped(localized("The item could not be found in the library"), false);
                        return;
                    }
                    // The whole 64-bit size: items over 2 GiB keep their true length.
                    transferString(
                        Messages::offer(m_fileType == 1 ? "v" : "i", static_cast<std::int64_t>(asset->size())));
                },
                [this, alive, generation](const std::string& error) {
                    if (alive.expired() || generation != m_generation)
                        return;
                    Log::write("asset lookup failed: %s", error.c_str());
                    itemSkipped(localized("The item could not be found in the library"), false);
                });
        }
        break;
    }
    m_presenter.showActivity(localized("Waiting for response"));
}

void TransferEngine::declined()
{
    if (!m_sending)
        return;
    m_tmpURLs.clear();
    m_tmpURL.reset();
    m_presenter.hideActivity();
    endSending(false);
}

void TransferEngine::accepted()
{
    if (!m_sending) {
        Log::write("stray accept ignored");
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    m_queue.addOperation([this, alive] {
        if (alive.expired())
            return;
        m_presenter.hideActivity();
        m_presenter.startAnimation();
        m_presenter.hidePickerToolbar();
        m_presenter.changeProgressBar(2.0F, "");
    });
    m_queue.addOperation([this, alive] {
        if (alive.expired() || !m_sending)
            return;
        switch (m_fileType) {
        case 2:
            transferCurrentContact();
            break;
        case 3:
            transferCurrentCapturedMedia();
            break;
        case 4:
            transferCurrentSocialMedia();
            break;
        default:
            transferCurrentMedia();
            break;
        }
    });
}

void TransferEngine::goOn()
{
    if (!m_sending)
        return;
    if (m_fileType == 4)
        transferNextSocialData();
    else if (m_fileType == 3)
        transferNextCapturedMediaFromPath(
            m_capturedFileInfo ? m_capturedFileInfo->UIImagePickerControllerMediaURL : "");
    else
        transferNext();
}

void TransferEngine::itemStoredByPeer()
{
    if (!m_sending)
        return;
    if (!m_multipleSend) {
        removeLoadingView();
        m_presenter.playSound(soundFinished);
        showMessageWithText(localized("Transfer finished successful"), noticeSuccess);
        endSending(true);
        return;
    }
    startNextListItem();
}

void TransferEngine::endSending(bool delivered)
{
    const bool wasSending = m_sending;
    m_sending = false;
    m_currentAsset.reset();
    m_prepared.reset();
    ++m_generation;
    if (wasSending && m_events.sendingEnded)
        m_events.sendingEnded(delivered && !m_skippedAny);
}

void TransferEngine::listDone()
{
    removeLoadingView();
    transferString(Messages::listFinished);
    m_presenter.playSound(soundFinished);
    showMessageWithText(localized("Transfer finished successful"), noticeSuccess);
    endSending(true);
}

void TransferEngine::itemSkipped(const std::string& why, bool peerWaiting)
{
    showMessageWithText(why, noticeError);
    if (!m_sending)
        return;
    m_skippedAny = true;
    m_presenter.hideActivity();
    if (!m_multipleSend) {
        // A peer that accepted waits for this item: an item without bytes ends it on both sides.
        if (peerWaiting)
            transferString(Messages::itemFinished);
        removeLoadingView();
        endSending(false);
        return;
    }
    startNextListItem();
}

void TransferEngine::startNextListItem()
{
    if (m_fileType == 4)
        transferCurrentSocialMedia();
    else if (m_fileType == 2)
        transferCurrentContact();
    else
        transferCurrentMedia();
}

void TransferEngine::sendThumbnail(const Image& picture)
{
    m_presenter.setThumbnail(picture);
    const Data png = encodeFastPNG(picture);
    sendPacket(png);
}

void TransferEngine::transferThumbnail()
{
    switch (m_fileType) {
    case 4:
        sendThumbnail(m_selectedImageInfo ? m_selectedImageInfo->KPPhotoThumb : Image {});
        break;
    case 3:
        sendThumbnail(m_capturedFileInfo ? m_capturedFileInfo->UIImagePickerControllerThumbnailImage : Image {});
        break;
    case 2: {
        const std::filesystem::path path
            = m_multipleSend && m_tmpURL ? std::filesystem::path(*m_tmpURL) : m_libraryFolder / "contact.vcf";
        Image picture = getThumbImageFromPath(path);
        if (picture.isEmpty()) {
            const Result<Image> generic = decodeImageFile((Paths::resources() / "ABPicturePerson.png").string());
            if (generic)
                picture = *generic;
        }
        sendThumbnail(picture);
        break;
    }
    default:
        if (m_currentAsset)
            sendThumbnail(m_currentAsset->thumbnail());
        break;
    }
}

void TransferEngine::transferCurrentMedia()
{
    int remaining = 0;
    if (m_multipleSend) {
        if (m_tmpURLs.empty()) {
            listDone();
            return;
        }
        m_tmpURL = m_tmpURLs.front().url;
        m_fileType = m_tmpURLs.front().isVideo;
        m_tmpURLs.erase(m_tmpURLs.begin());
        remaining = static_cast<int>(m_tmpURLs.size());
    }
    if (m_prepared && m_prepared->url == m_tmpURL) {
        m_prepared->remaining = remaining;
        m_prepared->wanted = true;
        if (m_prepared->answered)
            startPreparedItem();
        return;
    }
    m_prepared.reset();
    // One lookup per item: thumbnail, header and chunks then leave in that order from its answer.
    lookUpAsset(m_tmpURL.value_or(""), [this, remaining](std::shared_ptr<Asset> asset) {
        if (!asset) {
            itemSkipped(localized("The item could not be found in the library"), true);
            return;
        }
        startLibraryItem(std::move(asset), remaining, std::nullopt);
    });
}

void TransferEngine::lookUpAsset(const std::string& url, std::function<void(std::shared_ptr<Asset>)> answer)
{
    const std::uint64_t generation = m_generation;
    const std::weak_ptr<bool> alive = m_alive;
    auto current = [this, alive, generation] { return !alive.expired() && generation == m_generation; };
    m_library.assetForURL(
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

void TransferEngine::prepareNextLibraryItem()
{
    // While the peer stores this item, the next one is looked up and its thumbnail made, so that
    // its packets can leave as soon as "svd" arrives.
    m_prepared = PreparedItem {m_tmpURLs.front().url};
    lookUpAsset(m_prepared->url, [this, url = m_prepared->url](std::shared_ptr<Asset> asset) {
        if (!m_prepared || m_prepared->url != url)
            return;
        if (!asset) {
            preparedItemAnswered(nullptr, std::nullopt);
            return;
        }
        Image picture = asset->thumbnail();
        Data png = encodeFastPNG(picture);
        preparedItemAnswered(std::move(asset), PreparedThumbnail {std::move(png), std::move(picture)});
    });
}

void TransferEngine::preparedItemAnswered(std::shared_ptr<Asset> asset, std::optional<PreparedThumbnail> thumbnail)
{
    m_prepared->answered = true;
    m_prepared->asset = std::move(asset);
    m_prepared->thumbnail = std::move(thumbnail);
    if (m_prepared->wanted)
        startPreparedItem();
}

void TransferEngine::startPreparedItem()
{
    PreparedItem prepared = std::move(*m_prepared);
    m_prepared.reset();
    if (!prepared.asset) {
        itemSkipped(localized("The item could not be found in the library"), true);
        return;
    }
    startLibraryItem(std::move(prepared.asset), prepared.remaining, std::move(prepared.thumbnail));
}

void TransferEngine::startLibraryItem(
    std::shared_ptr<Asset> asset, int remaining, std::optional<PreparedThumbnail> thumbnail)
{
    m_currentAsset = std::move(asset);
    if (thumbnail) {
        m_presenter.setThumbnail(thumbnail->picture);
        sendPacket(thumbnail->png);
    } else {
        transferThumbnail();
    }
    if (m_multipleSend) {
        transferString(Messages::listItemHeader(
            m_fileType != 0 ? "v" : "i", static_cast<std::int64_t>(m_currentAsset->size()), remaining));
        showMessageWithText(localizedFormat("Left to transfer %d files", {remaining}), noticeSuccess);
    }
    m_offset = 0;
    transferNext();
}

void TransferEngine::transferNext()
{
    if (!m_tmpURL || !m_currentAsset)
        return;
    AssetSource source(*m_currentAsset);
    sendBurst(source);
    if (!m_currentAsset && m_sending && m_multipleSend && !m_tmpURLs.empty())
        prepareNextLibraryItem();
}

// One burst of 5000-byte chunks from the running offset: it ends with "ps" after the 2098th
// chunk, or with "fnsh" after the last one. A size that is a multiple of 5000 ends with an empty
// packet, which the peer expects.
void TransferEngine::sendBurst(ByteSource& source)
{
    const std::uint64_t size = source.size();
    std::array<std::uint8_t, Messages::mediaChunkSize> buffer {};
    std::uint64_t burst = 0;
    for (;;) {
        const std::size_t length = static_cast<std::size_t>(
            std::min<std::uint64_t>(Messages::mediaChunkSize, size - std::min(size, m_offset)));
        const std::int64_t read = length == 0 ? 0 : source.read(std::span(buffer.data(), length), m_offset);
        if (read < static_cast<std::int64_t>(length)) {
            // Sending the unread part of the buffer would corrupt the item on the other side.
            Log::write("read failed at offset %llu", static_cast<unsigned long long>(m_offset));
            showMessageWithText(localized("Please try again"), noticeError);
            m_link.dissconectFromPeer();
            return;
        }
        sendPacket(std::span(buffer.data(), length));
        m_offset += static_cast<std::uint64_t>(read);
        if (m_events.sendProgress)
            m_events.sendProgress(m_offset, size);
        burst += Messages::mediaChunkSize;
        if (burst > Messages::burstLimit) {
            transferString(Messages::pause);
            return;
        }
        if (length == Messages::mediaChunkSize && read != 0)
            continue;
        transferString(Messages::itemFinished);
        m_tmpURL.reset();
        m_currentAsset.reset();
        m_capturedFileInfo.reset();
        return;
    }
}

void TransferEngine::transferCurrentCapturedMedia()
{
    transferThumbnail();
    m_offset = 0;
    transferNextCapturedMediaFromPath(m_capturedFileInfo ? m_capturedFileInfo->UIImagePickerControllerMediaURL : "");
}

void TransferEngine::transferNextCapturedMediaFromPath(const std::filesystem::path& path)
{
    if (!m_capturedFileInfo)
        return;
    FileSource source(m_files.openInputFile(path), m_capturedFileInfo->UIImagePickerControllerMediaLength);
    sendBurst(source);
}

void TransferEngine::transferCurrentSocialMedia()
{
    if (m_multipleSend) {
        if (m_selectedImagesInfo.empty()) {
            listDone();
            return;
        }
        m_selectedImageInfo = m_selectedImagesInfo.front();
        transferThumbnail();
        m_fileType = 4;
        const int count = static_cast<int>(m_selectedImagesInfo.size());
        transferString(Messages::listItemHeader(
            "i", static_cast<std::int64_t>(fileSize(m_selectedImageInfo->KPPhotoPathReference).value_or(0)), count));
        showMessageWithText(localizedFormat("Left to transfer %d files", {count}), noticeSuccess);
        m_selectedImagesInfo.erase(m_selectedImagesInfo.begin());
    } else {
        transferThumbnail();
    }
    m_offset = 0;
    transferNextSocialData();
}

void TransferEngine::transferNextSocialData()
{
    if (!m_selectedImageInfo)
        return;
    const std::filesystem::path path = m_selectedImageInfo->KPPhotoPathReference;
    FileSource source(m_files.openInputFile(path), fileSize(path).value_or(0));
    sendBurst(source);
}

void TransferEngine::transferCurrentContact()
{
    if (m_multipleSend) {
        if (m_tmpURLs.empty()) {
            listDone();
            removeIfExists(m_libraryFolder / "contacts");
            return;
        }
        m_tmpURL = m_tmpURLs.front().url;
        std::string list;
        for (const PendingItem& item : m_tmpURLs)
            list += item.url + " ";
        Log::write("current url: %s", list.c_str());
        transferThumbnail();
        m_fileType = 2;
        const int count = static_cast<int>(m_tmpURLs.size());
        transferString(
            Messages::listItemHeader("c", static_cast<std::int64_t>(fileSize(*m_tmpURL).value_or(0)), count));
        showMessageWithText(localizedFormat("Left to transfer %d files", {count}), noticeSuccess);
        m_tmpURLs.erase(m_tmpURLs.begin());
    } else {
        transferThumbnail();
    }
    transferContactData();
}

void TransferEngine::transferContactData()
{
    const std::filesystem::path path
        = m_multipleSend && m_tmpURL ? std::filesystem::path(*m_tmpURL) : m_libraryFolder / "contact.vcf";
    const std::uint64_t size = fileSize(path).value_or(0);
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, Messages::contactChunkSize));
    std::unique_ptr<InputFile> file = m_files.openInputFile(path);
    std::array<std::uint8_t, Messages::contactChunkSize> buffer {};
    std::uint64_t offset = 0;
    while (file && chunk > 0) {
        const std::int64_t read = file->read(std::span(buffer.data(), chunk), offset);
        if (read < 0) {
            // Ending the item here would have the peer store the part it got as a contact.
            Log::write("cannot read %s", path.c_str());
            showMessageWithText(localized("Please try again"), noticeError);
            m_link.dissconectFromPeer();
            return;
        }
        if (read == 0)
            break;
        sendPacket(std::span(buffer.data(), static_cast<std::size_t>(read)));
        offset += static_cast<std::uint64_t>(read);
        if (m_events.sendProgress)
            m_events.sendProgress(offset, size);
    }
    transferString(Messages::itemFinished);
}

void TransferEngine::cancelTransfer()
{
    const std::weak_ptr<bool> alive = m_alive;
    m_presenter.queueAlert(localized("Are you sure you want to cancel the action ?"), localized("No"), {},
        {{localized("Yes"), 1, [this, alive] {
              if (alive.expired())
                  return;
              m_link.dissconectFromPeer();
              dropQueuedPackets();
              removeIfExists(temporaryFile());
              removeLoadingView();
              closeStream();
          }}});
}

// ---------------------------------------------------------------------------------------------
// Receiving.

void TransferEngine::recieveData(Data data, const std::string&)
{
    const std::weak_ptr<bool> alive = m_alive;
    m_queue.addOperation([this, alive, packet = std::move(data)]() mutable {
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
    const std::weak_ptr<bool> alive = m_alive;
    const std::uint64_t chain = m_packetChain;
    m_queue.addOperation(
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

MessageCode TransferEngine::classify(const Data& packet)
{
    // While an accepted item's announced bytes are outstanding every packet is item bytes, except
    // the pause that follows a full burst: a chunk reading "y" or "fnsh" is data, not a message.
    if (m_receiving && m_haveThumb && m_itemAnnounced && static_cast<std::int64_t>(m_receivedBytes) < m_receiveLenght) {
        const bool isPause = packet.size() == Messages::pause.size()
            && std::equal(packet.begin(), packet.end(), Messages::pause.begin());
        if (isPause && m_chunksInBurst == Messages::chunksPerBurst)
            return MessageCode::Pause;
        return MessageCode::ItemBytes;
    }
    return Messages::returnMessageFromData(packet, m_areMedia);
}

void TransferEngine::processPacket(const Data& packet)
{
    const MessageCode code = classify(packet);
    std::vector<std::string> components;
    if (code == MessageCode::Offer || code == MessageCode::ListOffer || code == MessageCode::DeviceName
        || code == MessageCode::ListItemHeader)
        components
            = Messages::pathComponents(std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));

    switch (code) {
    case MessageCode::Offer:
        receivedOffer(components);
        break;
    case MessageCode::ListOffer:
        receivedListOffer(components);
        break;
    case MessageCode::Accept:
        accepted();
        break;
    case MessageCode::Decline:
        declined();
        break;
    case MessageCode::ItemStored:
        itemStoredByPeer();
        break;
    case MessageCode::GoOn:
        goOn();
        break;
    case MessageCode::ThumbnailRequest:
        if (m_sending)
            transferThumbnail();
        break;
    case MessageCode::ItemFinished:
        receivedItemFinished();
        break;
    case MessageCode::Pause:
        m_chunksInBurst = 0;
        transferString(Messages::goOn);
        break;
    case MessageCode::ItemBytes:
        receivedItemBytes(packet);
        break;
    case MessageCode::DeviceName:
        m_presenter.setPeer(components[1], Messages::readFlag(components[2]));
        break;
    case MessageCode::Cancel:
        receivedCancel();
        break;
    case MessageCode::ListItemHeader:
        if (!m_receiving)
            break;
        m_fileType = components[1] == "v" ? 1 : components[1] == "i" ? 0 : 2;
        m_receiveLenght = Messages::readInt64(components[2]);
        m_remainForSend = Messages::readInt32(components[3]);
        m_itemAnnounced = true;
        m_chunksInBurst = 0;
        m_receivedBytes = 0;
        break;
    case MessageCode::ListFinished:
        if (!m_receiving)
            break;
        m_presenter.playSound(soundFinished);
        showMessageWithText(localized("Transfer finished successful"), noticeSuccess);
        removeLoadingView();
        m_startNotifications();
        endReceiving();
        if (m_events.listReceived)
            m_events.listReceived();
        break;
    case MessageCode::Unused:
        break;
    }
}

void TransferEngine::receivedOffer(const std::vector<std::string>& components)
{
    if (m_sending || m_receiving || m_questionPending) {
        // Answering keeps the running transfer's state intact; the peer sees a decline.
        Log::write("offer refused: a transfer is running");
        transferString(Messages::decline);
        return;
    }
    m_multipleSend = false;
    const std::string& type = components[1];
    if (type == "v")
        m_fileType = 1;
    else if (type == "i")
        m_fileType = 0;
    else if (type == "c")
        m_fileType = 2;
    const std::string word = localized(m_fileType == 2 ? "contact" : m_fileType == 1 ? "video file" : "image");
    m_receiveLenght = Messages::readInt64(components[2]);
    m_itemAnnounced = true;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
    if (showReceiveMsg) {
        m_questionPending = true;
        m_presenter.showConfirmation(localizedFormat("Do you want to receive %@ ?", {word}), 1);
        return;
    }
    answerOffer(true);
}

void TransferEngine::receivedListOffer(const std::vector<std::string>& components)
{
    if (m_sending || m_receiving || m_questionPending) {
        Log::write("offer refused: a transfer is running");
        transferString(Messages::decline);
        return;
    }
    m_multipleSend = true;
    m_remainForSend = Messages::readInt32(components[1]);
    m_itemAnnounced = false;
    if (showReceiveMsg) {
        m_questionPending = true;
        m_presenter.showConfirmation(
            localizedFormat(m_areMedia ? "Do you want to receive %d files ?" : "Do you want to receive %d contacts ?",
                {m_remainForSend}),
            1);
        return;
    }
    answerOffer(true);
}

void TransferEngine::answerOffer(bool accept)
{
    m_questionPending = false;
    if (accept) {
        m_receiving = true;
        m_haveThumb = false;
        transferString(Messages::accept);
    } else {
        m_receiving = false;
        transferString(Messages::decline);
    }
}

void TransferEngine::receivedItemBytes(const Data& packet)
{
    if (!m_link.connected())
        return;
    if (!m_receiving) {
        // Bytes nobody agreed to receive: no overlay, no file.
        Log::write("dropped %zu bytes outside an accepted transfer", packet.size());
        return;
    }
    if (!m_haveThumb) {
        m_haveThumb = true;
        if (m_presenter.showsThumbnails()) {
            const Result<Image> picture = decodeImage(packet);
            m_presenter.setThumbnail(picture ? *picture : Image {});
        }
        m_presenter.startAnimation();
        m_presenter.hidePickerToolbar();
        return;
    }
    if (!m_stream) {
        removeIfExists(temporaryFile());
        m_stream = m_files.createOutputFile(temporaryFile());
        if (!m_stream) {
            Log::write("cannot create %s", temporaryFile().c_str());
            showMessageWithText(localized("Please try again"), noticeError);
            m_link.dissconectFromPeer();
            return;
        }
        // What follows the received size stays the same for the whole item.
        m_progressSuffix = "/" + Messages::formattedFileSize(announcedSize());
        if (m_multipleSend)
            m_progressSuffix
                += stringWithFormat(" \n %@: %d %@", {localized("remain"), m_remainForSend, localized("files")});
    }
    const std::size_t written = m_stream->write(packet);
    m_receivedBytes += written;
    ++m_chunksInBurst;
    if (written != packet.size()) {
        itemNotWritten();
        return;
    }
    const std::uint64_t received = m_stream->size();
    const std::uint64_t announced = announcedSize();
    float progress
        = announced == 0 ? (received > 0 ? 1.0F : 0.0F) : static_cast<float>(received) / static_cast<float>(announced);
    progress = std::min(progress, 1.0F);
    const std::string text = Messages::formattedFileSize(received) + m_progressSuffix;
    m_presenter.changeProgressBar(progress, text);
    if (m_events.receiveProgress)
        m_events.receiveProgress(received, announced);
}

std::uint64_t TransferEngine::announcedSize() const
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_receiveLenght));
}

void TransferEngine::itemNotWritten()
{
    // The disk is full or failing: nothing of the item is kept and the peer learns by the link.
    showMessageWithText(localized("Please try again"), noticeError);
    closeStream();
    removeIfExists(temporaryFile());
    m_link.dissconectFromPeer();
}

void TransferEngine::receivedItemFinished()
{
    if (!m_receiving) {
        Log::write("stray end of item ignored");
        return;
    }
    if (m_stream && !m_stream->finish()) {
        itemNotWritten();
        return;
    }
    if (!m_multipleSend) {
        m_presenter.playSound(soundFinished);
        showMessageWithText(localized("Transfer finished successful"), noticeSuccess);
    }
    m_presenter.changeProgressBar(1.1F, "");
    const bool receivedBytes = m_stream != nullptr && m_stream->size() > 0;
    closeStream();
    m_itemAnnounced = false;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;

    if (!receivedBytes && m_fileType != 2) {
        // Nothing arrived for this item: say so and let the sender go on.
        recievedObject(Error {localized("The received file was empty and was not saved")});
        return;
    }
    switch (m_fileType) {
    case 2: {
        Result<Data> data = receivedBytes ? readFile(temporaryFile()) : Result<Data>(Data {});
        saveVCardFromData(data ? *data : Data {});
        break;
    }
    case 0:
    case 1: {
        // Both are moved into the library as they arrived; a photo's bytes are never re-encoded.
        const std::weak_ptr<bool> alive = m_alive;
        auto saved = [this, alive](Result<std::string> url) {
            if (!alive.expired())
                recievedObject(url ? success() : Status(Error {url.error()}));
        };
        if (m_fileType == 0)
            m_library.writeImageAtPathToSavedPhotosAlbum(temporaryFile().string(), std::move(saved));
        else
            m_library.writeVideoAtPathToSavedPhotosAlbum(temporaryFile().string(), std::move(saved));
        break;
    }
    default:
        break;
    }
}

void TransferEngine::receivedCancel()
{
    dropQueuedPackets();
    removeLoadingView();
    removeIfExists(temporaryFile());
    closeStream();
    endReceiving();
}

void TransferEngine::dropQueuedPackets()
{
    m_operationsArray.clear();
    m_queue.cancelAllOperations();
    m_isStarted = false;
    ++m_packetChain;
}

void TransferEngine::closeStream() { m_stream.reset(); }

void TransferEngine::endReceiving()
{
    m_receiving = false;
    m_itemAnnounced = false;
    m_haveThumb = false;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
}

// ---------------------------------------------------------------------------------------------
// Storing.

void TransferEngine::saveVCardFromData(const Data& data)
{
    const VCardImport imported = createPeopleFromVCard(data);
    for (const std::string& reason : imported.skipped)
        Log::write("vcard card skipped: %s", reason.c_str());
    std::vector<RecordID> added;
    bool failed = false;
    for (const Person& person : imported.people) {
        Result<RecordID> id = m_addressBook.addPerson(person);
        if (!id) {
            Log::write("add err %s", id.error().c_str());
            failed = true;
            break;
        }
        added.push_back(*id);
    }
    if (failed || imported.people.empty()) {
        // Nothing of this card is kept, and the sender is told so it does not wait forever.
        for (const RecordID id : added)
            m_addressBook.removePerson(id);
        showMessageWithText(
            localized(failed ? "The contact could not be added" : "The contact could not be read"), noticeError);
    } else if (const Status saved = m_addressBook.save(); saved) {
        showMessageWithText(localized("Contact saved"), noticeSuccess);
    } else {
        m_presenter.showTimedNotice(stringWithFormat("%@", {saved.error()}), 0, 2.0);
    }
    m_haveThumb = false;
    transferString(Messages::itemStored);
    if (!m_multipleSend)
        endReceiving();
    if (m_events.itemStored)
        m_events.itemStored(!failed && !imported.people.empty());

    m_presenter.contactsChanged();
    m_presenter.stopAnimation();
    m_presenter.restorePickerToolbar();
}

void TransferEngine::recievedObject(const Status& didFinishSavingWithError)
{
    if (!didFinishSavingWithError) {
        m_presenter.showAlert(localized("Error"), didFinishSavingWithError.error());
        removeLoadingView();
    } else {
        if (!m_multipleSend || m_remainForSend == 0)
            removeLoadingView();
        // Only a stored item is reported as saved.
        showMessageWithText(localized("File saved"), noticeSuccess);
    }
    m_haveThumb = false;
    transferString(Messages::itemStored);
    removeIfExists(temporaryFile());
    if (!m_multipleSend)
        endReceiving();
    if (m_events.itemStored)
        m_events.itemStored(didFinishSavingWithError.ok());
}

// ---------------------------------------------------------------------------------------------
// Link state.

void TransferEngine::bluetoothChangedState(int state, const std::string& currentPeerName)
{
    if (state == 2) {
        m_presenter.playSound(soundConnected);
        m_isStarted = false;
        dropQueuedPackets();
        transferString(Messages::deviceName(m_deviceName(), m_isPad));
        showMessageWithText(localizedFormat("You are connected to %@", {currentPeerName}), noticeSuccess);
    } else if (state == 3) {
        m_presenter.playSound(soundDisconnected);
        showMessageWithText(localized("You are disconnected"), noticeSuccess);
        m_isStarted = false;
        m_haveThumb = false;
        m_presenter.hideActivity();
        dropQueuedPackets();
        closeStream();
        removeIfExists(temporaryFile());
        endReceiving();
        m_questionPending = false;
        if (m_sending)
            endSending(false);
    }
    m_center.post(StateNot, Value(state), this);
    removeLoadingView();
}

std::filesystem::path TransferEngine::pathForNr(int number) const
{
    return m_libraryFolder / "contacts" / stringWithFormat("contact%d", {number});
}

std::optional<Person> TransferEngine::contactInfoFromvCardPath(const std::filesystem::path& path) const
{
    const Result<Data> data = readFile(path, 16u << 20);
    if (!data)
        return std::nullopt;
    VCardImport imported = createPeopleFromVCard(*data);
    if (imported.people.empty())
        return std::nullopt;
    return std::move(imported.people.front());
}

Image TransferEngine::getThumbImageFromPath(const std::filesystem::path& path) const
{
    const std::optional<Person> person = contactInfoFromvCardPath(path);
    if (!person || !person->hasImageData())
        return {};
    const Result<Image> picture = decodeImage(person->imageData);
    if (!picture)
        return {};
    return squareThumbnail(*picture, contactThumbnailSide);
}

} // namespace orbisend
