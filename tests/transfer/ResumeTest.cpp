#include <gtest/gtest.h>

#include <map>

#include "foundation/Files.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/ItemIdentity.h"

namespace orbisend::testing {
namespace {

Data text(std::string_view message) { return TransferMessages::toData(message); }

LibraryAssetRecord photoRecord(const std::string& url) { return {std::string(ALAssetTypePhoto), url}; }
LibraryAssetRecord videoRecord(const std::string& url) { return {std::string(ALAssetTypeVideo), url}; }

// A read block of the sender: what one cut may cost again at most.
constexpr std::uint64_t readBlock = 210 * TransferMessages::mediaChunkSize;

// Alice sends to Bob, both speaking "resume"; the link can be cut at any packet, in either
// direction, and joined again.
class ResumeTest : public TransferTest {
protected:
    ResumeTest()
    {
        // The tests send again themselves, as a re-run command would.
        alice.defaults.setBool(false, ResumeAutomaticallyKey);
        alice.link.deliver = [this](const Data& packet) { carry(packet, true); };
        bob.link.deliver = [this](const Data& packet) { carry(packet, false); };
        bob.engine.setEvents({
            .receiveProgress = [this](std::uint64_t received, std::uint64_t) { written = received; },
            .itemResumed = [this](std::uint64_t offset, std::uint64_t) { resumedAt.push_back(offset); },
        });
    }

    // The packet crosses unless the cut is due: then it and all after it are lost. The sender
    // learns at once; the receiver works through what reached it first, as after a real cut.
    void carry(const Data& packet, bool fromAlice)
    {
        if (severed)
            return;
        std::size_t& count = fromAlice ? toBob : toAlice;
        const std::optional<std::size_t>& cut = fromAlice ? cutToBob : cutToAlice;
        ++count;
        if (cut && count == *cut) {
            cutToBob.reset();
            cutToAlice.reset();
            ++cuts;
            severed = true;
            alice.link.isConnected = false;
            loop.post([this] { alice.engine.bluetoothChangedState(PeerState::Disconnected, "bob"); });
            loop.postAfter(0.5, [this] {
                writtenAtCuts.push_back(written);
                bob.link.isConnected = false;
                bob.engine.bluetoothChangedState(PeerState::Disconnected, "alice");
            });
            return;
        }
        if (fromAlice)
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        else
            loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); });
    }

    void linkUp()
    {
        severed = false;
        alice.link.isConnected = bob.link.isConnected = true;
        // Each side says what it speaks when the link comes up.
        alice.engine.recieveData(text(TransferMessages::features()), "bob");
        bob.engine.recieveData(text(TransferMessages::features()), "alice");
        loop.runUntilIdle();
    }

    // Sends the records until one attempt delivers them all; the cuts come from the test.
    int sendUntilDelivered(const OneOrSeveral<LibraryAssetRecord>& records, int attempts = 60)
    {
        for (int attempt = 1; attempt <= attempts; ++attempt) {
            linkUp();
            std::optional<bool> delivered;
            alice.engine.setEvents(
                {.sendingEnded = [&](bool ok) { delivered = ok; }, .itemAlreadyStored = [this] { ++leftOut; }});
            alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
            settle();
            if (delivered == true)
                return attempt;
            if (alice.link.isConnected)
                dropLink();
            settle();
        }
        return 0;
    }

    // Copies Bob stored since the mark.
    std::size_t copiesOf(const Data& bytes) const
    {
        const std::vector<std::string> urls = bob.library.savedPhotoURLs();
        std::size_t copies = 0;
        for (std::size_t index = mark; index < urls.size(); ++index)
            copies += bob.library.bytesForURL(urls[index]) == bytes ? 1 : 0;
        return copies;
    }
    std::size_t storedSinceMark() const { return bob.library.savedPhotoURLs().size() - mark; }
    void setMark() { mark = bob.library.savedPhotoURLs().size(); }

    // No prefix stays behind (records of stored items may, until the sender is known to have
    // heard of them).
    bool partialFolderEmpty() const
    {
        std::error_code error;
        for (std::filesystem::directory_iterator entries(bob.folder.path() / "Library" / "Partial", error), end;
             !error && entries != end; entries.increment(error)) {
            if (entries->path().extension() == ".part")
                return false;
        }
        return true;
    }

    std::size_t mark = 0;
    bool severed = false;
    int leftOut = 0;
    std::size_t toBob = 0;
    std::size_t toAlice = 0;
    std::optional<std::size_t> cutToBob;
    std::optional<std::size_t> cutToAlice;
    int cuts = 0;
    std::uint64_t written = 0;
    std::vector<std::uint64_t> writtenAtCuts;
    std::vector<std::uint64_t> resumedAt;
};

