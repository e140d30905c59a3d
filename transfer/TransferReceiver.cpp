#include "transfer/TransferReceiver.h"

#include <algorithm>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "transfer/TransferSender.h"

namespace orbisend {

namespace Messages = TransferMessages;

TransferReceiver::TransferReceiver(TransferContext& context, const TransferSender& sender)
    : m_context(context)
    , m_sender(sender)
{ }

std::optional<TransferFileType> TransferReceiver::receivedType(const std::string& letter)
{
    if (letter == "i")
        return TransferFileType::Image;
    if (letter == "v")
        return TransferFileType::Video;
    if (letter == "c")
        return TransferFileType::Contact;
    return std::nullopt;
}

MessageCode TransferReceiver::classify(const Data& packet)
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

void TransferReceiver::refuseUnknownType(const std::string& letter)
{
    Log::write("offer refused: unknown item type %s", letter.c_str());
    m_context.transferString(Messages::decline);
    if (!m_receiving)
        return;
    closeStream();
    removeIfExists(m_context.temporaryFile());
    m_context.removeLoadingView();
    endReceiving();
}

void TransferReceiver::receivedOffer(const std::vector<std::string>& components)
{
    if (m_sender.isSending() || isBusy()) {
        // Answering keeps the running transfer's state intact; the peer sees a decline.
        Log::write("offer refused: a transfer is running");
        m_context.transferString(Messages::decline);
        return;
    }
    const std::optional<TransferFileType> type = receivedType(components[1]);
    if (!type) {
        refuseUnknownType(components[1]);
        return;
    }
    m_multipleSend = false;
    m_fileType = *type;
    const std::string word = localized(m_fileType == TransferFileType::Contact ? "contact"
            : m_fileType == TransferFileType::Video                            ? "video file"
                                                                               : "image");
    m_receiveLenght = Messages::readInt64(components[2]);
    m_itemAnnounced = true;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
    if (m_context.showReceiveMsg) {
        m_questionPending = true;
        m_context.presenter.showConfirmation(
            localizedFormat("Do you want to receive %@ ?", {word}), ConfirmationTag::Receiving);
        return;
    }
    answerOffer(true);
}

void TransferReceiver::receivedListOffer(const std::vector<std::string>& components)
{
    if (m_sender.isSending() || isBusy()) {
        Log::write("offer refused: a transfer is running");
        m_context.transferString(Messages::decline);
        return;
    }
    m_multipleSend = true;
    m_remainForSend = Messages::readInt32(components[1]);
    m_itemAnnounced = false;
    if (m_context.showReceiveMsg) {
        m_questionPending = true;
        m_context.presenter.showConfirmation(
            localizedFormat(m_areMedia ? "Do you want to receive %d files ?" : "Do you want to receive %d contacts ?",
                {m_remainForSend}),
            ConfirmationTag::Receiving);
        return;
    }
    answerOffer(true);
}

void TransferReceiver::receivedListItemHeader(const std::vector<std::string>& components)
{
    if (!m_receiving)
        return;
    const std::optional<TransferFileType> type = receivedType(components[1]);
    if (!type) {
        refuseUnknownType(components[1]);
        return;
    }
    m_fileType = *type;
    m_receiveLenght = Messages::readInt64(components[2]);
    m_remainForSend = Messages::readInt32(components[3]);
    m_itemAnnounced = true;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
}

void TransferReceiver::confirmationAnswered(int clickedButtonAtIndex) { answerOffer(clickedButtonAtIndex == 1); }

void TransferReceiver::answerOffer(bool accept)
{
    m_questionPending = false;
    if (accept) {
        m_receiving = true;
        m_haveThumb = false;
        m_context.transferString(Messages::accept);
    } else {
        m_receiving = false;
        m_context.transferString(Messages::decline);
    }
}

void TransferReceiver::receivedPause()
{
    m_chunksInBurst = 0;
    m_context.transferString(Messages::goOn);
}

void TransferReceiver::receivedItemBytes(const Data& packet)
{
    if (!m_context.link.connected())
        return;
    if (!m_receiving) {
        // Bytes nobody agreed to receive: no overlay, no file.
        Log::write("dropped %zu bytes outside an accepted transfer", packet.size());
        return;
    }
    TransferPresenter& presenter = m_context.presenter;
    if (!m_haveThumb) {
        m_haveThumb = true;
        if (presenter.showsThumbnails()) {
            const Result<Image> picture = decodeImage(packet);
            presenter.setThumbnail(picture ? *picture : Image {});
        }
        presenter.startAnimation();
        presenter.hidePickerToolbar();
        return;
    }
    if (!m_stream) {
        removeIfExists(m_context.temporaryFile());
        m_stream = m_context.files.createOutputFile(m_context.temporaryFile());
        if (!m_stream) {
            Log::write("cannot create %s", m_context.temporaryFile().c_str());
            m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
            m_context.link.dissconectFromPeer();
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
    presenter.changeProgressBar(progress, text);
    if (m_context.events.receiveProgress)
        m_context.events.receiveProgress(received, announced);
}

std::uint64_t TransferReceiver::announcedSize() const
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_receiveLenght));
}

