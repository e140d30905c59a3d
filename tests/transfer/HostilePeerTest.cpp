#include <gtest/gtest.h>
#include <random>

#include "foundation/Files.h"
#include "tests/transfer/TransferFixture.h"

namespace orbisend::testing {
namespace {

Data text(std::string_view message) { return TransferMessages::toData(message); }

Data withSize(Data bytes, std::size_t size)
{
    const Data padding = patternBytes(size > bytes.size() ? size - bytes.size() : 0, 9);
    bytes.insert(bytes.end(), padding.begin(), padding.end());
    bytes.resize(size);
    return bytes;
}

LibraryAssetRecord photoRecord(const std::string& url) { return {std::string(ALAssetTypePhoto), url}; }
LibraryAssetRecord videoRecord(const std::string& url) { return {std::string(ALAssetTypeVideo), url}; }

// Bob receives from a peer that follows no rules; Alice is the honest sender where one is needed.
class HostilePeerTest : public TransferTest {
protected:
    // What a peer on Bob's link sends, packet by packet, each once Bob has dealt with the one
    // before (as a peer that waits for "y" would).
    void peerSends(const std::vector<Data>& packets, const std::string& peer = "alice")
    {
        for (const Data& packet : packets) {
            bob.engine.recieveData(packet, peer);
            loop.runUntilIdle();
        }
        settle();
    }

    void linkUp()
    {
        alice.link.isConnected = bob.link.isConnected = true;
        alice.link.disconnects = bob.link.disconnects = 0;
    }

    std::size_t storedItems() { return bob.library.savedPhotoURLs().size() + bob.contacts.people.size(); }

