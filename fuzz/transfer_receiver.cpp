// Drives two receiving engines on the virtual clock with packets from up to three peers, as a
// hostile network would send them, and checks after every sequence that nothing was stored
// without an accepted offer, that the queue stayed bounded and that the engines are idle again
// once the links are gone.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/contacts/InMemoryAddressBook.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "transfer/TransferEngine.h"

namespace orbisend {
namespace {

// Reads the fuzz input front to back. Once it is used up, every read yields 0, so building packets
// never fails on short input and the main loop ends on empty().
class Input {
public:
    explicit Input(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    { }
    bool empty() const { return m_at >= m_bytes.size(); }
    std::uint8_t byte() { return empty() ? 0 : m_bytes[m_at++]; }
    // Joins two bytes into a value from 0 to 65535, which sets the announced sizes and raw lengths
    // below.
    std::uint32_t number() { return static_cast<std::uint32_t>(byte()) << 8 | byte(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Swallows every display call and records only the tags of confirmations asked, so the main loop
// can see that the asking receiver has a question up and answer it.
struct SilentPresenter final : TransferPresenter {
    std::vector<ConfirmationTag> questions;
    void showConfirmation(const std::string&, ConfirmationTag tag) override { questions.push_back(tag); }
    void queueAlert(const std::string&, const std::optional<std::string>&, std::function<void()>,
        std::vector<QueuedAlertButton>) override
    { }
    void showAlert(const std::string&, const std::string&) override { }
    void showTimedNotice(const std::string&, NoticeKind, double) override { }
    void showActivity(const std::string&) override { }
    void hideActivity() override { }
    void startAnimation() override { }
    void stopAnimation() override { }
    void changeProgressBar(float, const std::string&) override { }
    void setThumbnail(const Image&) override { }
    bool showsThumbnails() const override { return false; }
    void setPeer(const std::string&, bool) override { }
    void hidePickerToolbar() override { }
    void restorePickerToolbar() override { }
    void contactsChanged() override { }
    void playSound(Sound) override { }
};

// Stands in for the peer link. A single 'y' sent to peers counts as an accepted offer, and the
// final check relies on that count. Disconnecting clears up, and the engine's pause request is
// mirrored in paused, which makes the main loop hold back packets.
struct RecordingLink final : TransferLink {
    bool up = true;
    bool paused = false;
    int accepts = 0;
    bool connected() const override { return up; }
    void sendDataToPeers(std::span<const std::uint8_t> data) override
    {
        if (data.size() == 1 && data[0] == 'y')
            ++accepts;
    }
    void connectToPeer() override { }
    void dissconectFromPeer() override { up = false; }
    void setReadingPaused(bool value) override { paused = value; }
};

// One complete receiving side with its own notification centre, preferences file in its home
// folder, in-memory library and address book. The engine is declared last, so every member it is
// handed is constructed before it and destroyed after it.
struct Receiver {
    Receiver(ManualRunLoop& loop, const std::filesystem::path& home, bool asks)
        : defaults(home / "prefs.plist", center)
        , library(loop, center)
        , queue(loop)
        , engine(TransferEngine::Dependencies {loop, queue, link, presenter, library, contacts, defaults, center, home})
    {
        engine.showSendMsg = false;
        // The quiet receiver takes offers without asking; the asking one puts up a confirmation
        // that the main loop may answer.
        engine.showReceiveMsg = asks;
    }
    NotificationCenter center;
    UserDefaults defaults;
    InMemoryPhotoLibrary library;
    InMemoryAddressBook contacts;
    OperationQueue queue;
    RecordingLink link;
    SilentPresenter presenter;
    TransferEngine engine;
};

Data text(const std::string& message) { return Data(message.begin(), message.end()); }

// Makes packets from the input. Offers and headers can announce the exact size of an item the
// input sends next (a small picture, a card or two cards), so sequences reach the storing paths.
class PacketMaker {
public:
    // First reads a 16-bit number, then a selector byte whose value mod 20 picks a message shape;
    // selectors 14 to 19, six of the twenty, give raw byte blocks. For example, number 300 with
    // selector 0 and an even choice byte gives "snd/i/300".
    Data next(Input& input)
    {
        const std::uint32_t number = input.number();
        const std::string size = std::to_string(number);
        switch (input.byte() % 20) {
        case 0:
            return text("snd/i/" + (prepare(input, number) ? exactSize() : size));
        case 1:
            return text("snd/v/" + size);
        case 2:
            return text("snd/c/" + (prepare(input, number) ? exactSize() : size));
        case 3:
            return text("sndsm/" + std::to_string(input.byte() % 5));
        case 4:
            return text("sndsc/" + std::to_string(input.byte() % 5));
        case 5: {
            // The index string has four letters, so the kind is i, v, c or x.
            const char letter = "ivcx"[input.byte() % 4];
            const std::string announced = prepare(input, number) ? exactSize() : size;
            return text(std::string("nmd/") + letter + "/" + announced + "/" + std::to_string(input.byte() % 4));
        }
        case 6:
            return text("fnsh");
        case 7:
            return text("llfnsh");
        case 8:
            return text("ps");
        case 9:
            return text("cncl");
        case 10:
            return text("y");
        case 11:
            return text("svd");
        case 12:
            return text("dev/" + size + "/1");
        case 13:
            // Sends the item from the last successful prepare; before any prepare it is empty.
            return m_item;
        default: {
            // Raw bytes of a chosen length: thumbnails, chunks, floods.
            Data bytes(number % 12000);
            for (std::size_t index = 0; index < bytes.size(); index += 97)
                bytes[index] = input.byte();
            return bytes;
        }
        }
    }

private:
    // Chooses the item the input may send next; false leaves the announced size to the input.
    bool prepare(Input& input, std::uint32_t number)
    {
        // The low bit decides whether an item is prepared at all. (choice >> 1) % 3 then picks the
        // item: 0x05 is odd and 2 % 3 is 2, so two cards.
        const std::uint8_t choice = input.byte();
        if ((choice & 1) == 0)
            return false;
        const std::string card
            = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:P" + std::to_string(number) + ";Q;;;\r\nEND:VCARD\r\n";
        switch ((choice >> 1) % 3) {
        case 0: {
            Image picture;
            picture.width = picture.height = 2;
            // A 2 by 2 RGBA picture is 16 bytes, all set to the number's low byte.
            picture.rgba.assign(16, static_cast<std::uint8_t>(number));
            m_item = encodeFastPNG(picture);
            break;
        }
        case 1:
            m_item = text(card);
            break;
        default:
            m_item = text(card + card);
            break;
        }
        return true;
    }
    std::string exactSize() const { return std::to_string(m_item.size()); }

    Data m_item;
};

// Traps at once on a broken rule, so the fuzzer records the input as a crash.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace
} // namespace orbisend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace orbisend;
    // Made once per process. The process id in the folder name keeps parallel fuzzing processes
    // apart, and each receiver gets its own subfolder.
    static const std::filesystem::path home = [] {
        const auto path = std::filesystem::temp_directory_path() / ("orbisend-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "quiet");
        std::filesystem::create_directories(path / "asking");
        return path;
    }();
    ManualRunLoop loop;
    ScopedMainRunLoop installed(loop);
    Receiver quiet(loop, home / "quiet", false);
    Receiver asking(loop, home / "asking", true);
    Receiver* receivers[] = {&quiet, &asking};
    // The sender is chosen by control % 3 from three names, so packets from different peers
    // interleave.
    static const char* const peers[] = {"alice", "bob", "mallory"};

    Input input(std::span(data, size));
    PacketMaker maker;
    int steps = 0;
    // At most 399 steps per input, because steps is raised before the comparison.
    while (!input.empty() && ++steps < 400) {
        // Bits of the control byte: the value mod 3 picks the peer, 0x10 answers a pending
        // question, 0x20 is that answer, 0x40 drains the loop, and 0x8F together advance the
        // clock. 0x8F itself is 143, and 143 % 3 = 2 picks mallory.
        const std::uint8_t control = input.byte();
        const Data packet = maker.next(input);
        for (Receiver* receiver : receivers) {
            if (!receiver->link.paused)
                receiver->engine.recieveData(packet, peers[control % 3]);
            // The queue may pass its high-water mark by at most the packet just delivered plus 64
            // bytes of slack.
            check(receiver->engine.queuedBytes() <= TransferEngine::queueHighWater + packet.size() + 64);
        }
        if (control & 0x10) {
            // The asking receiver's user answers whatever question is up.
            if (!asking.presenter.questions.empty()) {
                asking.presenter.questions.clear();
                // Bit 0x20 of the control byte becomes the answer, 1 or 0.
                asking.engine.alertView(ConfirmationTag::Receiving, (control >> 5) & 1);
            }
        }
        if (control & 0x40)
            loop.runUntilIdle();
        if ((control & 0x8F) == 0x8F)
            loop.advance(31);
    }
    // Lets every posted task and due timer run before the stored items are counted.
    loop.runUntilIdle();
    for (Receiver* receiver : receivers) {
        // Pictures in the library plus people in the address book give the total stored.
        const std::size_t stored = receiver->library.savedPhotoURLs().size() + receiver->contacts.personCount();
        // Nothing is stored without an accepted offer.
        check(receiver->link.accepts > 0 || stored == 0);
        // The link goes down before the disconnect is reported, so the engine sees connected()
        // false while it handles the event.
        receiver->link.up = false;
        receiver->engine.bluetoothChangedState(PeerState::Disconnected, "alice");
    }
    // Sixty virtual seconds let the engines' timers run out before the idle checks.
    loop.advance(60);
    for (Receiver* receiver : receivers) {
        check(receiver->engine.isIdle());
        check(receiver->engine.queuedBytes() == 0);
        check(!std::filesystem::exists(receiver->engine.temporaryFile()));
    }
    return 0;
}
