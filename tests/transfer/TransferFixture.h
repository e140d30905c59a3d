#pragma once

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/transfer/InMemoryContacts.h"
#include "transfer/TransferEngine.h"

namespace orbisend::testing {

// What the user would have seen, in order.
struct RecordingPresenter final : TransferPresenter {
    struct Alert {
        std::string body;
        std::optional<std::string> cancelTitle;
        std::vector<QueuedAlertButton> buttons;
    };
    std::vector<std::pair<std::string, int>> confirmations;
    std::vector<Alert> alerts;
    std::vector<std::pair<std::string, std::string>> plainAlerts;
    std::vector<std::string> timedNotices;
    std::optional<std::string> activity;
    bool overlayShown = false;
    std::vector<std::pair<float, std::string>> progress;
    std::optional<Image> thumbnail;
    std::string peerName;
    bool peerIsPad = false;
    std::vector<int> sounds;
    int contactReloads = 0;

    void showConfirmation(const std::string& text, ConfirmationTag tag) override
    {
        confirmations.emplace_back(text, static_cast<int>(tag));
    }
    void queueAlert(const std::string& body, const std::optional<std::string>& cancelTitle, std::function<void()>,
        std::vector<QueuedAlertButton> buttons) override
    {
        alerts.push_back({body, cancelTitle, std::move(buttons)});
    }
    // Alerts taken back stay in alerts: a test may be running one's action.
    void withdrawAlert(const std::string& body) override { withdrawn.push_back(body); }
    std::vector<std::string> withdrawn;
    void showAlert(const std::string& title, const std::string& message) override
    {
        plainAlerts.emplace_back(title, message);
    }
    void showTimedNotice(const std::string& body, NoticeKind, double) override { timedNotices.push_back(body); }
    void showActivity(const std::string& label) override { activity = label; }
    void hideActivity() override { activity.reset(); }
    void startAnimation() override { overlayShown = true; }
    void stopAnimation() override { overlayShown = false; }
    void changeProgressBar(float value, const std::string& text) override { progress.emplace_back(value, text); }
    void setThumbnail(const Image& image) override
    {
        thumbnail = image;
        ++thumbnailsShown;
    }
    int thumbnailsShown = 0;
    void setPeer(const std::string& name, bool isPad) override
    {
        peerName = name;
        peerIsPad = isPad;
    }
    void hidePickerToolbar() override { }
    void restorePickerToolbar() override { }
    void contactsChanged() override { ++contactReloads; }
    void playSound(Sound sound) override { sounds.push_back(static_cast<int>(sound)); }
};

// Whether the session is kept awake, and how many times it was asked to be.
struct RecordingInhibitor final : SleepInhibitor {
    bool held = false;
    int inhibits = 0;
    std::string reason;

    void inhibit(const std::string& why) override
    {
        // The engine asks once per transfer; a second ask while held would hide a missed release.
        EXPECT_FALSE(held) << "inhibited twice";
        held = true;
        ++inhibits;
        reason = why;
    }
    void release() override { held = false; }
};

// One end of a test link: records what it sends and, when wired, delivers it to the other end
// through the run loop, whole and in order.
class WireEnd final : public TransferLink {
public:
    std::vector<Data> sent;
    bool isConnected = true;
    int searches = 0;
    int disconnects = 0;
    std::function<void(const Data&)> deliver;
    std::function<void()> onDisconnect;
    // Off for items too large to keep: packets are delivered but not kept in sent.
    bool recordSent = true;

    bool connected() const override { return isConnected; }
    void sendDataToPeers(std::span<const std::uint8_t> data) override
    {
        if (!isConnected)
            return;
        if (!recordSent) {
            if (deliver)
                deliver(Data(data.begin(), data.end()));
            return;
        }
        sent.emplace_back(data.begin(), data.end());
        if (deliver)
            deliver(sent.back());
    }
    // Packets for one peer: the wire carries those for the device at its other end; what is meant
    // for any other peer is kept aside, as a session would send it over another link.
    void sendDataToPeer(const std::string& peer, std::span<const std::uint8_t> data) override
    {
        if (otherEnd.empty() || peer == otherEnd)
            sendDataToPeers(data);
        else
            sentElsewhere.emplace_back(peer, std::string(data.begin(), data.end()));
    }
    void sendPacketsToPeer(const std::string& peer, std::span<const std::span<const std::uint8_t>> packets) override
    {
        for (const auto packet : packets)
            sendDataToPeer(peer, packet);
    }
    // The name the device at the other end goes by, and its key.
    std::string otherEnd;
    std::string otherKey;
    std::string peerKey(const std::string& peer) const override { return peer == otherEnd ? otherKey : std::string(); }
    std::vector<std::pair<std::string, std::string>> sentElsewhere;
    void connectToPeer() override { ++searches; }
    void setReadingPaused(bool paused) override
    {
        readingPaused = paused;
        if (paused)
            ++pauses;
    }
    bool readingPaused = false;
    int pauses = 0;
    // What the network has not taken yet, as the test says.
    std::size_t queued = 0;
    std::size_t queuedBytes() const override { return queued; }
    void dissconectFromPeer() override
    {
        ++disconnects;
        if (onDisconnect)
            onDisconnect();
    }

