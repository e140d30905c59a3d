#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/ApplicationNotifications.h"
#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "picker/ELCImagePickerControllerDelegate.h"
#include "platform/contacts/AddressBook.h"
#include "platform/photos/PhotoLibrary.h"
#include "transfer/TransferFileSystem.h"
#include "transfer/TransferLink.h"
#include "transfer/TransferMessages.h"
#include "transfer/TransferPresenter.h"

namespace orbisend {

inline constexpr std::string_view CancelNot = "CancelNot";

// The transfer half of the main view controller: the sending engine (offers, thumbnails, chunks,
// pauses, lists), the receiving engine (a packet queue processed one at a time on the main
// operation queue) and the storing of what arrived. One device takes part in one transfer at a
// time, as sender or receiver. It reaches the user only through its presenter and notices.
class TransferEngine final : public ELCImagePickerControllerDelegate {
public:
    struct Dependencies {
        RunLoop& loop;
        OperationQueue& queue;
        TransferLink& link;
        TransferPresenter& presenter;
        PhotoLibrary& library;
        AddressBook& addressBook;
        UserDefaults& defaults;
        NotificationCenter& center;
        std::filesystem::path libraryFolder;
        TransferFileSystem& files = TransferFileSystem::posix();
        // The name this device shows its peer and whether it is a tablet.
        std::function<std::string()> deviceName = [] { return std::string("Orbisend"); };
        bool isPad = false;
        // Runs when a received list ends (the remote notice poller starts then).
        std::function<void()> startNotifications = [] {};
    };

    // What front ends that run without screens follow: they exit or print on these.
    struct Events {
        // Receiving: an item was stored (true) or could not be (false); "svd" went out either way.
        std::function<void(bool stored)> itemStored;
        // Receiving: the sender's list is over.
        std::function<void()> listReceived;
        // Sending: the transfer is over; true when the peer stored every item.
        std::function<void(bool delivered)> sendingEnded;
        // Receiving: bytes of the current item written so far, of the announced size.
        std::function<void(std::uint64_t received, std::uint64_t total)> receiveProgress;
        // Sending: bytes of the current item handed to the link so far.
        std::function<void(std::uint64_t sent, std::uint64_t total)> sendProgress;
    };
    void setEvents(Events events) { m_events = std::move(events); }

    explicit TransferEngine(Dependencies dependencies);
    ~TransferEngine() override;
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // The confirmation flags, copied from the settings on every change.
    bool showSendMsg = true;
    bool showReceiveMsg = true;
    void applySettings();

    // Picker deliveries.
    void didFinishPickingMediaWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<LibraryAssetRecord>& info) override;
    void didFinishCaptureMediaWithInfo(ELCImagePickerController* picker, const CaptureRecord& info) override;
    void didFinishPickingContactWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<ContactRecord>& info) override;
    void didFinishPickingSocialMediaWithInfo(
        ELCImagePickerController* picker, const OneOrSeveral<SocialPhotoRecord>& info) override;
    void elcImagePickerControllerDidCancel(ELCImagePickerController* picker) override;

    // Answer of a confirmation: tag 0 the sender's, tag 1 the receiver's; index 1 is "Yes".
    void alertView(int tag, int clickedButtonAtIndex);

    // From the peer session.
    void recieveData(Data data, const std::string& fromPeer);
    void bluetoothChangedState(int state, const std::string& currentPeerName);

    void transferString(std::string_view text);
    void cancelTransfer();
    void removeLoadingView();
    void showMessageWithText(const std::string& text, int type);

    // Supporting operations.
    std::filesystem::path pathForNr(int number) const;
    std::optional<Person> contactInfoFromvCardPath(const std::filesystem::path& path) const;
    Image getThumbImageFromPath(const std::filesystem::path& path) const;
    static std::string formattedFileSize(std::uint64_t bytes) { return TransferMessages::formattedFileSize(bytes); }

    // State, for the front ends and tests.
    bool isSending() const { return m_sending; }
    bool isReceiving() const { return m_receiving; }
    bool isIdle() const { return !m_sending && !m_receiving && !m_questionPending; }
    std::filesystem::path temporaryFile() const { return m_libraryFolder / "tmpFile.mov"; }
    int fileType() const { return m_fileType; }
    bool multipleSend() const { return m_multipleSend; }

    // Where the bytes of the item being sent come from (defined with the engine).
    class ByteSource;