// The link-cut table: one large item and a list, cut at points from before the first byte to
// the store; after each cut the same offer goes again. Every item arrives exactly once, byte for
// byte; what Bob had written is not sent again (beyond a read block); nothing stays behind.
TEST_F(ResumeTest, CutsAnywhereAndResumesToOneExactCopy)
{
    const Data video = mp4Video(23'000'000, 4);
    const std::string url = alice.library.addVideo(video, "BIG.MOV");
    // The packets of a whole send, to place the cuts.
    linkUp();
    ASSERT_EQ(sendUntilDelivered(videoRecord(url)), 1);
    const std::size_t packets = toBob;
    const std::size_t answers = toAlice;
    setMark();

    const struct {
        const char* name;
        std::optional<std::size_t> toBob;
        std::optional<std::size_t> toAlice;
    } cases[] = {
        {"the offer", 1, {}},
        {"the acceptance", {}, 1},
        {"the item's name", 2, {}},
        {"the thumbnail", 3, {}},
        {"the first chunk", 4, {}},
        {"mid-block", 150, {}},
        {"mid-burst", 1500, {}},
        {"the first pause", 2102, {}},
        {"its answer", {}, 2},
        {"the second burst", 2500, {}},
        {"the second pause", 4199, {}},
        {"a third of the way", packets / 3, {}},
        {"half way", packets / 2, {}},
        {"nine tenths", packets * 9 / 10, {}},
        // The send ends with the last chunk, the digest, "fnsh" and, after "svd", "llfnsh".
        {"the last chunk", packets - 3, {}},
        {"just before the digest", packets - 2, {}},
        {"the end of the item", packets - 1, {}},
        {"the acknowledgement (during the store)", {}, answers},
    };
    int resumedRows = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        toBob = toAlice = 0;
        cuts = 0;
        written = 0;
        writtenAtCuts.clear();
        resumedAt.clear();
        cutToBob = row.toBob;
        cutToAlice = row.toAlice;
        EXPECT_EQ(sendUntilDelivered(videoRecord(url)), 2);
        EXPECT_EQ(cuts, 1);
        EXPECT_EQ(copiesOf(video), 1u);
        EXPECT_EQ(storedSinceMark(), 1u);
        // What Bob had written when the link went is where the item went on.
        if (!writtenAtCuts.empty() && writtenAtCuts.front() > readBlock && writtenAtCuts.front() < video.size()) {
            ++resumedRows;
            ASSERT_EQ(resumedAt.size(), 1u);
            EXPECT_LE(writtenAtCuts.front() - resumedAt.front(), readBlock);
        }
        EXPECT_TRUE(partialFolderEmpty());
        setMark();
    }
    EXPECT_GE(resumedRows, 8);
}

TEST_F(ResumeTest, CutListsResumeAndStoredItemsDoNotGoAgain)
{
    std::vector<Data> items;
    std::vector<LibraryAssetRecord> records;
    for (int index = 0; index < 24; ++index) {
        const bool video = index % 6 == 3;
        items.push_back(video ? mp4Video(2'500'000 + static_cast<std::size_t>(index), static_cast<std::uint8_t>(index))
                              : jpegPhoto(40, 30, static_cast<std::uint8_t>(index)));
        records.push_back(video
                ? videoRecord(alice.library.addVideo(items.back(), "V" + std::to_string(index) + ".MOV"))
                : photoRecord(alice.library.addPhoto(items.back(), "P" + std::to_string(index) + ".JPG")));
    }
    linkUp();
    ASSERT_EQ(sendUntilDelivered(records), 1);
    const std::size_t packets = toBob;
    const std::size_t answers = toAlice;
    setMark();

    // Several cuts in one run: each attempt is cut once more until the points are used up.
    const std::vector<std::pair<std::optional<std::size_t>, std::optional<std::size_t>>> points = {
        {1, {}},
        {{}, 1},
        {packets / 20, {}},
        {packets / 7, {}},
        {{}, answers / 4},
        {packets / 3, {}},
        {{}, answers / 2},
        {packets / 2, {}},
        {{}, answers - 2},
        {packets - 3, {}},
    };
    for (const auto& [toBobCut, toAliceCut] : points) {
        SCOPED_TRACE(std::to_string(toBobCut.value_or(0)) + "/" + std::to_string(toAliceCut.value_or(0)));
        toBob = toAlice = 0;
        cuts = 0;
        cutToBob = toBobCut;
        cutToAlice = toAliceCut;
        EXPECT_GE(sendUntilDelivered(records), 2);
        EXPECT_EQ(cuts, 1);
        // Stored items are not sent again: the retry carries less than the whole list.
        for (const Data& item : items)
            EXPECT_EQ(copiesOf(item), 1u);
        EXPECT_EQ(storedSinceMark(), items.size());
        EXPECT_TRUE(partialFolderEmpty());
        setMark();
    }
    EXPECT_GT(leftOut, 20);
    EXPECT_FALSE(resumedAt.empty());
}