    std::vector<std::string> sentTexts() const
    {
        std::vector<std::string> texts;
        for (const Data& packet : sent)
            texts.emplace_back(packet.begin(), packet.end());
        return texts;
    }
};

// A full device: settings, stores, presenter and engine, in a home folder of its own.
struct Device {
    Device(ManualRunLoop& loop, NotificationCenter& center, const std::string& name,
        FileSystem& files = FileSystem::posix(), int thumbnailThreads = 0)
        : defaults(folder.path() / "prefs.plist", center)
        , library(loop, center)
        , queue(loop)
        , engine(TransferEngine::Dependencies {loop, queue, link, presenter, library, contacts, defaults, center,
              folder.path() / "Library", files, [name] { return name; }, false, [this] { ++noticePollerStarts; },
              thumbnailThreads, &inhibitor})
    {
        engine.showSendMsg = false;
        engine.showReceiveMsg = false;
    }

    TemporaryFolder folder;
    bool libraryFolderMade = std::filesystem::create_directories(folder.path() / "Library");
    UserDefaults defaults;
    InMemoryPhotoLibrary library;
    InMemoryContacts contacts;
    OperationQueue queue;
    WireEnd link;
    RecordingPresenter presenter;
    RecordingInhibitor inhibitor;
    int noticePollerStarts = 0;
    TransferEngine engine;
};

// Two devices joined by a wire, on a virtual clock.
class TransferTest : public ::testing::Test {
protected:
    TransferTest()
    {
        center.addObserver(std::string(ShowMessageNot), [this](const Notification& note) {
            const Value::Array* pair = note.object.asArray();
            if (pair != nullptr && pair->size() == 2)
                notices.push_back((*pair)[0].toString());
        });
        alice.link.deliver
            = [this](const Data& packet) { loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); }); };
        bob.link.deliver
            = [this](const Data& packet) { loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); }); };
        alice.link.otherEnd = "bob";
        bob.link.otherEnd = "alice";
        alice.link.otherKey = "key-of-bob";
        bob.link.otherKey = "key-of-alice";
        alice.link.onDisconnect = [this] { dropLink(); };
        bob.link.onDisconnect = [this] { dropLink(); };
    }

    // The link goes down on both sides, as a peer session reports it.
    void dropLink()
    {
        if (!alice.link.isConnected)
            return;
        alice.link.isConnected = false;
        bob.link.isConnected = false;
        loop.post([this] {
            alice.engine.bluetoothChangedState(PeerState::Disconnected, "bob");
            bob.engine.bluetoothChangedState(PeerState::Disconnected, "alice");
        });
    }

    void settle() { loop.advance(1.0); }

    // Wires two devices to each other in place of the fixture's pair; either dropping the link
    // ends it on both.
    void join(Device& one, Device& other)
    {
        Device* first = &one;
        Device* second = &other;
        first->link.isConnected = second->link.isConnected = true;
        first->link.otherEnd = "second";
        second->link.otherEnd = "first";
        first->link.deliver = [this, second](const Data& packet) {
            loop.post([second, packet] { second->engine.recieveData(packet, "first"); });
        };
        second->link.deliver = [this, first](const Data& packet) {
            loop.post([first, packet] { first->engine.recieveData(packet, "second"); });
        };
        const auto drop = [this, first, second] {
            if (!first->link.isConnected)
                return;
            first->link.isConnected = second->link.isConnected = false;
            loop.post([first, second] {
                first->engine.bluetoothChangedState(PeerState::Disconnected, "second");
                second->engine.bluetoothChangedState(PeerState::Disconnected, "first");
            });
        };
        first->link.onDisconnect = drop;
        second->link.onDisconnect = drop;
    }

    bool noticed(const std::string& text) const
    {
        return std::find(notices.begin(), notices.end(), text) != notices.end();
    }

    ManualRunLoop loop;
    ScopedMainRunLoop installed {loop};
    NotificationCenter center;
    std::vector<std::string> notices;
    Device alice {loop, center, "Alice"};
    Device bob {loop, center, "Bob"};
};

// A one-person vCard 3.0, with a note of noteLength bytes to make it as large as a test needs.
inline ContactRecord card(const std::string& first, const std::string& last, std::size_t noteLength = 0)
{
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " + last
        + "\r\nTEL;TYPE=CELL:+1 555 0100\r\n";
    if (noteLength > 0)
        text += "NOTE:" + std::string(noteLength, 'x') + "\r\n";
    text += "END:VCARD\r\n";
    return ContactRecord(text.begin(), text.end());
}

inline Data patternBytes(std::size_t size, std::uint8_t seed = 1)
{
    Data bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<std::uint8_t>((index * 131 + seed * 7) ^ (index >> 8));
    return bytes;
}

// A real JPEG of the given size in pixels, padded with a trailing comment to reach about
// approximateBytes so tests can pick sizes.
Data jpegPhoto(int width, int height, std::uint8_t seed);
// The first bytes of an MP4 container followed by pattern bytes up to size.
Data mp4Video(std::size_t size, std::uint8_t seed = 3);

} // namespace orbisend::testing