void TransferReceiver::itemNotWritten()
{
    // The disk is full or failing: nothing of the item is kept and the peer learns by the link.
    m_context.showMessageWithText(localized("Please try again"), NoticeKind::Error);
    closeStream();
    removeIfExists(m_context.temporaryFile());
    m_context.link.dissconectFromPeer();
}

void TransferReceiver::receivedItemFinished()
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
        m_context.presenter.playSound(Sound::TransferFinished);
        m_context.showMessageWithText(localized("Transfer finished successful"), NoticeKind::Success);
    }
    m_context.presenter.changeProgressBar(1.1F, "");
    const bool receivedBytes = m_stream != nullptr && m_stream->size() > 0;
    closeStream();
    m_itemAnnounced = false;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;

    if (!receivedBytes && m_fileType != TransferFileType::Contact) {
        // Nothing arrived for this item: say so and let the sender go on.
        recievedObject(Error {localized("The received file was empty and was not saved")});
        return;
    }
    switch (m_fileType) {
    case TransferFileType::Contact: {
        Result<Data> data = receivedBytes ? readFile(m_context.temporaryFile()) : Result<Data>(Data {});
        saveVCardFromData(data ? *data : Data {});
        break;
    }
    case TransferFileType::Image:
    case TransferFileType::Video: {
        // Both are moved into the library as they arrived; a photo's bytes are never re-encoded.
        const std::weak_ptr<bool> alive = m_context.aliveToken();
        auto saved = [this, alive](Result<std::string> url) {
            if (!alive.expired())
                recievedObject(url ? success() : Status(Error {url.error()}));
        };
        const std::string path = m_context.temporaryFile().string();
        if (m_fileType == TransferFileType::Image)
            m_context.library.writeImageAtPathToSavedPhotosAlbum(path, std::move(saved));
        else
            m_context.library.writeVideoAtPathToSavedPhotosAlbum(path, std::move(saved));
        break;
    }
    case TransferFileType::Captured:
    case TransferFileType::Social:
        // Only the letters "i", "v" and "c" are ever accepted, so these kinds never arrive.
        recievedObject(Error {localized("Please try again")});
        break;
    }
}

void TransferReceiver::receivedListFinished()
{
    if (!m_receiving)
        return;
    m_context.presenter.playSound(Sound::TransferFinished);
    m_context.showMessageWithText(localized("Transfer finished successful"), NoticeKind::Success);
    m_context.removeLoadingView();
    m_context.startNotifications();
    endReceiving();
    if (m_context.events.listReceived)
        m_context.events.listReceived();
}

void TransferReceiver::receivedCancel()
{
    m_context.removeLoadingView();
    abandonItem();
    endReceiving();
}

void TransferReceiver::abandonItem()
{
    removeIfExists(m_context.temporaryFile());
    closeStream();
}

void TransferReceiver::linkLost()
{
    m_haveThumb = false;
    closeStream();
    removeIfExists(m_context.temporaryFile());
    endReceiving();
    m_questionPending = false;
}

void TransferReceiver::closeStream() { m_stream.reset(); }

void TransferReceiver::endReceiving()
{
    m_receiving = false;
    m_itemAnnounced = false;
    m_haveThumb = false;
    m_chunksInBurst = 0;
    m_receivedBytes = 0;
}

// ---------------------------------------------------------------------------------------------
// Storing.

void TransferReceiver::saveVCardFromData(const Data& data)
{
    const VCardImport imported = createPeopleFromVCard(data);
    for (const std::string& reason : imported.skipped)
        Log::write("vcard card skipped: %s", reason.c_str());
    std::vector<RecordID> added;
    bool failed = false;
    for (const Person& person : imported.people) {
        Result<RecordID> id = m_context.addressBook.addPerson(person);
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
            m_context.addressBook.removePerson(id);
        m_context.showMessageWithText(
            localized(failed ? "The contact could not be added" : "The contact could not be read"), NoticeKind::Error);
    } else if (const Status saved = m_context.addressBook.save(); saved) {
        m_context.showMessageWithText(localized("Contact saved"), NoticeKind::Success);
    } else {
        m_context.presenter.showTimedNotice(stringWithFormat("%@", {saved.error()}), NoticeKind::Error, 2.0);
    }
    m_haveThumb = false;
    m_context.transferString(Messages::itemStored);
    if (!m_multipleSend)
        endReceiving();
    if (m_context.events.itemStored)
        m_context.events.itemStored(!failed && !imported.people.empty());

    m_context.presenter.contactsChanged();
    m_context.presenter.stopAnimation();
    m_context.presenter.restorePickerToolbar();
}

void TransferReceiver::recievedObject(const Status& didFinishSavingWithError)
{
    if (!didFinishSavingWithError) {
        m_context.presenter.showAlert(localized("Error"), didFinishSavingWithError.error());
        m_context.removeLoadingView();
    } else {
        if (!m_multipleSend || m_remainForSend == 0)
            m_context.removeLoadingView();
        // Only a stored item is reported as saved.
        m_context.showMessageWithText(localized("File saved"), NoticeKind::Success);
    }
    m_haveThumb = false;
    m_context.transferString(Messages::itemStored);
    removeIfExists(m_context.temporaryFile());
    if (!m_multipleSend)
        endReceiving();
    if (m_context.events.itemStored)
        m_context.events.itemStored(didFinishSavingWithError.ok());
}

} // namespace orbisend