// A peer that says more than it may, or keeps what is not its own: nothing wrong is stored, and
// the sender learns that the item failed.
TEST_F(ResumeTest, HostileResumeAnswersAndDigestsStoreNothingWrong)
{
    const Data video = mp4Video(3'000'000, 8);
    const std::string url = alice.library.addVideo(video, "CLIP.MOV");
    const std::string identity = [&] {
        std::shared_ptr<Asset> asset;
        alice.library.assetForURL(url, [&](std::shared_ptr<Asset> found) { asset = found; }, {});
        loop.runUntilIdle();
        return itemIdentity(*asset);
    }();

    // The answer "I hold more than the item": the sender starts from zero, and the copy is whole.
    linkUp();
    std::optional<bool> delivered;
    alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
    bob.link.deliver = [this, identity](const Data& packet) {
        // Bob's answers to the offer carry a claim of twice the item before his "y".
        if (std::string(packet.begin(), packet.end()) == "y")
            loop.post([this, identity] { alice.engine.recieveData(text("hld/" + identity + "/6000000"), "bob"); });
        loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); });
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    EXPECT_EQ(delivered, true);
    EXPECT_EQ(copiesOf(video), 1u);
    setMark();

    // A digest that does not match: the receiver stores nothing, says so, and the link ends.
    const struct {
        const char* name;
        std::function<Data(const Data&, std::size_t)> alter;
    } cases[] = {
        {"a digest that does not match",
            [](const Data& packet, std::size_t) {
                const std::string message(packet.begin(), packet.end());
                return message.starts_with("sha/") ? text("sha/" + std::string(64, 'a')) : packet;
            }},
        {"a chunk changed on the way",
            [](const Data& packet, std::size_t count) {
                Data changed = packet;
                if (count == 400)
                    changed[100] ^= 0x01;
                return changed;
            }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        linkUp();
        bob.link.deliver
            = [this](const Data& packet) { loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); }); };
        bool changedOne = false;
        std::size_t count = 0;
        alice.link.deliver = [&, alter = row.alter](const Data& packet) {
            Data sent = alter(packet, ++count);
            changedOne = changedOne || sent != packet;
            loop.post([this, sent] { bob.engine.recieveData(sent, "alice"); });
        };
        delivered.reset();
        setMark();
        alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
        settle();
        ASSERT_TRUE(changedOne);
        EXPECT_EQ(delivered, false);
        EXPECT_EQ(storedSinceMark(), 0u);
        EXPECT_TRUE(noticed("The other device received a damaged copy and stored nothing of it"));
        EXPECT_TRUE(partialFolderEmpty());
    }
}

// What Bob keeps of one peer's item is that peer's: another key offering the same identity
// from the middle is refused, and the first peer's prefix stays for it.
TEST_F(ResumeTest, AnotherKeyCannotContinueAPeersItem)
{
    const Data video = mp4Video(12'000'000, 5);
    const std::string url = alice.library.addVideo(video, "TRIP.MOV");
    cutToBob = 2000;
    linkUp();
    std::optional<bool> delivered;
    alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    ASSERT_EQ(cuts, 1);
    const std::uint64_t kept = bob.engine.partials().heldBytes();
    ASSERT_GT(kept, 0u);

    // Mallory names Alice's item and asks Bob to go on from the middle.
    std::string identity;
    for (const Data& packet : alice.link.sent) {
        const std::string message(packet.begin(), packet.end());
        if (message.starts_with("idn/"))
            identity = message.substr(4, 64);
    }
    ASSERT_FALSE(identity.empty());
    bob.link.otherKey = "key-of-mallory";
    linkUp();
    for (const std::string& message : {std::string("snd/v/12000000"), "idn/" + identity + "/5000000"}) {
        bob.engine.recieveData(text(message), "alice");
        loop.runUntilIdle();
    }
    bob.engine.recieveData(patternBytes(5000), "alice");
    settle();
    EXPECT_GT(bob.link.disconnects, 0);
    EXPECT_EQ(storedSinceMark(), 0u);
    EXPECT_EQ(bob.engine.partials().heldBytes(), kept);

    // Alice herself goes on from where Bob stopped.
    bob.link.otherKey = "key-of-alice";
    resumedAt.clear();
    EXPECT_EQ(sendUntilDelivered(videoRecord(url)), 1);
    ASSERT_EQ(resumedAt.size(), 1u);
    EXPECT_EQ(resumedAt.front(), kept);
    EXPECT_EQ(copiesOf(video), 1u);
    EXPECT_TRUE(partialFolderEmpty());
}