private:
    struct PendingItem {
        std::string url;
        int isVideo = 0;
    };

    // Sending.
    bool requireConnection();
    void selectSomething();
    void confirmOrOffer(const std::string& question);
    void startNextListItem();
    void offer();
    void accepted();
    void declined();
    void itemStoredByPeer();
    void goOn();
    void transferThumbnail();
    void sendThumbnail(const Image& picture);
    void transferCurrentMedia();
    struct PreparedThumbnail {
        Data png;
        Image picture;
    };
    void lookUpAsset(const std::string& url, std::function<void(std::shared_ptr<Asset>)> answer);
    void prepareNextLibraryItem();
    void preparedItemAnswered(std::shared_ptr<Asset> asset, std::optional<PreparedThumbnail> thumbnail);
    void startPreparedItem();
    void startLibraryItem(std::shared_ptr<Asset> asset, int remaining, std::optional<PreparedThumbnail> thumbnail);
    void transferNext();
    void transferCurrentCapturedMedia();
    void transferNextCapturedMediaFromPath(const std::filesystem::path& path);
    void transferCurrentSocialMedia();
    void transferNextSocialData();
    void transferCurrentContact();
    void transferContactData();
    void sendBurst(ByteSource& source);
    void itemSkipped(const std::string& why, bool peerWaiting);
    void listDone();
    void endSending(bool delivered);
    void sendPacket(std::span<const std::uint8_t> bytes);

    // Receiving.
    void unPackReceieveData();
    void processPacket(const Data& packet);
    MessageCode classify(const Data& packet);
    void receivedOffer(const std::vector<std::string>& components);
    void receivedListOffer(const std::vector<std::string>& components);
    void receivedItemFinished();
    void receivedItemBytes(const Data& packet);
    std::uint64_t announcedSize() const;
    void itemNotWritten();
    void receivedCancel();
    void answerOffer(bool accept);
    void dropQueuedPackets();
    void closeStream();
    void endReceiving();

    // Storing.
    void saveVCardFromData(const Data& data);
    void recievedObject(const Status& didFinishSavingWithError);

    RunLoop& m_loop;
    OperationQueue& m_queue;
    TransferLink& m_link;
    TransferPresenter& m_presenter;
    PhotoLibrary& m_library;
    AddressBook& m_addressBook;
    UserDefaults& m_defaults;
    NotificationCenter& m_center;
    std::filesystem::path m_libraryFolder;
    TransferFileSystem& m_files;
    std::function<std::string()> m_deviceName;
    bool m_isPad;
    std::function<void()> m_startNotifications;

    // Shared by both roles.
    int m_fileType = 0;
    bool m_multipleSend = false;

    // Sending.
    std::optional<std::string> m_tmpURL;
    std::vector<PendingItem> m_tmpURLs;
    std::uint64_t m_offset = 0;
    std::optional<CaptureRecord> m_capturedFileInfo;
    std::optional<SocialPhotoRecord> m_selectedImageInfo;
    std::vector<SocialPhotoRecord> m_selectedImagesInfo;
    std::shared_ptr<Asset> m_currentAsset;
    // The next list item, looked up while the peer stores the current one.
    struct PreparedItem {
        std::string url;
        bool answered = false;
        // The list reached it; it starts as soon as it is answered.
        bool wanted = false;
        int remaining = 0;
        std::shared_ptr<Asset> asset;
        std::optional<PreparedThumbnail> thumbnail;
    };
    std::optional<PreparedItem> m_prepared;
    bool m_sending = false;
    // Bumped whenever a transfer ends, so late photo-library answers of an old one are ignored.
    std::uint64_t m_generation = 0;

    // Receiving.
    static constexpr int packetsPerOperation = 64;
    std::deque<Data> m_operationsArray;
    bool m_isStarted = false;
    // Bumped when queued packets are dropped, so the processing chain of before stops.
    std::uint64_t m_packetChain = 0;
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

    bool m_skippedAny = false;
    Events m_events;

    Timer m_blankOverlay;
    // Checked by callbacks that may outlive the engine.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
