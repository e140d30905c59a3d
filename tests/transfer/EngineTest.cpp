/*
 * Runs the transfer engine between simulated devices and checks three things: the packets each
 * side sends, what the receiving photo library or address book keeps, and what the presenter,
 * inhibitor and link record along the way. Most tests start from the TransferTest fixture's
 * devices alice and bob, or build extra Device objects and join them to one of these. They call a
 * picking or capture entry point on the sender's engine, then drive the shared ManualRunLoop with
 * settle() or advance() until both engines are idle. Packets travel through each link's deliver
 * hook, which tests replace to hold, drop, delay, count or inject packets at a chosen point. The
 * helpers above the tests turn sent packets into short texts of chunk sizes and control words, and
 * pad JPEGs to exact sizes so a test can place chunk boundaries where it needs them.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "foundation/Files.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/ReceivedHistory.h"

namespace orbisend::testing {
namespace {

using Messages = std::vector<std::string>;

// Compares the packet's bytes with the text. The sizes are checked first, so std::equal never
// reads past the end of the shorter range.
bool isText(const Data& packet, std::string_view text)
{
    // The && short-circuits, so a packet of a different length is rejected without reading any
    // bytes.
    return packet.size() == text.size() && std::equal(packet.begin(), packet.end(), text.begin());
}

// The packets after the thumbnail, as chunk sizes and control texts: {"5000", "5000", "ps", ...}.
Messages describeItem(const std::vector<Data>& sent, std::size_t from)
{
    // Usually called with from = 2, which skips the offer at index 0 and the thumbnail at index 1
    // of a single-item send.
    Messages description;
    for (std::size_t index = from; index < sent.size(); ++index) {
        const Data& packet = sent[index];
        bool areMedia = false;
        // Only the returned code is used; the areMedia flag it also fills is ignored here.
        const MessageCode code = TransferMessages::returnMessageFromData(packet, areMedia);
        // Item bytes and empty packets become their decimal length, and anything else is kept as
        // text. Example: a 12345-byte photo gives "5000", "5000", "2345", "fnsh". An empty end
        // packet gives "0".
        if (code == MessageCode::ItemBytes || packet.empty())
            description.push_back(std::to_string(packet.size()));
        else
            description.emplace_back(packet.begin(), packet.end());
    }
    return description;
}

// Builds the long runs of "5000" in the video rows, where a burst holds 2098 chunks.
Messages repeated(std::size_t times, const std::string& text) { return Messages(times, text); }

// The list item headers ("nmd/...") the sender sent, each checked to follow the thumbnail of its
// own item (the items of records, in order).
Messages headersAfterTheirOwnThumbnails(
    Device& sender, ManualRunLoop& loop, const std::vector<LibraryAssetRecord>& records)
{
    // Looks up each record's asset in the sender's library to get the thumbnail that should
    // precede that item's header.
    std::vector<Image> thumbnails;
    for (const LibraryAssetRecord& record : records)
        sender.library.assetForURL(
            record.UIImagePickerControllerReferenceURL,
            [&](std::shared_ptr<Asset> asset) { thumbnails.push_back(asset->thumbnail()); }, [](const std::string&) {});
    // Advances the loop one second so that the library callbacks run before their count is
    // checked.
    loop.advance(1.0);
    EXPECT_EQ(thumbnails.size(), records.size());
    Messages headers;
    // Starts at 1 because each header's thumbnail is read from the packet just before it, at index
    // - 1.
    for (std::size_t index = 1; index < sender.link.sent.size(); ++index) {
        std::string text(sender.link.sent[index].begin(), sender.link.sent[index].end());
        // Skips every packet that is not a list item header, such as the chunks, the thumbnails,
        // "fnsh" and "tot/...".
        if (text.rfind("nmd/", 0) != 0)
            continue;
        // The item's position in the list is the number of headers seen so far, so headers must
        // arrive in record order.
        const std::size_t item = headers.size();
        // The header is kept before the bounds check, so a surplus header still appears in the
        // returned list and fails the caller's comparison.
        headers.push_back(std::move(text));
        if (item >= thumbnails.size()) {
            ADD_FAILURE() << "more items than were sent";
            break;
        }
        // Decodes the packet before the header and requires it to equal the thumbnail of the same
        // record; the index is printed on failure.
        const Result<Image> sentThumbnail = decodeImage(sender.link.sent[index - 1]);
        EXPECT_TRUE(sentThumbnail.ok() && *sentThumbnail == thumbnails[item]) << item;
    }
    return headers;
}

// Concatenates the parts in order; the video rows use it to build a burst of chunks, "ps", the
// rest, and the end.
Messages join(std::initializer_list<Messages> parts)
{
    Messages all;
    for (const Messages& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pads a JPEG with patternBytes(seed 9) up to size, then resizes. When size is smaller than the
// JPEG, no padding is made and resize cuts the image short. Example: a 700-byte JPEG and size
// 12345 get 11645 padding bytes.
Data withSize(Data bytes, std::size_t size)
{
    // Bytes after a JPEG's end marker are ignored by decoders; they let a test choose the size.
    const Data padding = patternBytes(size > bytes.size() ? size - bytes.size() : 0, 9);
    // Appends first and resizes afterwards, so both the growing case and the shrinking case end at
    // exactly size bytes.
    bytes.insert(bytes.end(), padding.begin(), padding.end());
    bytes.resize(size);
    return bytes;
}

// A picker record for a photo with the given library URL; it is used as the engine's input in most
// tests.
LibraryAssetRecord photoRecord(const std::string& url) { return {std::string(ALAssetTypePhoto), url}; }
// Same as photoRecord but for a video, which makes the engine offer kind "v" instead of "i".
LibraryAssetRecord videoRecord(const std::string& url) { return {std::string(ALAssetTypeVideo), url}; }

// ---------------------------------------------------------------------------------------------

struct SizeCase {
    // Suffix of the generated test name, taken by the lambda given to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Item size in bytes; this alone decides how many chunks go out and whether a pause comes
    // between bursts.
    std::size_t size;
    // Chooses an mp4 through addVideo instead of a padded JPEG through addPhoto, and the "v" offer
    // kind.
    bool video;
    // The describeItem output expected from index 2 on: chunk lengths, "ps" pauses, an empty chunk
    // as "0", and "fnsh".
    Messages expected;
};

// Runs the same single-item send once for each SizeCase row.
class ChunkSequenceTest : public TransferTest, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(ChunkSequenceTest, ItemGoesAsOfferThumbnailChunksPausesAndFinishThenIsStoredByteForByte)
{
    const SizeCase& testCase = GetParam();
    // Videos are generated at the exact size; photos are a small JPEG padded with withSize, so
    // both are testCase.size bytes.
    const Data bytes = testCase.video ? mp4Video(testCase.size) : withSize(jpegPhoto(64, 48, 5), testCase.size);
    const std::string url = testCase.video ? alice.library.addVideo(bytes) : alice.library.addPhoto(bytes);

    // A null first argument and a single record start a one-item transfer from alice to bob.
    alice.engine.didFinishPickingMediaWithInfo(nullptr, testCase.video ? videoRecord(url) : photoRecord(url));
    settle();

    const auto& sent = alice.link.sent;
    ASSERT_GE(sent.size(), 3u);
    // The first packet must be the offer, carrying the kind letter and the byte count.
    EXPECT_TRUE(
        isText(sent[0], TransferMessages::offer(testCase.video ? "v" : "i", static_cast<std::int64_t>(testCase.size))));
    // Index 2 skips the offer and the thumbnail, so only the item's chunks and control texts are
    // compared.
    EXPECT_EQ(describeItem(sent, 2), testCase.expected);

    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), 1u);
    // Byte-for-byte equality proves that no control text was mixed into the stored data and that
    // nothing was lost at a chunk boundary.
    EXPECT_EQ(bob.library.bytesForURL(stored[0]), bytes);
    // The receiver's temporary file must be gone once the item has been stored.
    EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
    EXPECT_TRUE(alice.engine.isIdle());
    EXPECT_TRUE(bob.engine.isIdle());
    // Each side plays sound 2 exactly once, at the end of the transfer.
    EXPECT_EQ(alice.presenter.sounds, std::vector<int> {2});
    EXPECT_EQ(bob.presenter.sounds, std::vector<int> {2});
    EXPECT_TRUE(noticed("Transfer finished successful"));
    EXPECT_TRUE(noticed("File saved"));
    // The sender's activity text must be cleared once the transfer ends.
    EXPECT_FALSE(alice.presenter.activity.has_value());
}

// In the 10000 row, two full chunks are followed by an empty packet "0" before "fnsh". For
// 12,000,000 bytes there are 2400 chunks: 2098, then "ps", then 302, again ending with "0". The
// last row is 2098 × 5000 = 10,490,000 bytes, so the burst's last chunk is also the item's last,
// and "ps" comes before the empty packet.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkSequenceTest,
    ::testing::Values(SizeCase {"photo_12345", 12345, false, {"5000", "5000", "2345", "fnsh"}},
        SizeCase {"exact_multiple", 10000, false, {"5000", "5000", "0", "fnsh"}},
        SizeCase {"video_12000000", 12000000, true,
            join({repeated(2098, "5000"), {"ps"}, repeated(302, "5000"), {"0", "fnsh"}})},
        SizeCase {"last_chunk_ends_a_burst", 2098 * 5000, true, join({repeated(2098, "5000"), {"ps", "0", "fnsh"}})}),
    [](const ::testing::TestParamInfo<SizeCase>& row) { return std::string(row.param.name); });

// Each item is 10000 padded bytes plus a suffix. Two full 5000-byte chunks come first, so the last
// chunk is exactly the suffix text, e.g. the 4-byte chunk "fnsh".
TEST_F(TransferTest, ChunksThatSpellControlMessagesAreStoredAsData)
{
    // A peer that may cancel inside an item still sends "cncl" as the last bytes of one.
    bob.engine.recieveData(TransferMessages::toData("ftr/cancel"), "alice");
    for (const std::string suffix :
        {"y", "n", "ps", "fnsh", "svd", "snd/i/1", "nmd/i/5/0", "sndsm/2", "ftr/resume", "dev/x/1", "cncl"}) {
        Data bytes = withSize(jpegPhoto(32, 32, 2), 10000);
        bytes.insert(bytes.end(), suffix.begin(), suffix.end());
        const std::string url = alice.library.addPhoto(bytes);
        // Counted per suffix, because every pass stores one more photo in the same library.
        const std::size_t storedBefore = bob.library.savedPhotoURLs().size();
        alice.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(url));
        settle();
        const std::vector<std::string> stored = bob.library.savedPhotoURLs();
        // Exactly one new item per pass; the suffix is printed so a failure names the text that
        // was misread.
        ASSERT_EQ(stored.size(), storedBefore + 1) << suffix;
        EXPECT_EQ(bob.library.bytesForURL(stored.back()), bytes) << suffix;
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle()) << suffix;
    }
}

TEST_F(TransferTest, ListOfPhotosAndVideoCountsItemsAfterEachAndEndsWithListFinished)
{
    // Sizes 7000 + 5000 + 12000 + 23456 = 47456 bytes, which the question shows as 47.5 kB.
    std::vector<Data> items = {withSize(jpegPhoto(40, 30, 1), 7000), withSize(jpegPhoto(40, 30, 2), 5000),
        withSize(jpegPhoto(40, 30, 3), 12000), mp4Video(23456)};
    std::vector<LibraryAssetRecord> records;
    for (std::size_t index = 0; index < items.size(); ++index) {
        // The fourth item is the only video, which gives the "1 video" in the question and the
        // header kind "v".
        const bool video = index == 3;
        const std::string url = video ? alice.library.addVideo(items[index]) : alice.library.addPhoto(items[index]);
        records.push_back(video ? videoRecord(url) : photoRecord(url));
    }
    // Makes bob ask before receiving, so the list's offer waits for alertView.
    bob.engine.showReceiveMsg = true;
    // Gives bob the name "Alice", which the confirmation text shows as the sender.
    bob.engine.recieveData(TransferMessages::toData("dev/Alice/0"), "alice");
    alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
    settle();
    ASSERT_EQ(bob.presenter.confirmations.size(), 1u);
    // The question says who asks and what is coming.
    EXPECT_EQ(bob.presenter.confirmations[0],
        std::make_pair(std::string("Do you want to receive 4 files ?\nFrom Alice: 3 photos, 1 video — 47.5 kB"), 1));
    // Answers the Receiving question with button 1, which accepts the list.
    bob.engine.alertView(ConfirmationTag::Receiving, 1);
    settle();

    // Each item's thumbnail (made ahead while the peer stored the one before) is its own.
    EXPECT_EQ(headersAfterTheirOwnThumbnails(alice, loop, records),
        (Messages {"nmd/i/7000/3", "nmd/i/5000/2", "nmd/i/12000/1", "nmd/v/23456/0"}));
    // The list's size and kinds go right before its offer.
    EXPECT_TRUE(isText(alice.link.sent.at(0), "tot/47456/4/3/1/0"));
    // The list offer carries the item count and comes right after the "tot/" packet.
    EXPECT_TRUE(isText(alice.link.sent.at(1), "sndsm/4"));
    EXPECT_EQ(bob.engine.offerSummary(), (ListSummary {47456, 3, 1, 0}));
    // "llfnsh" is the last packet alice sends, after every item.
    EXPECT_TRUE(isText(alice.link.sent.back(), "llfnsh"));

    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    // Items are stored in the order they were picked; each is compared with its source bytes by
    // index.
    ASSERT_EQ(stored.size(), items.size());
    for (std::size_t index = 0; index < items.size(); ++index)
        EXPECT_EQ(bob.library.bytesForURL(stored[index]), items[index]) << index;
    // The remaining count is shown after items: 3 once the first is stored, and 0 at the end.
    EXPECT_TRUE(noticed("Left to transfer 3 files"));
    EXPECT_TRUE(noticed("Left to transfer 0 files"));
    // The end sound comes once per side, with the end of the list.
    EXPECT_EQ(alice.presenter.sounds, std::vector<int> {2});
    EXPECT_EQ(bob.presenter.sounds, std::vector<int> {2});
    // noticePollerStarts must be 1 for the whole list, not once per item.
    EXPECT_EQ(bob.noticePollerStarts, 1);
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

// With threads making the thumbnails ahead, large and small photos mixed so that they finish out
// of order, every item still leaves in list order after its own thumbnail, and arrives whole.
TEST_F(TransferTest, ThumbnailsMadeOnThreadsStayWithTheirItems)
{
    // A third device on the posix file system; the trailing 2 is passed as given to Device.
    Device carol(loop, center, "carol", FileSystem::posix(), 2);
    // The list goes from carol to bob, so alice takes no part in this test.
    join(carol, bob);
    std::vector<Data> items;
    std::vector<LibraryAssetRecord> records;
    for (int index = 0; index < 24; ++index) {
        // Every third photo is 480×360, the others 8×6. The large thumbnails take longer, so they
        // tend to finish after later small ones.
        const int side = index % 3 == 0 ? 480 : 8;
        items.push_back(jpegPhoto(side, side * 3 / 4, static_cast<std::uint8_t>(index + 1)));
        records.push_back(photoRecord(carol.library.addPhoto(items.back())));
    }
    carol.engine.didFinishPickingMediaWithInfo(nullptr, records);
    // Advances the loop 1 ms per turn and sleeps 200 µs of real time, so work that finishes off
    // the loop can be picked up. The loop stops at 10000 turns or when both sides are idle.
    for (int turn = 0; turn < 10000 && !(carol.engine.isIdle() && bob.engine.isIdle()); ++turn) {
        loop.advance(0.001);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(carol.engine.isIdle() && bob.engine.isIdle());

    Messages expectedHeaders;
    for (std::size_t item = 0; item < items.size(); ++item)
        expectedHeaders.push_back(
            "nmd/i/" + std::to_string(items[item].size()) + "/" + std::to_string(items.size() - item - 1));
    EXPECT_EQ(headersAfterTheirOwnThumbnails(carol, loop, records), expectedHeaders);
    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), items.size());
    for (std::size_t index = 0; index < items.size(); ++index)
        EXPECT_EQ(bob.library.bytesForURL(stored[index]), items[index]) << index;
}

// Items of a media list leave without waiting for the one before to be acknowledged, at most a
// window of them; the list ends once every item is acknowledged.
TEST_F(TransferTest, MediaListItemsLeaveAheadOfTheirAcknowledgementsWithinAWindow)
{
    // Three items more than the window, so some items must wait for acknowledgements.
    const int count = TransferMessages::itemsInFlight + 3;
    std::vector<LibraryAssetRecord> records;
    for (int index = 0; index < count; ++index)
        records.push_back(photoRecord(alice.library.addPhoto(withSize(jpegPhoto(8, 8, index), 2000))));
    // Bob takes everything in but answers only when the test lets him.
    std::deque<Data> held;
    // Bob's "svd" answers are held in the deque; every other packet from bob reaches alice through
    // the loop.
    bob.link.deliver = [&](const Data& packet) {
        if (isText(packet, "svd"))
            held.push_back(packet);
        else
            loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); });
    };
    // Each item sent ends with "fnsh", so counting them gives the number of items that have left
    // alice.
    const auto itemsOut = [this] {
        const Messages texts = alice.link.sentTexts();
        return std::count(texts.begin(), texts.end(), "fnsh");
    };
    // Hands alice up to answers held acknowledgements, oldest first, and runs the loop after each.
    // Any "svd" that the loop produces is appended to held, but the count is fixed when the call
    // starts.
    const auto acknowledge = [&](std::size_t answers) {
        for (; answers > 0 && !held.empty(); --answers) {
            alice.engine.recieveData(held.front(), "bob");
            held.pop_front();
            loop.runUntilIdle();
        }
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
    settle();
    // With no acknowledgement yet, exactly one window of items has gone out, and bob has answered
    // each of them.
    EXPECT_EQ(itemsOut(), TransferMessages::itemsInFlight);
    EXPECT_EQ(held.size(), std::size_t(TransferMessages::itemsInFlight));

    // One acknowledgement frees one place in the window, so exactly one more item leaves.
    acknowledge(1);
    settle();
    EXPECT_EQ(itemsOut(), TransferMessages::itemsInFlight + 1);
    // Acknowledges every held answer: the window moves past the last two items, and their answers
    // are now the two that are held.
    acknowledge(held.size());
    settle();
    EXPECT_EQ(itemsOut(), count);
    // Every item has left, but the list must not end while any item is unacknowledged.
    EXPECT_FALSE(isText(alice.link.sent.back(), "llfnsh"));
    // Leaves one answer held; the list still may not end.
    acknowledge(held.size() - 1);
    settle();
    EXPECT_FALSE(isText(alice.link.sent.back(), "llfnsh"));
    // The last acknowledgement is what lets alice send "llfnsh".
    acknowledge(1);
    settle();
    EXPECT_TRUE(isText(alice.link.sent.back(), "llfnsh"));
    EXPECT_EQ(bob.library.savedPhotoURLs().size(), std::size_t(count));
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

// The library answers a batch once it is durable, which takes a while, and the next items go on
// arriving meanwhile: the receiver keeps at most two batches on their way and gathers the rest,
// within the sender's window. Only answered items are acknowledged: none of a batch whose flush
// fails, none of one still being flushed when the link is lost.
TEST_F(TransferTest, ItemsArriveWhileBatchesAreFlushedAndOnlyDurableOnesAreAcknowledged)
{
    // One pass: flushFailure is the error the library reports for a batch, with nullopt meaning
    // success, and linkLost drops the link while batches are held.
    struct Row {
        const char* name;
        std::optional<std::string> flushFailure;
        bool linkLost;
    };
    const Row rows[] {{"flushed", std::nullopt, false}, {"flush fails", "disk full", false}, {"link lost", {}, true}};
    // Forty items more than the sender's window, so bob gathers many items while batches are still
    // held.
    const int count = TransferMessages::itemsInFlight + 40;
    std::vector<LibraryAssetRecord> records;
    for (int index = 0; index < count; ++index)
        records.push_back(photoRecord(alice.library.addPhoto(withSize(jpegPhoto(8, 8, index), 1500))));
    // Counts a device's sent packets equal to the text, used with "fnsh", "svd" and "llfnsh".
    const auto sent = [](const Device& device, const char* text) {
        const Messages texts = device.link.sentTexts();
        return std::count(texts.begin(), texts.end(), text);
    };
    // Packets arrive a millisecond apart, so that batches are gathered while others are flushed.
    double arrival = 0.0;
    // Sets each packet's arrival 1 ms after the later of the previous arrival and now. Example:
    // three packets handed over together at t = 5.0 arrive at 5.001, 5.002 and 5.003. Packets
    // reaching a disconnected bob are dropped.
    alice.link.deliver = [&](const Data& packet) {
        arrival = std::max(arrival, loop.now()) + 0.001;
        loop.postAfter(arrival - loop.now(), [this, packet] {
            if (bob.link.isConnected)
                bob.engine.recieveData(packet, "alice");
        });
    };
    // Reads bob's received history from the file in his Library folder, so each call sees what has
    // been written to it so far.
    const auto received
        = [this] { return ReceivedHistory(bob.folder.path() / "Library" / ReceivedHistory::fileName).entries(); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reconnects both links because the previous row may have dropped them.
        alice.link.isConnected = bob.link.isConnected = true;
        // Takes counts before the row, because every row sends the same records through the same
        // devices.
        const std::size_t listsReceivedBefore = received().size();
        const auto itemsBefore = sent(alice, "fnsh");
        const auto storedBefore = sent(bob, "svd");
        const auto listsBefore = sent(alice, "llfnsh");
        const std::size_t savedBefore = bob.library.savedPhotoURLs().size();
        // Holds the library's batch answers, so nothing becomes durable until the test releases
        // it.
        bob.library.holdBatchAnswers(true);
        alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
        loop.advance(10.0);
        // Without any "svd", alice stops at one window of items.
        EXPECT_EQ(sent(alice, "fnsh") - itemsBefore, TransferMessages::itemsInFlight);
        // Bob has at least one batch waiting for its answer and never more than two.
        EXPECT_GE(bob.library.heldBatchAnswers(), 1u);
        EXPECT_LE(bob.library.heldBatchAnswers(), 2u);
        // No item is acknowledged while its batch is still held.
        EXPECT_EQ(sent(bob, "svd"), storedBefore);

        if (row.linkLost)
            dropLink();
        // Releases held answers, with the row's failure, up to 100 rounds; each round advances the
        // loop so the next batches can start. The two-batch bound is checked on every round.
        for (int round = 0; round < 100 && bob.library.heldBatchAnswers() > 0; ++round) {
            EXPECT_LE(bob.library.heldBatchAnswers(), 2u);
            bob.library.releaseBatchAnswers(row.flushFailure);
            loop.advance(10.0);
        }
        // Stops holding so that nothing later waits on the test.
        bob.library.holdBatchAnswers(false);
        loop.advance(10.0);
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
        // What the library answered as stored is in the received list, also what a batch stored
        // after the link had gone (a failed flush answers none of its batch as stored).
        const std::size_t savedNow = row.flushFailure ? 0 : bob.library.savedPhotoURLs().size() - savedBefore;
        const std::vector<ReceivedHistory::Entry> lists = received();
        // The list is recorded only when something was stored; items it lists plus itemsLeftOut
        // must add up to what was stored.
        if (savedNow == 0) {
            EXPECT_EQ(lists.size(), listsReceivedBefore);
        } else {
            ASSERT_EQ(lists.size(), listsReceivedBefore + 1);
            EXPECT_EQ(lists.back().items.size() + lists.back().itemsLeftOut, savedNow);
        }
        // After a failed flush or a lost link, bob acknowledges nothing and alice never ends the
        // list.
        if (row.flushFailure || row.linkLost) {
            EXPECT_EQ(sent(bob, "svd"), storedBefore);
            EXPECT_EQ(sent(alice, "llfnsh"), listsBefore);
        } else {
            // On success every item is acknowledged once and the list ends once.
            EXPECT_EQ(sent(bob, "svd") - storedBefore, count);
            EXPECT_EQ(sent(alice, "llfnsh") - listsBefore, 1);
            const std::vector<std::string> saved = bob.library.savedPhotoURLs();
            ASSERT_EQ(saved.size(), savedBefore + count);
            // The last stored photo must equal the last record's bytes in alice's library.
            EXPECT_EQ(bob.library.bytesForURL(saved.back()),
                alice.library.bytesForURL(records.back().UIImagePickerControllerReferenceURL));
        }
    }
}

// While the link holds more than it has sent, what follows waits in the file, not in memory, and
// goes on once the link has taken it: within a long burst, and between the items of a list of
// photos each smaller than one read.
TEST_F(TransferTest, SendingWaitsWhileTheLinkHoldsWhatItWasGiven)
{
    // One sending shape: a single large video or a list of photos, with video choosing addVideo
    // and videoRecord.
    struct Case {
        const char* name;
        std::vector<Data> items;
        bool video;
    };
    std::vector<Data> photos;
    // Twenty 12000-byte photos, each smaller than one read, as the comment above the test says.
    for (int index = 0; index < 20; ++index)
        photos.push_back(withSize(jpegPhoto(16, 12, static_cast<std::uint8_t>(index + 1)), 12000));
    const Case cases[]
        = {{"a long burst", {mp4Video(5 * 1024 * 1024 + 123)}, true}, {"a list of small photos", photos, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Fresh devices per case, so what the first case leaves behind cannot affect the second.
        Device sender(loop, center, "sender");
        Device receiver(loop, center, "receiver");
        join(sender, receiver);
        std::vector<LibraryAssetRecord> records;
        for (const Data& item : row.items)
            records.push_back(
                row.video ? videoRecord(sender.library.addVideo(item)) : photoRecord(sender.library.addPhoto(item)));
        // Makes the link report 3u << 20 = 3,145,728 bytes still queued, more than it has sent.
        sender.link.queued = 3u << 20;
        sender.engine.didFinishPickingMediaWithInfo(nullptr, records);
        settle();
        // The number of packets handed over before the engine held back.
        const std::size_t heldBack = sender.link.sent.size();
        EXPECT_GT(heldBack, 0u);
        settle();
        // A second settle sends nothing more, which shows the engine is waiting rather than just
        // slow.
        EXPECT_EQ(sender.link.sent.size(), heldBack);
        EXPECT_LT(receiver.library.savedPhotoURLs().size(), row.items.size());

        // Once the link reports nothing queued, sending resumes without any other nudge.
        sender.link.queued = 0;
        settle();
        const std::vector<std::string> stored = receiver.library.savedPhotoURLs();
        // Every item arrives whole and in order after the wait.
        ASSERT_EQ(stored.size(), row.items.size());
        for (std::size_t index = 0; index < stored.size(); ++index)
            EXPECT_EQ(receiver.library.bytesForURL(stored[index]), row.items[index]) << index;
        EXPECT_TRUE(sender.engine.isIdle() && receiver.engine.isIdle());
    }
}

// The last progress a side showed (waits, "Saving..." and the blanking after the end aside).
std::pair<float, std::string> lastShown(const RecordingPresenter& presenter)
{
    // Walks the reports from the newest. It skips shares above 1, such as the sender's {2, ""},
    // and empty texts, and returns {0, ""} when none is left.
    for (auto report = presenter.progress.rbegin(); report != presenter.progress.rend(); ++report)
        if (report->first <= 1.0F && !report->second.empty())
            return *report;
    return {};
}

// The share part of lastShown, used to compare the two sides' overlays.
float shownShare(const RecordingPresenter& presenter) { return lastShown(presenter).first; }

// Side by side on one clock, the two overlays show the whole transfer from the same
// acknowledgements: 29 photos and a 200 MB video, sampled every 50 packets, never further apart
// than one acknowledgement (a burst or a photo), so well within the video's share.
TEST_F(TransferTest, BothSidesShowTheWholeTransferWithinOneAcknowledgement)
{
    std::vector<LibraryAssetRecord> records;
    // Sum of every item's size, the denominator of each share.
    std::uint64_t total = 0;
    std::uint64_t largestPhoto = 0;
    for (int index = 0; index < 29; ++index) {
        // Photo sizes run from 40,000 to 292,000 bytes. The 29 photos add up to 4,814,000 bytes,
        // and with the 200,000,000-byte video the total is 204,814,000.
        const std::size_t size = 40000 + static_cast<std::size_t>(index) * 9000;
        total += size;
        largestPhoto = std::max<std::uint64_t>(largestPhoto, size);
        records.push_back(photoRecord(alice.library.addPhoto(withSize(jpegPhoto(16, 16, 1), size))));
        // The video goes in after the fifteenth photo, so it sits in the middle of the 30 items.
        if (index == 14) {
            records.push_back(videoRecord(alice.library.addVideo(mp4Video(200'000'000))));
            total += 200'000'000;
        }
    }
    alice.link.recordSent = false;
    double widest = 0;
    int samples = 0;
    std::size_t packets = 0;
    alice.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        // Samples only every 50th packet, and only while bob is receiving, so the idle times
        // before and after the transfer are not measured.
        if (++packets % 50 != 0 || !bob.engine.isReceiving())
            return;
        ++samples;
        // Keeps the largest absolute difference between the two sides' last shown shares.
        widest
            = std::max(widest, static_cast<double>(std::abs(shownShare(alice.presenter) - shownShare(bob.presenter))));
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
    settle();

    ASSERT_EQ(bob.library.savedPhotoURLs().size(), 30u);
    // More than 500 samples, so the bound below is checked across the whole transfer and not at a
    // few points.
    ASSERT_GT(samples, 500);
    const double burst = static_cast<double>(TransferMessages::chunksPerBurst * TransferMessages::mediaChunkSize);
    // Differences of up to one burst plus the largest photo are allowed, divided by the total.
    EXPECT_LE(widest, (burst + static_cast<double>(largestPhoto)) / static_cast<double>(total));
    // 200e6 / 204,814,000 ≈ 0.9765, so the sides are never even one video apart.
    EXPECT_LT(widest, 200e6 / static_cast<double>(total));
    // Both overlays must end showing the whole, 1.0.
    EXPECT_FLOAT_EQ(shownShare(bob.presenter), 1.0F);
    EXPECT_FLOAT_EQ(shownShare(alice.presenter), 1.0F);
    std::fprintf(stderr, "widest difference %.4f over %d samples\n", widest, samples);
    // Bob's summary comes from the announced list: the total bytes, 29 photos and 1 video.
    EXPECT_EQ(bob.engine.offerSummary(), (ListSummary {total, 29, 1, 0}));
}

// The lines under the percentage: sizes of the whole, then the item with its own share; the
// sender names its file, the receiver counts items.
TEST_F(TransferTest, ProgressTextShowsTheWholeAndTheItemUnderWay)
{
    // Two 7500-byte photos make 15.0 kB in all.
    const Data bytes = withSize(jpegPhoto(20, 20, 4), 7500);
    alice.engine.didFinishPickingMediaWithInfo(nullptr,
        std::vector<LibraryAssetRecord> {
            photoRecord(alice.library.addPhoto(bytes)), photoRecord(alice.library.addPhoto(bytes))});
    settle();
    using Report = std::pair<float, std::string>;
    const std::vector<Report>& received = bob.presenter.progress;
    // Bob's first line: nothing of 15.0 kB received yet, while item 1 of 2 is under way.
    EXPECT_NE(std::find(received.begin(), received.end(), Report {0.0F, "0 bytes of 15.0 kB\nItem 1 of 2 66 %"}),
        received.end());
    // Halfway, 7.5 of 15.0 kB, the second item is shown.
    EXPECT_NE(std::find(received.begin(), received.end(), Report {0.5F, "7.5 kB of 15.0 kB\nItem 2 of 2 100 %"}),
        received.end());
    EXPECT_EQ(lastShown(bob.presenter), (Report {1.0F, "15.0 kB of 15.0 kB\nItem 2 of 2 100 %"}));
    const std::vector<Report>& sent = alice.presenter.progress;
    // Alice's first report is {2, ""}, which lastShown skips because its share is above 1.
    EXPECT_EQ(sent.at(0), (Report {2.0F, ""}));
    // The sender's second line names the file under way instead of counting items.
    EXPECT_EQ(sent.at(1), (Report {0.0F, "0 bytes of 15.0 kB\nIMG_0001.JPG 100 %"}));
    EXPECT_EQ(lastShown(alice.presenter), (Report {1.0F, "15.0 kB of 15.0 kB\nIMG_0001.JPG 100 %"}));
}

// A list from a sender that announces no size: items count equally, and the line says so.
TEST_F(TransferTest, WithoutAnAnnouncedSizeTheReceiverCountsItems)
{
    // Drops every "tot/" packet, so bob never learns the list's size.
    alice.link.deliver = [this](const Data& packet) {
        if (std::string(packet.begin(), packet.end()).starts_with("tot/"))
            return;
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
    };
    const Data bytes = withSize(jpegPhoto(20, 20, 4), 7500);
    alice.engine.didFinishPickingMediaWithInfo(nullptr,
        std::vector<LibraryAssetRecord> {
            photoRecord(alice.library.addPhoto(bytes)), photoRecord(alice.library.addPhoto(bytes))});
    settle();
    // With no "tot/" received, bob has no offer summary.
    EXPECT_FALSE(bob.engine.offerSummary().has_value());
    // The first line counts items, "2 of 2 items", instead of bytes.
    EXPECT_EQ(lastShown(bob.presenter), (std::pair<float, std::string> {1.0F, "2 of 2 items\nItem 2 of 2 100 %"}));
    EXPECT_EQ(bob.library.savedPhotoURLs().size(), 2u);
}

TEST_F(TransferTest, CaptureAndSocialPhotosAreSentFromTheirFiles)
{
    const Data capture = withSize(jpegPhoto(50, 50, 6), 8000);
    // The captured photo's bytes are written to a file in alice's Library folder first.
    const auto capturePath = alice.folder.path() / "Library" / "capturedImage.png";
    ASSERT_TRUE(writeFileAtomically(capturePath, capture).ok());
    // A capture record with the kind "img", the file's path, its size and an empty image.
    alice.engine.didFinishCaptureMediaWithInfo(
        nullptr, CaptureRecord {"img", capturePath.string(), capture.size(), Image {}});
    settle();
    // A capture is offered with "snd/" like a single item, with its exact size.
    EXPECT_TRUE(isText(alice.link.sent.front(), "snd/i/8000"));

    std::vector<SocialPhotoRecord> social;
    std::vector<Data> socialBytes;
    for (std::uint8_t seed : {7, 8}) {
        // Seeds 7 and 8 make sizes 6007 and 6008, which show up in the headers.
        socialBytes.push_back(withSize(jpegPhoto(30, 30, seed), 6000u + seed));
        const auto path = alice.folder.path() / ("social" + std::to_string(seed) + ".jpg");
        ASSERT_TRUE(writeFileAtomically(path, socialBytes.back()).ok());
        social.push_back({Image {}, path.string()});
    }
    // Clears alice's sent packets, so the headers below come from the social list alone.
    alice.link.sent.clear();
    alice.engine.didFinishPickingSocialMediaWithInfo(nullptr, social);
    settle();
    Messages headers;
    for (const std::string& text : alice.link.sentTexts())
        if (text.rfind("nmd/", 0) == 0)
            headers.push_back(text);
    // Social photo headers count the item itself.
    EXPECT_EQ(headers, (Messages {"nmd/i/6007/2", "nmd/i/6008/1"}));

    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(bob.library.bytesForURL(stored[0]), capture);
    EXPECT_EQ(bob.library.bytesForURL(stored[1]), socialBytes[0]);
    EXPECT_EQ(bob.library.bytesForURL(stored[2]), socialBytes[1]);
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

// After a captured photo went out, the sender's item kind is "captured": an offer or a list header
// of a kind no side can store must still be declined, not left waiting for a store that never comes.
TEST_F(TransferTest, UnknownTypeLettersAreDeclinedOnBothPathsAfterACapturedItem)
{
    // A captured photo goes out first, so alice's item kind is "captured" when the peer's offers
    // arrive.
    const Data capture = withSize(jpegPhoto(20, 20, 4), 7000);
    const auto capturePath = alice.folder.path() / "Library" / "capturedImage.png";
    ASSERT_TRUE(writeFileAtomically(capturePath, capture).ok());
    alice.engine.didFinishCaptureMediaWithInfo(
        nullptr, CaptureRecord {"img", capturePath.string(), capture.size(), {}});
    settle();
    ASSERT_EQ(bob.library.savedPhotoURLs().size(), 1u);

    // Delivers the texts to alice as though bob had sent them, then settles.
    const auto peerSends = [this](std::initializer_list<std::string_view> texts) {
        for (std::string_view text : texts)
            alice.engine.recieveData(TransferMessages::toData(text), "bob");
        settle();
    };
    // An encoded empty image, passed wherever a thumbnail packet is expected.
    const Data thumbnail = encodeFastPNG(Image {});
    struct Case {
        const char* name;
        std::function<void()> offer;
    };
    // Kind "x" arrives once as a single offer and once as a list header after "sndsm/2" and a
    // thumbnail.
    const Case cases[] = {
        {"offer", [&] { peerSends({"snd/x/10"}); }},
        {"list header",
            [&] {
                peerSends({"sndsm/2"});
                alice.engine.recieveData(thumbnail, "bob");
                peerSends({"nmd/x/10/2"});
            }},
    };
    for (const Case& row : cases) {
        alice.link.sent.clear();
        row.offer();
        // The last thing alice sends must be "n", declining the item.
        EXPECT_EQ(alice.link.sentTexts().back(), "n") << row.name;
        EXPECT_TRUE(alice.engine.isIdle()) << row.name;
        // What the peer sends for the refused item is neither stored nor waited for.
        alice.engine.recieveData(thumbnail, "bob");
        // Ten bytes match the declared size of 10; then "fnsh". Alice must neither store them nor
        // wait for more.
        peerSends({"0123456789", "fnsh"});
        EXPECT_TRUE(alice.library.savedPhotoURLs().empty()) << row.name;
        EXPECT_FALSE(std::filesystem::exists(alice.engine.temporaryFile())) << row.name;
        EXPECT_TRUE(alice.engine.isIdle()) << row.name;
    }
    // Alice never answers "svd" in either case.
    EXPECT_EQ(std::count(alice.link.sent.begin(), alice.link.sent.end(), TransferMessages::toData("svd")), 0);
}

TEST_F(TransferTest, ConfirmationsFollowTheSettings)
{
    // Makes alice ask before sending.
    alice.engine.showSendMsg = true;
    const std::string url = alice.library.addVideo(mp4Video(9000));
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    ASSERT_EQ(alice.presenter.confirmations.size(), 1u);
    EXPECT_EQ(alice.presenter.confirmations[0].first, "Do you want to transfer this video file ?");
    EXPECT_TRUE(alice.link.sent.empty());
    // Button 0 answers "No": nothing is offered.
    alice.engine.alertView(ConfirmationTag::Sending, 0); // "No"
    settle();
    EXPECT_TRUE(alice.link.sent.empty());

    bob.engine.showReceiveMsg = true;
    // Button 1 answers "Yes": the offer goes out and alice waits for bob.
    alice.engine.alertView(ConfirmationTag::Sending, 1);
    // Checked before settle: the waiting text is set as soon as "Yes" is pressed.
    EXPECT_EQ(alice.presenter.activity, "Waiting for response");
    settle();
    ASSERT_EQ(bob.presenter.confirmations.size(), 1u);
    EXPECT_TRUE(bob.presenter.confirmations[0].first.starts_with("Do you want to receive video file ?\n1 video — "))
        << bob.presenter.confirmations[0].first;
    // Bob declines with button 0, which sends "n" and clears alice's activity.
    bob.engine.alertView(ConfirmationTag::Receiving, 0); // "No": declined
    settle();
    EXPECT_TRUE(isText(bob.link.sent.back(), "n"));
    EXPECT_FALSE(alice.presenter.activity.has_value());
    EXPECT_TRUE(noticed("The transfer was declined"));
    EXPECT_TRUE(bob.library.savedPhotoURLs().empty());
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    // The sender waited for an answer awake; the receiver never began.
    EXPECT_EQ(alice.inhibitor.inhibits, 1);
    EXPECT_FALSE(alice.inhibitor.held);
    EXPECT_EQ(bob.inhibitor.inhibits, 0);
}

// Both sides keep the session awake from the accepted offer to the end of a list, once, and let
// it sleep after; the next transfer takes it again.
TEST_F(TransferTest, SessionIsKeptAwakeWhileATransferRuns)
{
    std::vector<std::pair<bool, bool>> heldWhileChunksPass;
    // Records both inhibitors' held state whenever a full media chunk passes, that is, while item
    // bytes flow.
    alice.link.deliver = [&](const Data& packet) {
        if (packet.size() == TransferMessages::mediaChunkSize)
            heldWhileChunksPass.emplace_back(alice.inhibitor.held, bob.inhibitor.held);
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
    };
    const std::vector<LibraryAssetRecord> records
        = {photoRecord(alice.library.addPhoto(withSize(jpegPhoto(40, 30, 1), 12000))),
            videoRecord(alice.library.addVideo(mp4Video(23456)))};
    // Runs the same two-item list twice; the inhibit counts must rise by one per transfer, not per
    // item.
    for (int transfer = 1; transfer <= 2; ++transfer) {
        alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
        settle();
        ASSERT_EQ(bob.library.savedPhotoURLs().size(), 2u * static_cast<std::size_t>(transfer));
        ASSERT_FALSE(heldWhileChunksPass.empty());
        // Both sides hold the session awake during every chunk.
        for (const auto& [sender, receiver] : heldWhileChunksPass)
            EXPECT_TRUE(sender && receiver) << "transfer " << transfer;
        heldWhileChunksPass.clear();
        // Both let it go once the list ends.
        EXPECT_FALSE(alice.inhibitor.held || bob.inhibitor.held) << "transfer " << transfer;
        EXPECT_EQ(alice.inhibitor.inhibits, transfer);
        EXPECT_EQ(bob.inhibitor.inhibits, transfer);
    }
    EXPECT_EQ(alice.inhibitor.reason, "A transfer is running");
}

TEST_F(TransferTest, PickingWithoutPeerOpensTheSearchAndEmptySelectionAsksForSomething)
{
    // With the link down, picking starts a search and sends nothing.
    alice.link.isConnected = false;
    alice.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(alice.library.addPhoto(jpegPhoto(8, 8, 1))));
    EXPECT_EQ(alice.link.searches, 1);
    alice.link.isConnected = true;
    // An empty photo selection and an empty contact selection each raise one alert.
    alice.engine.didFinishPickingMediaWithInfo(nullptr, std::vector<LibraryAssetRecord> {});
    alice.engine.didFinishPickingContactWithInfo(nullptr, std::vector<ContactRecord> {});
    ASSERT_EQ(alice.presenter.alerts.size(), 2u);
    EXPECT_EQ(alice.presenter.alerts[0].body, "Select something");
    EXPECT_EQ(alice.presenter.alerts[0].cancelTitle, "Ok");
    EXPECT_TRUE(alice.link.sent.empty());
}

TEST_F(TransferTest, StrayItemBytesAreDroppedWithoutOverlayOrFile)
{
    // Item bytes and "fnsh" arrive from an unknown peer with no offer before them; they must be
    // dropped silently.
    bob.engine.recieveData(patternBytes(3000), "mallory");
    bob.engine.recieveData(patternBytes(5000), "mallory");
    bob.engine.recieveData(TransferMessages::toData("fnsh"), "mallory");
    settle();
    EXPECT_FALSE(bob.presenter.overlayShown);
    EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
    EXPECT_TRUE(bob.library.savedPhotoURLs().empty());
    // Bob answers nothing, neither "svd" nor "n".
    EXPECT_TRUE(bob.link.sent.empty());
}

TEST_F(TransferTest, OfferDuringARunningTransferIsDeclinedAndTheTransferGoesOn)
{
    const Data bytes = mp4Video(12000000);
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(alice.library.addVideo(bytes)));
    bool injected = false;
    // Bob's packets reach alice through the loop. On his first "nxt", a "snd/i/99" is also posted
    // to alice as if bob had picked something.
    bob.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); });
        if (!injected && isText(packet, "nxt")) {
            // Bob's user picks something while Alice is still sending to him.
            injected = true;
            loop.post([this] { alice.engine.recieveData(TransferMessages::toData("snd/i/99"), "bob"); });
        }
    };
    settle();
    EXPECT_TRUE(injected);
    const Messages answers = alice.link.sentTexts();
    // Alice declines that offer exactly once, and the running video still completes.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "n"), 1);
    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(bob.library.bytesForURL(stored[0]), bytes);
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());

    // On the receiving side the user's own pick waits for the running transfer.
    bool picked = false;
    // This time bob picks a photo himself as his "y" goes out, while he is already receiving.
    bob.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); });
        if (!picked && isText(packet, "y")) {
            picked = true;
            EXPECT_TRUE(bob.engine.isReceiving());
            bob.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(bob.library.addPhoto(jpegPhoto(8, 8, 1))));
        }
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(alice.library.addVideo(bytes)));
    settle();
    // The notice tells bob to wait, and his running receive goes on.
    EXPECT_TRUE(noticed("Please wait until the current transfer ends"));
    // The pick leaves the running receive alone: Bob's own photo and both videos are stored.
    const std::vector<std::string> after = bob.library.savedPhotoURLs();
    // Three items: the first video, bob's own photo and the second video, which is stored last.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(bob.library.bytesForURL(after.back()), bytes);
}

TEST_F(TransferTest, EmptyAndMissingItemsEndWithANoticeAndTheListMovesOn)
{
    const Data good = withSize(jpegPhoto(16, 16, 3), 6000);
    // An empty photo, a URL not in the library, and a good photo, in that order.
    std::vector<LibraryAssetRecord> records = {photoRecord(alice.library.addPhoto(Data {})),
        photoRecord("assets-library://asset/asset.JPG?id=missing&ext=JPG"), photoRecord(alice.library.addPhoto(good))};
    alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
    settle();
    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(bob.library.bytesForURL(stored[0]), good);
    // The missing item ends with a notice on alice's side; the empty one ends with an error alert
    // on bob's.
    EXPECT_TRUE(noticed("The item could not be found in the library"));
    ASSERT_EQ(bob.presenter.plainAlerts.size(), 1u);
    EXPECT_EQ(bob.presenter.plainAlerts[0],
        std::make_pair(std::string("Error"), std::string("The received file was empty and was not saved")));
    // The list still ends normally after the two failed items.
    EXPECT_TRUE(isText(alice.link.sent.back(), "llfnsh"));
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());

    // A single item that cannot be found ends before anything is offered.
    alice.link.sent.clear();
    // A single missing item: nothing is offered, no activity is shown, and alice returns to idle.
    alice.engine.didFinishPickingMediaWithInfo(
        nullptr, photoRecord("assets-library://asset/asset.JPG?id=gone&ext=JPG"));
    settle();
    EXPECT_TRUE(alice.link.sent.empty());
    EXPECT_FALSE(alice.presenter.activity.has_value());
    EXPECT_TRUE(alice.engine.isIdle());
}

struct DropPoint {
    const char* name;
    // Drops the link when alice is about to send this packet (by index) or bob this text.
    std::size_t alicePacket;
    // Null means bob never drops the link.
    const char* bobText;
};

class LinkDropTest : public TransferTest, public ::testing::WithParamInterface<DropPoint> { };

TEST_P(LinkDropTest, NothingPartialIsStoredAndBothSidesCanTransferAgain)
{
    const DropPoint& point = GetParam();
    const Data bytes = mp4Video(12000000);
    // Counts every packet alice hands over, including the one on which the link drops.
    std::size_t aliceIndex = 0;
    alice.link.deliver = [&](const Data& packet) {
        // At the chosen index the link drops instead of delivering the packet.
        if (aliceIndex++ == point.alicePacket) {
            dropLink();
            return;
        }
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
    };
    bob.link.deliver = [&](const Data& packet) {
        // When bob is about to send the chosen text, the link drops and the text is not delivered.
        if (point.bobText != nullptr && isText(packet, point.bobText)) {
            dropLink();
            return;
        }
        loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); });
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(alice.library.addVideo(bytes)));
    settle();

    // Checked only for drops on alice's side; a drop at bob's "svd" comes after the video may
    // already be stored.
    if (point.bobText == nullptr) {
        EXPECT_TRUE(bob.library.savedPhotoURLs().empty());
    }
    // Whatever the drop point, no temporary file is left on bob's side.
    EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
    EXPECT_FALSE(alice.presenter.overlayShown);
    EXPECT_FALSE(bob.presenter.overlayShown);
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    EXPECT_TRUE(noticed("You are disconnected"));
    EXPECT_FALSE(alice.inhibitor.held || bob.inhibitor.held) << "a lost link lets the session sleep";

    // Link up again: the next transfer goes through whole.
    alice.link.isConnected = bob.link.isConnected = true;
    alice.link.deliver
        = [this](const Data& packet) { loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); }); };
    bob.link.deliver
        = [this](const Data& packet) { loop.post([this, packet] { alice.engine.recieveData(packet, "bob"); }); };
    const std::size_t before = bob.library.savedPhotoURLs().size();
    const Data next = withSize(jpegPhoto(24, 24, 8), 9999);
    alice.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(alice.library.addPhoto(next)));
    settle();
    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), before + 1);
    EXPECT_EQ(bob.library.bytesForURL(stored.back()), next);
}

// With bursts of 2098 chunks, index 1000 is a chunk in the middle of the first burst. Index 2101
// is the first chunk after the "ps" at 2100, since chunks take indices 2 to 2099. The last row's
// alice index is never reached, so only bob's "svd" drops.
INSTANTIATE_TEST_SUITE_P(Points, LinkDropTest,
    ::testing::Values(DropPoint {"at_thumbnail", 1, nullptr}, DropPoint {"mid_burst", 1000, nullptr},
        DropPoint {"after_pause", 2101, nullptr}, DropPoint {"between_finish_and_stored", 999999, "svd"}),
    [](const ::testing::TestParamInfo<DropPoint>& row) { return std::string(row.param.name); });

TEST_F(TransferTest, CancelFromEitherSideDropsTheLinkAndCleansUp)
{
    // Runs once with alice cancelling and once with bob; both links are reconnected at the start
    // of each pass.
    for (Device* canceller : {&alice, &bob}) {
        alice.link.isConnected = bob.link.isConnected = true;
        std::size_t sentPackets = 0;
        // Captures canceller by value, because the loop variable changes between passes.
        alice.link.deliver = [&, canceller](const Data& packet) {
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
            // On the 500th packet the canceller asks to cancel, and its confirming alert is
            // checked and pressed.
            if (++sentPackets == 500) {
                loop.post([&, canceller] {
                    canceller->engine.cancelTransfer();
                    ASSERT_FALSE(canceller->presenter.alerts.empty());
                    const auto& alert = canceller->presenter.alerts.back();
                    EXPECT_EQ(alert.body, "Are you sure you want to cancel the action ?");
                    EXPECT_EQ(alert.cancelTitle, "No");
                    ASSERT_EQ(alert.buttons.size(), 1u);
                    EXPECT_EQ(alert.buttons[0].kind, AlertButtonKind::Destructive);
                    // Presses the only button, the destructive one, which confirms the cancel.
                    alert.buttons[0].action();
                });
            }
        };
        const std::size_t before = bob.library.savedPhotoURLs().size();
        alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(alice.library.addVideo(mp4Video(12000000))));
        settle();
        // Nothing new is stored, whichever side cancelled.
        EXPECT_EQ(bob.library.savedPhotoURLs().size(), before);
        EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    }
}

// Between peers that speak "cancel": the transfer stops on both sides, the link stays, the other
// side names who cancelled, the unfinished item leaves no file, what was stored stays, and the
// next transfer goes through.
TEST_F(TransferTest, CancelBetweenPeersThatSpeakItKeepsTheLinkAndWhatWasStored)
{
    struct Row {
        const char* name;
        Device* canceller;
        const char* heardByTheOther;
    };
    const Row rows[] = {{"sender cancels", &alice, "Alice cancelled the transfer"},
        {"receiver cancels", &bob, "Bob cancelled the transfer"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notices.clear();
        // Both sides say they speak "cancel" and give their names, so the notices can name who
        // cancelled.
        for (const char* introduction : {"ftr/cancel", "dev/Alice/0"})
            bob.engine.recieveData(TransferMessages::toData(introduction), "alice");
        for (const char* introduction : {"ftr/cancel", "dev/Bob/0"})
            alice.engine.recieveData(TransferMessages::toData(introduction), "bob");
        settle();

        const std::size_t storedBefore = bob.library.savedPhotoURLs().size();
        bool cancelled = false;
        std::size_t packets = 0;
        alice.link.deliver = [&](const Data& packet) {
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
            // In the video's second burst.
            if (!cancelled && ++packets > 3000 && std::filesystem::exists(bob.engine.temporaryFile())) {
                cancelled = true;
                loop.post([&] {
                    row.canceller->engine.cancelTransfer();
                    ASSERT_FALSE(row.canceller->presenter.alerts.empty());
                    row.canceller->presenter.alerts.back().buttons.at(0).action();
                });
            }
        };
        alice.engine.didFinishPickingMediaWithInfo(nullptr,
            std::vector<LibraryAssetRecord> {photoRecord(alice.library.addPhoto(withSize(jpegPhoto(20, 20, 4), 9000))),
                videoRecord(alice.library.addVideo(mp4Video(30'000'000)))});
        settle();
        ASSERT_TRUE(cancelled);
        // Between peers that speak "cancel" neither link is dropped.
        EXPECT_EQ(alice.link.disconnects + bob.link.disconnects, 0);
        EXPECT_TRUE(alice.link.isConnected && bob.link.isConnected);
        EXPECT_TRUE(noticed(row.heardByTheOther));
        EXPECT_TRUE(noticed("The transfer was cancelled"));
        // The photo may be stored or not yet; the video is not.
        EXPECT_LE(bob.library.savedPhotoURLs().size(), storedBefore + 1);
        EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
        EXPECT_FALSE(alice.presenter.overlayShown || bob.presenter.overlayShown);

        alice.link.deliver
            = [this](const Data& packet) { loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); }); };
        // A new photo after the cancel must go through and be stored whole.
        const Data next = withSize(jpegPhoto(24, 24, 5), 12000);
        alice.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(alice.library.addPhoto(next)));
        settle();
        const std::vector<std::string> stored = bob.library.savedPhotoURLs();
        ASSERT_GT(stored.size(), storedBefore);
        EXPECT_EQ(bob.library.bytesForURL(stored.back()), next);
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    }
}

// A cancel sent when exactly four bytes of the item are left would read as those bytes: the
// sender says it twice, and the receiver still ends the transfer with nothing stored.
TEST_F(TransferTest, ACancelAsLongAsWhatIsLeftOfTheItemStillCancels)
{
    // Each side hears "ftr/cancel" from the other, but no "dev/" name.
    for (Device* device : {&alice, &bob})
        device->engine.recieveData(TransferMessages::toData("ftr/cancel"), device == &alice ? "bob" : "alice");
    settle();
    // One burst in bytes; the video is 4 bytes longer, so 4 bytes are left after the first "ps".
    const std::uint64_t burst = TransferMessages::chunksPerBurst * TransferMessages::mediaChunkSize;
    bool cancelled = false;
    alice.link.recordSent = false;
    alice.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        // Cancels right after the first "ps", when exactly the 4 leftover bytes are due, the same
        // length as "cncl".
        if (!cancelled && isText(packet, "ps")) {
            cancelled = true;
            ASSERT_EQ(alice.engine.isSending(), true);
            loop.post([this] { alice.engine.cancelNow(); });
        }
    };
    // burst + 4 bytes, as the cancel test above needs.
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(alice.library.addVideo(mp4Video(burst + 4))));
    settle();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    EXPECT_TRUE(bob.library.savedPhotoURLs().empty());
    EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
    // Without a name from the peer, its link's name says who.
    EXPECT_TRUE(noticed("alice cancelled the transfer"));
    EXPECT_EQ(alice.link.disconnects + bob.link.disconnects, 0);
}

// The question whether to cancel goes when the transfer ends first; a late "Yes" does nothing.
TEST_F(TransferTest, CancelQuestionIsWithdrawnWhenTheTransferEndsFirst)
{
    bool asked = false;
    alice.link.deliver = [&](const Data& packet) {
        loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        // Bob asks to cancel as soon as he starts receiving, and never answers the question.
        if (!asked && bob.engine.isReceiving()) {
            asked = true;
            loop.post([this] { bob.engine.cancelTransfer(); });
        }
    };
    const Data bytes = withSize(jpegPhoto(20, 20, 4), 30000);
    alice.engine.didFinishPickingMediaWithInfo(nullptr, photoRecord(alice.library.addPhoto(bytes)));
    settle();
    ASSERT_TRUE(asked);
    ASSERT_EQ(bob.presenter.alerts.size(), 1u);
    // The question is withdrawn once the 30000-byte photo ends, so the withdrawn list holds
    // exactly its body.
    EXPECT_EQ(bob.presenter.withdrawn, std::vector<std::string> {bob.presenter.alerts[0].body});
    EXPECT_EQ(bob.library.savedPhotoURLs().size(), 1u);
    // Pressing "Yes" after the withdrawal changes nothing and drops no link.
    bob.presenter.alerts[0].buttons.at(0).action();
    settle();
    EXPECT_EQ(bob.link.disconnects, 0);
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

TEST_F(TransferTest, ItemThatCannotBeWrittenEndsWithNothingStored)
{
    using Operation = FaultInjectingFileSystem::Operation;
    // Each fault returns ENOSPC for the operations it matches, and no error for all others.
    const auto full = std::make_error_code(std::errc::no_space_on_device);
    struct Case {
        const char* what;
        FaultInjectingFileSystem::Hook fault;
        std::size_t size = 60000;
    };
    const Case cases[] = {
        {"full after 20000 bytes",
            [&](const FaultInjectingFileSystem::Call& call) {
                // A write whose end passes byte 20000 of the file fails; earlier writes succeed.
                return call.operation == Operation::Write && call.offset + call.length > 20000 ? full
                                                                                               : std::error_code {};
            }},
        {"last write fails",
            [&](const FaultInjectingFileSystem::Call& call) {
                // All writes succeed, but the flush fails.
                return call.operation == Operation::Flush ? full : std::error_code {};
            }},
        // Written on a thread beside the link's: the failure is told all the same.
        {"full within a large item",
            [&](const FaultInjectingFileSystem::Call& call) {
                // The 12,000,000-byte item fails once a write passes 9,000,000 bytes.
                return call.operation == Operation::Write && call.offset + call.length > 9'000'000 ? full
                                                                                                   : std::error_code {};
            },
            12'000'000},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.what);
        // A new faulty disk and a new receiver carol for each case, joined to alice.
        FaultInjectingFileSystem disk(failure.fault);
        Device carol(loop, center, "Carol", disk);
        join(alice, carol);
        notices.clear();
        alice.engine.didFinishPickingMediaWithInfo(
            nullptr, videoRecord(alice.library.addVideo(mp4Video(failure.size))));
        settle();
        // Alice hears "Please try again", never the success notice, and carol's link drops exactly
        // once.
        EXPECT_TRUE(noticed("Please try again"));
        EXPECT_FALSE(noticed("Transfer finished successful"));
        EXPECT_EQ(carol.link.disconnects, 1);
        EXPECT_TRUE(carol.library.savedPhotoURLs().empty());
        EXPECT_FALSE(std::filesystem::exists(carol.engine.temporaryFile()));
        EXPECT_TRUE(alice.engine.isIdle() && carol.engine.isIdle());
        // Clears alice's deliver hook after each case, so no hook points at a carol that no longer
        // exists.
        alice.link.deliver = nullptr;
    }
}

TEST_F(TransferTest, DeviceNameMessageShowsThePeerAndItsKind)
{
    // A trailing 1 marks the peer as a pad, and 0 marks it as not one.
    bob.engine.recieveData(TransferMessages::toData("dev/Kitchen/1"), "alice");
    settle();
    EXPECT_EQ(bob.presenter.peerName, "Kitchen");
    EXPECT_TRUE(bob.presenter.peerIsPad);
    bob.engine.recieveData(TransferMessages::toData("dev/Hall/0"), "alice");
    settle();
    EXPECT_EQ(bob.presenter.peerName, "Hall");
    EXPECT_FALSE(bob.presenter.peerIsPad);

    // On connecting, alice sends her own "dev/" name, and bob shows it.
    alice.engine.bluetoothChangedState(PeerState::Connected, "Bob");
    settle();
    EXPECT_TRUE(isText(alice.link.sent.back(), "dev/Alice/0"));
    EXPECT_EQ(bob.presenter.peerName, "Alice");
    EXPECT_TRUE(noticed("You are connected to Bob"));
}

TEST_F(TransferTest, PeersSayWhatTheySpeakBeforeTheirNameAndItIsForgottenWhenTheyGo)
{
    alice.engine.bluetoothChangedState(PeerState::Connected, "Bob");
    settle();
    const Messages sent = alice.link.sentTexts();
    ASSERT_GE(sent.size(), 2u);
    // The "ftr/" packet comes right before the name.
    EXPECT_TRUE(sent[sent.size() - 2].starts_with("ftr/")) << sent[sent.size() - 2];
    EXPECT_EQ(sent.back(), "dev/Alice/0");

    // One character longer than any accepted feature name.
    const std::string overlong(TransferMessages::longestFeature + 1, 'x');
    // Empty entries and the overlong name are ignored; "resume" and "names" are kept for the link
    // "carol".
    bob.engine.recieveData(TransferMessages::toData("ftr/resume,,names," + overlong), "carol");
    settle();
    EXPECT_TRUE(bob.engine.peerSpeaks("carol", "resume"));
    EXPECT_TRUE(bob.engine.peerSpeaks("carol", "names"));
    EXPECT_FALSE(bob.engine.peerSpeaks("carol", ""));
    EXPECT_FALSE(bob.engine.peerSpeaks("carol", overlong));
    // Features are kept per peer, so "dave" has none.
    EXPECT_FALSE(bob.engine.peerSpeaks("dave", "resume")) << "a peer that never said speaks the base protocol";
    // When a peer leaves, what it spoke is forgotten.
    bob.engine.peerLeft("carol");
    EXPECT_FALSE(bob.engine.peerSpeaks("carol", "resume"));
}

// The names of the files the library holds.
std::multiset<std::string> storedNames(const InMemoryPhotoLibrary& library)
{
    // Collects the file names of the assets in the library's SavedPhotos groups; a multiset keeps
    // duplicates.
    std::multiset<std::string> names;
    for (const auto& group : library.groups())
        if (group->kind() == AssetsGroup::Kind::SavedPhotos)
            for (const auto& asset : group->assets())
                names.insert(asset->fileName());
    return names;
}

// A peer that speaks "names" stores photos and videos under the sender's file names, made safe
// and numbered on a clash; one that never said so gets today's generated names.
TEST_F(TransferTest, ReceivedItemsKeepTheSendersFileNamesWhenBothSpeakNames)
{
    // Each side receives the other's features message, which includes "names".
    const auto introduce = [&] {
        alice.engine.recieveData(TransferMessages::toData(TransferMessages::features()), "bob");
        bob.engine.recieveData(TransferMessages::toData(TransferMessages::features()), "alice");
        settle();
    };
    introduce();
    bob.engine.recieveData(TransferMessages::toData("dev/Alice/0"), "alice");
    const Data beach = jpegPhoto(40, 30, 1);
    alice.engine.didFinishPickingMediaWithInfo(
        nullptr, photoRecord(alice.library.addPhoto(beach, "IMG_2100_beach.jpg")));
    settle();
    ASSERT_EQ(storedNames(bob.library), std::multiset<std::string> {"IMG_2100_beach.jpg"});

    // A name clash, path separators, control characters in a video name, and a bare "..".
    const std::vector<std::pair<std::string, bool>> list = {{"IMG_2100_beach.jpg", false},
        {"../../etc/passwd.jpg", false}, {"clip\nof\x1b[2Jthe day.mp4", true}, {"..", false}};
    std::vector<LibraryAssetRecord> records;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& [name, video] = list[index];
        const auto seed = static_cast<std::uint8_t>(index + 2);
        records.push_back(video ? videoRecord(alice.library.addVideo(mp4Video(9000, seed), name))
                                : photoRecord(alice.library.addPhoto(jpegPhoto(40, 30, seed), name)));
    }
    alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
    settle();
    // The second beach photo is numbered "(2)", slashes become "_", the newline and escape
    // character are dropped, and ".." gets a generated name, IMG_1.JPG.
    std::multiset<std::string> expected {
        "IMG_2100_beach.jpg", "IMG_2100_beach (2).jpg", "_.._etc_passwd.jpg", "clipof[2Jthe day.mp4", "IMG_1.JPG"};
    EXPECT_EQ(storedNames(bob.library), expected);
    EXPECT_EQ(bob.library.bytesForURL(bob.library.savedPhotoURLs().front()), beach);

    // An older peer says nothing of names: nothing is sent, and it names what arrives itself.
    alice.engine.peerLeft("bob");
    bob.engine.peerLeft("alice");
    const std::size_t sentBefore = alice.link.sent.size();
    alice.engine.didFinishPickingMediaWithInfo(
        nullptr, photoRecord(alice.library.addPhoto(beach, "IMG_2100_beach.jpg")));
    settle();
    // No "fnm/" name message goes to an older peer.
    for (std::size_t index = sentBefore; index < alice.link.sent.size(); ++index)
        EXPECT_FALSE(isText(alice.link.sent[index], "fnm/IMG_2100_beach.jpg"));
    // Bob names the arriving photo himself, and the generated counter continues at IMG_2.JPG.
    expected.insert("IMG_2.JPG");
    EXPECT_EQ(storedNames(bob.library), expected);

    // Each transfer is on the received list: when, from whom, what and where.
    const std::vector<ReceivedHistory::Entry> received
        = ReceivedHistory(bob.folder.path() / "Library" / ReceivedHistory::fileName).entries();
    // Three entries: the single beach photo, the list of four and the last single photo.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].peer, "Alice");
    EXPECT_GT(received[1].time, 1.7e9);
    std::vector<std::string> kinds;
    // Each item of the list has a kind and a non-empty place.
    for (const ReceivedHistory::Item& item : received[1].items) {
        kinds.push_back(item.kind);
        EXPECT_FALSE(item.place.empty());
    }
    EXPECT_EQ(kinds, (Messages {"photo", "photo", "video", "photo"}));
    EXPECT_EQ(received[2].items.size(), 1u);
}

// To a peer that speaks "thumbs" a list sends the first and the last thumbnail and one whenever
// the last went a tenth of a second ago; the others go empty and the peer's overlay keeps its
// picture. An older peer gets every one.
TEST_F(TransferTest, AListSendsOnlyTheThumbnailsAPeerThatSpeaksThumbsCanShow)
{
    std::vector<LibraryAssetRecord> records;
    std::vector<Image> pictures;
    for (int index = 0; index < 24; ++index) {
        // Each record's thumbnail is kept in pictures, by index, for later comparison.
        records.push_back(photoRecord(alice.library.addPhoto(jpegPhoto(40, 30, static_cast<std::uint8_t>(index + 1)))));
        alice.library.assetForURL(
            records.back().UIImagePickerControllerReferenceURL,
            [&](std::shared_ptr<Asset> asset) { pictures.push_back(asset->thumbnail()); }, [](const std::string&) {});
    }
    settle();
    ASSERT_EQ(pictures.size(), records.size());

    // First with both sides speaking "thumbs", then as older peers with the features forgotten.
    for (const bool speaksThumbs : {true, false}) {
        SCOPED_TRACE(speaksThumbs ? "peer speaks thumbs" : "older peer");
        if (speaksThumbs) {
            alice.engine.recieveData(TransferMessages::toData(TransferMessages::features()), "bob");
            bob.engine.recieveData(TransferMessages::toData(TransferMessages::features()), "alice");
        } else {
            alice.engine.peerLeft("bob");
            bob.engine.peerLeft("alice");
        }
        settle();
        // Each item leaves about 30 ms after the one before: the link holds the sender back.
        struct Sent {
            double at;
            bool thumbnail;
        };
        std::vector<Sent> items;
        std::optional<Data> thumbnail;
        const std::size_t sentBefore = alice.link.sent.size();
        // Sees each packet before bob does and remembers it, so at an "nmd/" header the packet
        // before is that item's thumbnail.
        alice.link.deliver = [&](const Data& packet) {
            const std::string text(packet.begin(), packet.end());
            // The thumbnail check is skipped until a first packet has been seen.
            if (text.starts_with("nmd/") && thumbnail) {
                items.push_back({loop.now(), !thumbnail->empty()});
                // Reports 4 MiB queued and clears it 30 ms later, which spaces the items about 30
                // ms apart.
                alice.link.queued = 4u << 20;
                loop.postAfter(0.03, [&] { alice.link.queued = 0; });
            }
            thumbnail = packet;
            loop.post([this, packet] { bob.engine.recieveData(packet, "alice"); });
        };
        const int bobShownBefore = bob.presenter.thumbnailsShown;
        alice.engine.didFinishPickingMediaWithInfo(nullptr, records);
        // Settles up to 100 times until both sides are idle.
        for (int turn = 0; turn < 100 && !(alice.engine.isIdle() && bob.engine.isIdle()); ++turn)
            settle();
        ASSERT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
        ASSERT_EQ(items.size(), records.size());
        // Both passes add one full list each to bob's library.
        EXPECT_EQ(bob.library.savedPhotoURLs().size() % records.size(), 0u);

        std::size_t sentThumbnails = 0;
        double lastSentAt = -1;
        for (std::size_t index = 0; index < items.size(); ++index) {
            SCOPED_TRACE(index);
            // A thumbnail is due for the first item, the last item, and any item at least 0.1 s
            // after the last one sent; the 1e-9 allows for floating-point error. An older peer
            // gets every thumbnail.
            const bool due = !speaksThumbs || index == 0 || index + 1 == items.size()
                || items[index].at - lastSentAt >= 0.1 - 1e-9;
            EXPECT_EQ(items[index].thumbnail, due);
            if (items[index].thumbnail) {
                lastSentAt = items[index].at;
                ++sentThumbnails;
            }
        }
        if (speaksThumbs) {
            // Items about 30 ms apart for about 0.7 s: a handful, not all and not two.
            EXPECT_GE(sentThumbnails, 5u);
            EXPECT_LE(sentThumbnails, 10u);
        }
        // Each sent thumbnail is its own item's; Bob showed exactly those, and ends on the last.
        std::size_t item = 0;
        // Starts one past this pass's first packet, because the thumbnail of each header is read
        // from index - 1.
        for (std::size_t index = sentBefore + 1; index < alice.link.sent.size(); ++index) {
            if (!std::string(alice.link.sent[index].begin(), alice.link.sent[index].end()).starts_with("nmd/"))
                continue;
            const Data& sentThumbnail = alice.link.sent[index - 1];
            // Only non-empty thumbnails are decoded and matched to their item.
            if (!sentThumbnail.empty()) {
                const Result<Image> decoded = decodeImage(sentThumbnail);
                EXPECT_TRUE(decoded.ok() && *decoded == pictures.at(item)) << item;
            }
            ++item;
        }
        // Bob shows exactly the thumbnails that were sent, and ends on the last item's picture.
        EXPECT_EQ(bob.presenter.thumbnailsShown - bobShownBefore, static_cast<int>(sentThumbnails));
        ASSERT_TRUE(bob.presenter.thumbnail.has_value());
        EXPECT_EQ(*bob.presenter.thumbnail, pictures.back());
    }
}

TEST_F(TransferTest, ADeviceArrivingWhileAnItemIsSentIsIntroducedAfterTheItemNotInsideIt)
{
    // More than one burst, so the device arrives while the sender waits for the receiver's "nxt".
    const Data video = mp4Video(12000000);
    const std::string url = alice.library.addVideo(video);
    alice.link.recordSent = false;
    int packets = 0;
    // Keeps the fixture's delivery, so the wrapper below only adds a device arrival.
    const auto wire = alice.link.deliver;
    alice.link.deliver = [&](const Data& packet) {
        // On the 20th packet another device connects, while the video's first burst is still
        // going.
        if (++packets == 20)
            loop.post([&] { alice.engine.bluetoothChangedState(PeerState::Connected, "Carol"); });
        wire(packet);
    };
    alice.engine.didFinishPickingMediaWithInfo(nullptr, videoRecord(url));
    settle();
    ASSERT_GT(packets, 20);
    const std::vector<std::string> stored = bob.library.savedPhotoURLs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(bob.library.bytesForURL(stored.back()), video);
    EXPECT_TRUE(noticed("Transfer finished successful"));
    // Bob still names alice, which shows her name went out only after the item, and not inside its
    // bytes.
    EXPECT_EQ(bob.presenter.peerName, "Alice") << "introduced once the item is out";
}

TEST_F(TransferTest, PauseIsAnsweredEvenOutsideATransfer)
{
    // "ps" is answered with "nxt" even when no transfer is running.
    bob.engine.recieveData(TransferMessages::toData("ps"), "alice");
    bob.engine.recieveData(TransferMessages::toData("cncl"), "alice");
    settle();
    // Packets that arrive after a cancel are processed again.
    bob.engine.recieveData(TransferMessages::toData("ps"), "alice");
    settle();
    // The "ps" after "cncl" is answered too, giving two "nxt" in all.
    EXPECT_EQ(bob.link.sentTexts(), (Messages {"nxt", "nxt"}));
}

} // namespace
} // namespace orbisend::testing

namespace orbisend::testing {
namespace {

TEST_F(TransferTest, ContactListGoesInReverseOrderWithCountsIncludingEachAndCleansUp)
{
    // Three cards, sent and saved in reverse order.
    const std::vector<ContactRecord> picked = {card("Ada", "A"), card("Bob", "B"), card("Cy", "C")};
    bob.engine.showReceiveMsg = true;
    alice.engine.didFinishPickingContactWithInfo(nullptr, picked);
    settle();
    ASSERT_EQ(bob.presenter.confirmations.size(), 1u);
    EXPECT_TRUE(bob.presenter.confirmations[0].first.starts_with("Do you want to receive 3 contacts ?\n3 contacts — "))
        << bob.presenter.confirmations[0].first;
    bob.engine.alertView(ConfirmationTag::Receiving, 1);
    settle();

    Messages headers;
    for (const std::string& text : alice.link.sentTexts())
        if (text.rfind("nmd/", 0) == 0)
            headers.push_back(text.substr(0, 6) + text.substr(text.rfind('/')));
    // Counts include each card itself: 3, 2, 1.
    EXPECT_EQ(headers, (Messages {"nmd/c//3", "nmd/c//2", "nmd/c//1"}));
    ASSERT_EQ(bob.contacts.saved.size(), 3u);
    EXPECT_EQ(bob.contacts.saved[0].firstName, "Cy");
    EXPECT_EQ(bob.contacts.saved[1].firstName, "Bob");
    EXPECT_EQ(bob.contacts.saved[2].firstName, "Ada");
    // The sender's temporary contacts folder is removed after the list.
    EXPECT_FALSE(std::filesystem::exists(alice.folder.path() / "Library" / "contacts"));
    EXPECT_TRUE(isText(alice.link.sent.back(), "llfnsh"));
    EXPECT_TRUE(noticed("Contact saved"));
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

// Thousands of cards: the sender does not wait for each to be saved, and the receiver saves them
// together (a save rewrites the book's index), each acknowledged only once saved.
TEST_F(TransferTest, AContactListIsSavedInBatchesAndEveryCardArrives)
{
    std::vector<ContactRecord> picked;
    // 600 cards, enough for batching to show.
    for (int i = 0; i < 600; ++i)
        picked.push_back(card("P" + std::to_string(i), "S"));
    bob.engine.showReceiveMsg = false;
    std::optional<bool> delivered;
    // The sendingEnded event reports whether the list was delivered.
    alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
    alice.engine.didFinishPickingContactWithInfo(nullptr, picked);
    settle();
    EXPECT_EQ(delivered, true);
    EXPECT_EQ(bob.contacts.saved.size(), picked.size());
    // Fewer than 60 saves for 600 cards, so more than ten cards go into a save on average.
    EXPECT_LT(bob.contacts.saves, 60) << "cards saved one by one";
    const std::vector<std::string> answers = bob.link.sentTexts();
    // Every card is acknowledged, exactly once.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "svd"), static_cast<std::ptrdiff_t>(picked.size()));
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

// A card with a picture too large for the peer is left out with a word, not the list with it;
// alone, it is not offered at all.
TEST_F(TransferTest, ACardTooLargeToSendIsLeftOutOfItsList)
{
    // One byte over largestContactItem.
    const ContactRecord huge = card("Hugo", "H", TransferMessages::largestContactItem + 1);
    bob.engine.showReceiveMsg = false;
    // The oversized card is left out with a notice; the other two arrive, in reverse order.
    alice.engine.didFinishPickingContactWithInfo(nullptr, std::vector {card("Ann", "A"), huge, card("Cy", "C")});
    settle();
    EXPECT_TRUE(noticed("1 contacts are too large to send and are left out"));
    ASSERT_EQ(bob.contacts.saved.size(), 2u);
    EXPECT_EQ(bob.contacts.saved[0].firstName, "Cy");
    EXPECT_EQ(bob.contacts.saved[1].firstName, "Ann");

    const std::size_t sent = alice.link.sent.size();
    // Sent alone, the oversized card gets a notice and nothing is offered.
    alice.engine.didFinishPickingContactWithInfo(nullptr, huge);
    settle();
    EXPECT_TRUE(noticed("This contact is too large to send"));
    EXPECT_EQ(alice.link.sent.size(), sent) << "nothing offered";
    EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
}

TEST_F(TransferTest, ContactGoesInChunksOfAThousandBytesWithoutPauses)
{
    ContactRecord contact = card("Dee", "D", 1000);
    // Bytes to add so that the card is exactly 2500 bytes long.
    const std::size_t padding = 2500 - contact.size();
    // "NOTE:" (5 bytes), padding − 7 letters and CRLF (2 bytes) add up to padding. Example: a
    // 1100-byte card gives a 1400-byte line.
    const std::string note = "NOTE:" + std::string(padding - 7, 'y') + "\r\n";
    // Inserted before the closing "END:VCARD" line, so the card stays well formed.
    contact.insert(
        contact.end() - static_cast<std::ptrdiff_t>(std::string("END:VCARD\r\n").size()), note.begin(), note.end());
    ASSERT_EQ(contact.size(), 2500u);
    alice.engine.didFinishPickingContactWithInfo(nullptr, contact);
    settle();
    EXPECT_TRUE(isText(alice.link.sent[0], "snd/c/2500"));
    // Contacts go in 1000-byte chunks: 1000, 1000, 500, then "fnsh", with no pause and no empty
    // chunk.
    EXPECT_EQ(describeItem(alice.link.sent, 2), (Messages {"1000", "1000", "500", "fnsh"}));
    ASSERT_EQ(bob.contacts.saved.size(), 1u);
    EXPECT_EQ(bob.contacts.saved[0].firstName, "Dee");
    EXPECT_EQ(bob.contacts.saved[0].phones.size(), 1u);
}

// A contact that cannot be stored ends the transfer and drops the link: the sender reports a
// failure, and nothing of it stays in the address book, saved or pending.
TEST_F(TransferTest, ContactsThatCannotBeStoredEndTheTransferWithNothingKept)
{
    // A card with no name line, which the receiver cannot read.
    const std::string broken = "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:nobody\r\nEND:VCARD\r\n";
    // Two cards joined into one item.
    const ContactRecord two = [] {
        ContactRecord both = card("Ann", "A");
        const ContactRecord second = card("Ben", "B");
        both.insert(both.end(), second.begin(), second.end());
        return both;
    }();
    const struct {
        const char* name;
        std::vector<ContactRecord> list;
        std::optional<std::string> addFailure;
        std::optional<std::string> saveFailure;
        const char* notice;
    } cases[] = {
        {"unreadable", {card("Eve", "E"), ContactRecord(broken.begin(), broken.end())}, {}, {},
            "The contact could not be read"},
        {"two people in one item", {two}, {}, {}, "The contact could not be read"},
        {"add fails", {card("Fay", "F")}, "the book is read-only", {}, "The contact could not be added"},
        {"save fails", {card("Gus", "G"), card("Hal", "H")}, {}, "disk full", "disk full"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::optional<bool> delivered;
        alice.engine.setEvents({.sendingEnded = [&](bool ok) { delivered = ok; }});
        bob.contacts.people.clear();
        bob.contacts.saved.clear();
        bob.contacts.addFailure = row.addFailure;
        bob.contacts.saveFailure = row.saveFailure;
        notices.clear();
        alice.link.isConnected = bob.link.isConnected = true;
        alice.engine.didFinishPickingContactWithInfo(nullptr, row.list);
        settle();
        // The failure text may appear as a plain notice or as bob's last timed notice.
        EXPECT_TRUE(noticed(row.notice)
            || (!bob.presenter.timedNotices.empty() && bob.presenter.timedNotices.back() == row.notice));
        EXPECT_TRUE(noticed("Please try again"));
        // The sender reports the list as not delivered.
        EXPECT_EQ(delivered, false);
        // Nothing stays in bob's book, neither people nor saved cards.
        EXPECT_TRUE(bob.contacts.people.empty());
        EXPECT_TRUE(bob.contacts.saved.empty());
        EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
        EXPECT_TRUE(alice.engine.isIdle() && bob.engine.isIdle());
    }
}

TEST_F(TransferTest, ItemThatCannotBeReadEndsWithNothingStoredOnTheOtherSide)
{
    // Files that stop being readable part-way, as a failing disk would: any read reaching past
    // the first 1000 bytes fails; for the last row the file does not open at all.
    bool opensFail = false;
    // Any read that reaches past the first 1000 bytes fails, and opens fail while opensFail is
    // set.
    FaultInjectingFileSystem disk([&opensFail](const FaultInjectingFileSystem::Call& call) {
        using Operation = FaultInjectingFileSystem::Operation;
        const bool fails = (call.operation == Operation::Read && call.offset + call.length > 1000)
            || (opensFail && call.operation == Operation::Open);
        return fails ? std::make_error_code(std::errc::io_error) : std::error_code {};
    });
    Device dave(loop, center, "Dave", disk);
    join(dave, bob);
    // A contact read in 1000-byte chunks and a captured video read in large blocks.
    const auto capturePath = dave.folder.path() / "clip.mp4";
    // A 60000-byte captured video on dave's disk.
    ASSERT_TRUE(writeFileAtomically(capturePath, mp4Video(60000)).ok());
    const struct {
        bool opensFail;
        std::function<void()> send;
    } sends[] = {
        {false, [&] { dave.engine.didFinishPickingContactWithInfo(nullptr, card("Eve", "E", 3000)); }},
        {false,
            [&] {
                dave.engine.didFinishCaptureMediaWithInfo(
                    nullptr, CaptureRecord {std::string(CaptureRecord::movie), capturePath.string(), 60000, {}});
            }},
        // A card that cannot be opened is no empty card.
        {true, [&] { dave.engine.didFinishPickingContactWithInfo(nullptr, card("Eve", "E", 300)); }},
    };
    // Each send must end with "Please try again" and a single dropped link, and nothing may be
    // stored on bob's side.
    for (const auto& [fails, send] : sends) {
        opensFail = fails;
        notices.clear();
        dave.link.isConnected = bob.link.isConnected = true;
        send();
        settle();
        EXPECT_TRUE(noticed("Please try again"));
        // Reset after each row, so the next row's count starts at 0.
        EXPECT_EQ(dave.link.disconnects, 1);
        dave.link.disconnects = 0;
        EXPECT_TRUE(bob.contacts.saved.empty());
        EXPECT_TRUE(bob.library.savedPhotoURLs().empty());
        EXPECT_FALSE(std::filesystem::exists(bob.engine.temporaryFile()));
        EXPECT_TRUE(dave.engine.isIdle() && bob.engine.isIdle());
    }
}

} // namespace
} // namespace orbisend::testing