// A user's cancel keeps nothing; a peer of the base protocol sees none of the new messages.
TEST_F(ResumeTest, CancelDiscardsAndOlderPeersSeeTheBaseProtocol)
{
    const Data video = mp4Video(12'000'000, 6);
    const std::string url = alice.library.addVideo(video, "CANCEL.MOV");
    linkUp();
    std::size_t packets = 0;
    alice.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        if (++packets == 1500)
            loop.post([this] {
                bob.engine.cancelTransfer();
                bob.presenter.alerts.back().buttons.front().action();
            });
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    EXPECT_EQ(storedSinceMark(), 0u);
    EXPECT_TRUE(partialFolderEmpty());

    // A new link on which Bob never says "ftr/resume" (an older peer): Alice sends neither names
    // nor digests, and Bob none of his.
    alice.link.isConnected = bob.link.isConnected = false;
    alice.engine.bluetoothChangedState(PeerState::Disconnected, "bob");
    bob.engine.bluetoothChangedState(PeerState::Disconnected, "alice");
    settle();
    alice.link.isConnected = bob.link.isConnected = true;
    alice.link.deliver
        = [this](const Data& packet) { loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); }); };
    alice.link.sent.clear();
    bob.link.sent.clear();
    std::optional<bool> delivered;
    alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    EXPECT_EQ(delivered, true);
    EXPECT_EQ(copiesOf(video), 1u);
    for (const auto* link : {&alice.link, &bob.link}) {
        for (const std::string& message : link->sentTexts()) {
            EXPECT_FALSE(message.starts_with("idn/") || message.starts_with("sha/") || message.starts_with("hld/"))
                << message;
        }
    }
}

} // namespace
} // namespace orbisend::testing

namespace orbisend::testing {
namespace {

// After a cut the sender shows the interruption with "Resume" and "Discard"; the peer's return
// resumes it by itself, unless the setting is off, when "Resume" does.
TEST_F(ResumeTest, AnInterruptedSendingResumesWhenThePeerIsBack)
{
    const Data video = mp4Video(12'000'000, 9);
    const std::string url = alice.library.addVideo(video, "BACK.MOV");
    for (const bool automatically : {true, false}) {
        SCOPED_TRACE(automatically ? "automatically" : "by the button");
        alice.defaults.setBool(automatically, ResumeAutomaticallyKey);
        setMark();
        toBob = 0;
        cutToBob = 1200;
        resumedAt.clear();
        linkUp();
        alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
        settle();
        ASSERT_TRUE(alice.engine.hasInterruptedSending());
        ASSERT_FALSE(alice.presenter.alerts.empty());
        const RecordingPresenter::Alert& shown = alice.presenter.alerts.back();
        EXPECT_EQ(shown.body, "The transfer was interrupted");
        EXPECT_EQ(shown.cancelTitle, "Discard");
        ASSERT_EQ(shown.buttons.size(), 1u);
        EXPECT_EQ(shown.buttons.front().title, "Resume");

        linkUp();
        settle();
        if (!automatically) {
            EXPECT_EQ(storedSinceMark(), 0u);
            alice.presenter.alerts.back().buttons.front().action();
            settle();
        }
        EXPECT_FALSE(alice.engine.hasInterruptedSending());
        ASSERT_EQ(resumedAt.size(), 1u);
        EXPECT_GT(resumedAt.front(), 0u);
        // Bob's overlay says where the item went on.
        const std::string resuming = "Resuming at " + std::to_string(resumedAt.front() * 100 / video.size()) + " %";
        EXPECT_TRUE(std::any_of(bob.presenter.progress.begin(), bob.presenter.progress.end(), [&](const auto& step) {
            return step.second.find(resuming) != std::string::npos;
        })) << resuming;
        EXPECT_EQ(copiesOf(video), 1u);
        EXPECT_TRUE(partialFolderEmpty());
    }

    // The sender's own cancel is no interruption: nothing to resume.
    alice.defaults.setBool(true, ResumeAutomaticallyKey);
    linkUp();
    std::size_t packets = 0;
    alice.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        if (++packets == 1500)
            loop.post([this] {
                alice.engine.cancelTransfer();
                alice.presenter.alerts.back().buttons.front().action();
            });
    };
    const std::size_t alerts = alice.presenter.alerts.size();
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    EXPECT_FALSE(alice.engine.hasInterruptedSending());
    EXPECT_EQ(alice.presenter.alerts.size(), alerts + 1); // the question, and nothing after it
}

} // namespace
} // namespace orbisend::testing