    const Data photo = withSize(jpegPhoto(20, 20, 5), 6000);
    const Data thumbnail = encodeFastPNG(Image {});
};

// What an accepted offer allows and nothing more: the count, the kinds, the sizes, one person per
// contact item, and numbers that are plain decimals.
TEST_F(HostilePeerTest, TheAcceptedOfferIsTheScopeOfConsent)
{
    const ContactRecord twoPeople = [] {
        ContactRecord both = card("Ann", "A");
        const ContactRecord second = card("Ben", "B");
        both.insert(both.end(), second.begin(), second.end());
        return both;
    }();
    const Data twoCards(twoPeople.begin(), twoPeople.end());
    const std::string photoSize = std::to_string(photo.size());
    const std::string tooLargeForACard = std::to_string(TransferReceiver::largestContactItem + 1);
    // Within the item limit, but with more text than a person has: in packets the link allows.
    const ContactRecord wordy = card("Wes", "W", TransferReceiver::largestContactText + 1);
    std::vector<Data> wordyItem = {text("snd/c/" + std::to_string(wordy.size())), thumbnail};
    for (std::size_t at = 0; at < wordy.size(); at += 500000)
        wordyItem.emplace_back(wordy.begin() + static_cast<std::ptrdiff_t>(at),
            wordy.begin() + static_cast<std::ptrdiff_t>(std::min(wordy.size(), at + 500000)));
    wordyItem.push_back(text("fnsh"));
    const struct {
        const char* name;
        std::vector<Data> packets;
        std::size_t stored;
        bool declined;
        bool dropped;
    } cases[] = {
        {"a list of one holds one item",
            {text("sndsm/1"), thumbnail, text("nmd/i/" + photoSize + "/0"), photo, text("fnsh"), thumbnail,
                text("nmd/i/" + photoSize + "/0"), photo, text("fnsh")},
            1, false, true},
        {"a media list holds no contact",
            {text("sndsm/2"), thumbnail, text("nmd/c/" + std::to_string(twoCards.size()) + "/1"), twoCards,
                text("fnsh")},
            0, true, true},
        {"a contact list holds no photo",
            {text("sndsc/2"), thumbnail, text("nmd/i/" + photoSize + "/1"), photo, text("fnsh")}, 0, true, true},
        {"a contact item is one person",
            {text("snd/c/" + std::to_string(twoCards.size())), thumbnail, twoCards, text("fnsh")}, 0, false, true},
        {"an item is no longer than announced", {text("snd/i/10"), thumbnail, photo, text("fnsh")}, 0, false, true},
        {"bytes of a list need their header", {text("sndsm/1"), thumbnail, thumbnail, photo, text("fnsh")}, 0, false,
            true},
        {"a negative size", {text("snd/i/-5"), thumbnail, photo, text("fnsh")}, 0, true, false},
        {"a size that is no number", {text("snd/i/abc"), thumbnail, photo, text("fnsh")}, 0, true, false},
        {"a size with a blank", {text("snd/i/ 12"), thumbnail, photo, text("fnsh")}, 0, true, false},
        {"a size beyond 64 bits", {text("snd/i/99999999999999999999"), thumbnail}, 0, true, false},
        {"a contact item larger than any card", {text("snd/c/" + tooLargeForACard)}, 0, true, false},
        {"a contact item holds a person's text, not a book's", wordyItem, 0, false, true},
        {"a contact list item larger than any card",
            {text("sndsc/1"), thumbnail, text("nmd/c/" + tooLargeForACard + "/0")}, 0, true, true},
        {"an unknown kind", {text("snd/x/10"), thumbnail, photo, text("fnsh")}, 0, true, false},
        {"a list count that is no number", {text("sndsm/abc")}, 0, true, false},
        {"an empty list", {text("sndsc/0")}, 0, true, false},
        {"a list ends after its items are acknowledged",
            {text("sndsm/2"), thumbnail, text("nmd/i/" + photoSize + "/1"), photo, text("fnsh"), text("llfnsh")}, 0,
            false, true},
        {"a header count that is no number",
            {text("sndsm/2"), thumbnail, text("nmd/i/" + photoSize + "/x1"), photo, text("fnsh")}, 0, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        linkUp();
        bob.link.sent.clear();
        const std::size_t before = storedItems();
        peerSends(row.packets);
        EXPECT_EQ(storedItems() - before, row.stored);
        const std::vector<std::string> answers = bob.link.sentTexts();
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "n") > 0, row.declined);
        EXPECT_EQ(bob.link.disconnects > 0, row.dropped);
        EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
        EXPECT_TRUE(bob.engine.isIdle());
    }
}

// A transfer belongs to its link: other peers' packets, arrivals and floods change nothing in it.
TEST_F(HostilePeerTest, OtherLinksCannotTouchARunningTransfer)
{
    const Data video = mp4Video(3000000);
    const struct {
        const char* name;
        std::function<void()> interfere;
    } cases[] = {
        {"another peer injects data",
            [&] {
                for (int index = 0; index < 5; ++index)
                    bob.engine.recieveData(patternBytes(5000, 7), "mallory");
            }},
        {"another peer offers and ends items",
            [&] {
                for (const char* message : {"snd/i/5000", "fnsh", "cncl", "llfnsh", "sndsm/3", "nmd/i/5/1"})
                    bob.engine.recieveData(text(message), "mallory");
            }},
        {"another peer connects", [&] { bob.engine.bluetoothChangedState(PeerState::Connected, "Mallory"); }},
        {"another peer leaves", [&] { bob.engine.peerLeft("mallory"); }},
        {"another peer floods",
            [&] {
                for (int index = 0; index < 20000; ++index)
                    bob.engine.recieveData(patternBytes(5000, 3), "mallory");
                EXPECT_LT(bob.engine.queuedBytes(), TransferEngine::queueHighWater);
            }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        linkUp();
        const std::size_t before = bob.library.savedPhotoURLs().size();
        std::optional<bool> delivered;
        alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
        std::size_t packets = 0;
        alice.link.deliver = [&](const Data& packet) {
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
            if (++packets == 200)
                loop.post(row.interfere);
        };
        alice.engine.didFinishPickingMediaWithInfo(nullptr,
            std::vector<LibraryAssetRecord> {
                photoRecord(alice.library.addPhoto(photo)), videoRecord(alice.library.addVideo(video))});
        settle();
        EXPECT_EQ(delivered, true);
        const std::vector<std::string> stored = bob.library.savedPhotoURLs();
        ASSERT_EQ(stored.size(), before + 2);
        EXPECT_EQ(bob.library.bytesForURL(stored[before]), photo);
        EXPECT_EQ(bob.library.bytesForURL(stored[before + 1]), video);
        EXPECT_TRUE(bob.engine.isIdle());
        EXPECT_GT(bob.engine.droppedPackets(), 0u);
    }
}

// Answers belong to one transfer: the receiver's go to the peer whose offer it took, another
// peer's offer meanwhile hears "busy", and a sender counts only the answers of the peer that took
// its offer, never an acknowledgement from anyone else.
TEST_F(HostilePeerTest, AnswersReachOnlyThePeerTheyAreFor)
{
    const Data video = mp4Video(600000);
    const struct {
        const char* name;
        std::function<void()> interfere;
        std::vector<std::pair<std::string, std::string>> elsewhere; // what Bob sends to mallory
    } cases[] = {
        {"another peer offers while Bob receives",
            [&] {
                bob.engine.recieveData(text("snd/i/5000"), "mallory");
                bob.engine.recieveData(text("sndsm/3"), "mallory");
            },
            {{"mallory", "bsy"}, {"mallory", "n"}}},
        {"another peer answers Alice",
            [&] {
                for (const char* message : {"svd", "nxt", "y", "n", "sndthmb"})
                    alice.engine.recieveData(text(message), "mallory");
            },
            {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        linkUp();
        bob.link.sentElsewhere.clear();
        alice.link.sentElsewhere.clear();
        std::optional<bool> delivered;
        alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
        std::size_t packets = 0;
        alice.link.deliver = [&](const Data& packet) {
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
            if (++packets == 20)
                loop.post(row.interfere);
        };
        alice.engine.didFinishPickingMediaWithInfo(
            nullptr, std::vector<LibraryAssetRecord> {videoRecord(alice.library.addVideo(video))});
        settle();
        EXPECT_EQ(delivered, true);
        EXPECT_EQ(bob.library.bytesForURL(bob.library.savedPhotoURLs().back()), video);
        EXPECT_EQ(bob.link.sentElsewhere, row.elsewhere);
        EXPECT_TRUE(bob.engine.isIdle());
        EXPECT_TRUE(alice.engine.isIdle());
    }
    // Before anyone took the offer, another peer's acknowledgement is no delivery.
    linkUp();
    std::optional<bool> delivered;
    alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
    alice.link.deliver = [](const Data&) {}; // Bob never hears the offer
    alice.engine.didFinishPickingMediaWithInfo(
        nullptr, std::vector<LibraryAssetRecord> {photoRecord(alice.library.addPhoto(photo))});
    loop.runUntilIdle();
    alice.engine.recieveData(text("svd"), "mallory");
    alice.engine.recieveData(text("svd"), "bob");
    loop.runUntilIdle();
    EXPECT_FALSE(delivered.has_value());
}

// While nothing is received, an offer waiting to be read is answered whatever another peer does
// meanwhile; an offer of a peer that has left is not.
TEST_F(HostilePeerTest, AnOfferWaitingToBeReadOutlastsOtherPeers)
{
    const auto flood = [this](const Data& packet) {
        for (int index = 0; index < 200000; ++index)
            bob.engine.recieveData(packet, "mallory");
        // The flood takes no more than its share, so every link is still read.
        EXPECT_FALSE(bob.link.readingPaused);
        EXPECT_LE(bob.engine.queuedBytes(), TransferEngine::idleShareOfPeer);
    };
    const Data offer = text("snd/i/" + std::to_string(photo.size()));
    const struct {
        const char* name;
        std::function<void()> before;
        std::function<void()> after;
        bool answered;
    } cases[] = {
        {"another peer floods empty packets", [&] { flood({}); }, nullptr, true},
        {"another peer floods acknowledgements", [&] { flood(text("svd")); }, nullptr, true},
        {"another peer cancels", [&] { bob.engine.recieveData(text("cncl"), "mallory"); }, nullptr, true},
        {"another peer connects", nullptr, [&] { bob.engine.bluetoothChangedState(PeerState::Connected, "Mallory"); },
            true},
        {"the offering peer leaves", nullptr, [&] { bob.engine.peerLeft("alice"); }, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        linkUp();
        bob.link.sent.clear();
        if (row.before)
            row.before();
        bob.engine.recieveData(offer, "alice");
        if (row.after)
            row.after();
        settle();
        const std::vector<std::string> answers = bob.link.sentTexts();
        EXPECT_EQ(std::count(answers.begin(), answers.end(), "y") > 0, row.answered);
        EXPECT_EQ(bob.engine.isReceiving(), row.answered);
        bob.engine.bluetoothChangedState(PeerState::Disconnected, "Alice");
        settle();
        EXPECT_TRUE(bob.engine.isIdle());
    }
}

TEST_F(HostilePeerTest, AnItemThatStallsFailsAndFreesTheReceiver)
{
    // More bytes announced than sent, then "fnsh", which counts as item bytes while bytes are due.
    peerSends({text("snd/i/100000"), thumbnail, patternBytes(1000), text("fnsh")});
    EXPECT_TRUE(bob.engine.isReceiving());
    loop.advance(TransferReceiver::itemTimeout + 1);
    EXPECT_FALSE(bob.engine.isReceiving());
    EXPECT_GT(bob.link.disconnects, 0);
    EXPECT_TRUE(noticed("Please try again"));
    EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
    EXPECT_TRUE(bob.library.savedPhotoURLs().empty());
}

// A peer faster than the engine waits in its socket: past the high-water mark the engine stops
// reading the link and resumes once it has worked through the queue.
TEST_F(HostilePeerTest, AFloodOnTheTransfersOwnLinkPausesReading)
{
    peerSends({text("snd/v/100000000"), thumbnail});
    // The socket delivers while it is read; a paused link delivers nothing until it is resumed.
    int delivered = 0;
    while (!bob.link.readingPaused && delivered < 2000) {
        bob.engine.recieveData(patternBytes(5000, 1), "alice");
        ++delivered;
    }
    EXPECT_TRUE(bob.link.readingPaused);
    EXPECT_LE(bob.engine.queuedBytes(), TransferEngine::queueHighWater + 5000 + 64);
    settle();
    EXPECT_FALSE(bob.link.readingPaused);
    EXPECT_GE(bob.link.pauses, 1);
    EXPECT_EQ(bob.engine.queuedBytes(), 0u);
}

// Cut the link at seeded random points of a media list and a contact list: no partial item is ever
// stored, no temporary file stays, and the next transfer goes through whole.
TEST_F(HostilePeerTest, ACutLinkLeavesNothingPartialBehind)
{
    const std::vector<Data> media = {photo, mp4Video(40000, 4), withSize(jpegPhoto(16, 16, 6), 11000)};
    const std::vector<ContactRecord> people = {card("Ada", "A"), card("Bo", "B", 3000), card("Cy", "C")};
    const auto contactNames = [this] {
        std::vector<std::string> names;
        for (const Person& person : bob.contacts.people)
            names.push_back(person.firstName);
        return names;
    };
    std::mt19937 random(20261213);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        linkUp();
        const bool contacts = round % 2 == 1;
        const std::size_t cutAt = std::uniform_int_distribution<std::size_t>(1, contacts ? 12 : 30)(random);
        std::size_t packets = 0;
        alice.link.deliver = [&](const Data& packet) {
            if (++packets == cutAt) {
                dropLink();
                return;
            }
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        };
        if (contacts) {
            alice.engine.didFinishPickingContactWithInfo(nullptr, people);
        } else {
            std::vector<LibraryAssetRecord> records;
            for (const Data& bytes : media)
                records.push_back(photoRecord(alice.library.addPhoto(bytes)));
            alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
        }
        settle();
        for (const std::string& url : bob.library.savedPhotoURLs())
            EXPECT_NE(std::find(media.begin(), media.end(), *bob.library.bytesForURL(url)), media.end());
        for (const std::string& name : contactNames())
            EXPECT_TRUE(name == "Ada" || name == "Bo" || name == "Cy") << name;
        EXPECT_EQ(bob.contacts.saved.size(), bob.contacts.people.size());
        EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
        // Nor any finished item that was waiting to be stored.
        const std::filesystem::path waiting = bob.engine.temporaryFile().parent_path() / "Received";
        EXPECT_TRUE(!std::filesystem::exists(waiting) || std::filesystem::is_empty(waiting));
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    }
    linkUp();
    alice.link.deliver
        = [this](const Data& packet) { loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); }); };
    const std::size_t before = bob.library.savedPhotoURLs().size();
    alice.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(alice.library.addPhoto(photo)));
    settle();
    ASSERT_EQ(bob.library.savedPhotoURLs().size(), before + 1);
    EXPECT_EQ(bob.library.bytesForURL(bob.library.savedPhotoURLs().back()), photo);
}

} // namespace
} // namespace orbisend::testing
