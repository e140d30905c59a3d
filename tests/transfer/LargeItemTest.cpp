// An item larger than 4 GiB goes through the whole engine: the offer carries the full size,
// offsets past 4 GiB read the right bytes, and the receiver stores the video whole. The receiving
// disk is simulated sparsely so the test needs no 5 GiB of space.
#include <gtest/gtest.h>

#include "platform/photos/FolderPhotoLibrary.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "tests/transfer/TransferFixture.h"

namespace orbisend::testing {
namespace {

// The size is 5 GiB plus 12345 bytes, so it is more than 4 GiB and a 32-bit size or offset
// anywhere on the path would cut it. The 5ULL keeps the shift in 64-bit arithmetic: 5 << 30 is
// 5368709120, and the total is 5368721465.
constexpr std::uint64_t largeSize = (5ULL << 30) + 12345;
// These 24 fixed bytes open the item. Every byte after them comes from the synthetic pattern.
constexpr std::uint8_t videoHead[]
    = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'};

// Both ends use this function: the sender's asset is built from it, and the write check on the
// receiving disk compares against it. The two sides therefore agree on the byte at every offset.
// Offset 3 gives 0x18 from the table, and offset 24 onward gives
// InMemoryPhotoLibrary::syntheticByte(offset).
std::uint8_t largeVideoByte(std::uint64_t offset)
{
    return offset < sizeof videoHead ? videoHead[offset] : InMemoryPhotoLibrary::syntheticByte(offset);
}

// A disk that keeps only the head of each file it writes and gives the file its full length,
// sparse, when it is finished.
class SparseDisk final : public FileSystem {
public:
    std::unique_ptr<OutputFile> createFile(
        const std::filesystem::path& file, CreateMode mode, std::error_code& error) override
    {
        // The real file gets only the first keptHead bytes. Output counts the rest and restores
        // the full length in finish.
        auto head = posix().createFile(file, mode, error);
        return head ? std::make_unique<Output>(file, std::move(head)) : nullptr;
    }
    std::unique_ptr<InputFile> openFile(const std::filesystem::path& file, std::error_code& error) override
    {
        // Every call except createFile goes straight to the posix file system. The rename that
        // moves the finished file into the library therefore acts on the real, resized file.
        return posix().openFile(file, error);
    }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override
    {
        return posix().rename(from, to, mode);
    }
    std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& name) override
    {
        return posix().link(existing, name);
    }
    std::error_code remove(const std::filesystem::path& file) override { return posix().remove(file); }
    std::error_code sync(const std::filesystem::path& fileOrFolder) override { return posix().sync(fileOrFolder); }
    std::error_code syncFileSystemOf(const std::filesystem::path& anyPath) override
    {
        return posix().syncFileSystemOf(anyPath);
    }

private:
    // This is how many bytes of each file really reach the disk.
    static constexpr std::uint64_t keptHead = 4096;

    struct Output final : OutputFile {
        Output(std::filesystem::path path, std::unique_ptr<OutputFile> head)
            : path(std::move(path))
            , head(std::move(head))
        { }
        // Say written is 4000 and 500 bytes arrive: the first 96 go to head, written becomes 4500,
        // and 500 is reported. Once written reaches 4096, nothing more touches the disk. A short
        // write to head returns 0, so the engine sees a failed write.
        std::size_t write(std::span<const std::uint8_t> bytes) override
        {
            if (written < keptHead) {
                const auto kept
                    = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(keptHead - written, bytes.size())));
                if (head->write(kept) != kept.size())
                    return 0;
            }
            written += bytes.size();
            return bytes.size();
        }
        // The file is extended to written with std::filesystem::resize_file, which pads it with
        // zero bytes. After that, the file's size on disk equals the item's full length.
        bool finish() override
        {
            if (!head->finish())
                return false;
            std::error_code error;
            std::filesystem::resize_file(path, written, error);
            return !error;
        }
        std::uint64_t size() const override { return written; }
        // Sync and close both call finish first, so the full length is set before head is synced
        // or closed. If finish fails, they report head's error.
        std::error_code sync() override { return finish() ? head->sync() : head->error(); }
        std::error_code close() override { return finish() ? head->close() : head->error(); }
        std::error_code error() const override { return head->error(); }

        // The path is kept because resize_file needs it and OutputFile gives no path.
        std::filesystem::path path;
        std::unique_ptr<OutputFile> head;
        // This counts every byte accepted, including the bytes that were not kept.
        std::uint64_t written = 0;
    };
};

TEST(LargeItemTest, VideoOverFourGibibytesArrivesWholeAndIsMovedIntoTheLibrary)
{
    ManualRunLoop loop;
    ScopedMainRunLoop installed(loop);
    NotificationCenter center;
    Device alice(loop, center, "Alice");
    // Every received byte is checked against the sent pattern at its offset on its way to disk.
    std::uint64_t mismatches = 0;
    SparseDisk sparse;
    // Each write passes through this wrapper with its offset and bytes before it reaches
    // SparseDisk. Returning an empty error code injects no fault; the wrapper only observes.
    FaultInjectingFileSystem disk(
        [&](const FaultInjectingFileSystem::Call& call) {
            if (call.operation == FaultInjectingFileSystem::Operation::Write) {
                for (std::size_t index = 0; index < call.bytes.size(); ++index)
                    mismatches += call.bytes[index] != largeVideoByte(call.offset + index);
            }
            return std::error_code {};
        },
        sparse);
    Device bob(loop, center, "Bob", disk);
    FolderPhotoLibrary bobsLibrary(
        loop, {bob.folder.path() / "Photos", bob.folder.path() / "Thumbnails", false, false}, center);
    // The recursive_directory_iterator at the end throws if this folder does not exist.
    std::filesystem::create_directories(bob.folder.path() / "Photos");
    TransferEngine receiver(TransferEngine::Dependencies {loop, bob.queue, bob.link, bob.presenter, bobsLibrary,
        bob.contacts, bob.defaults, center, bob.folder.path() / "Library", disk});
    receiver.showReceiveMsg = false;

    std::vector<std::string> offers;
    alice.link.recordSent = false;
    alice.link.deliver = [&](const Data& packet) {
        // Only short packets starting with 's' are taken as offer texts; for example,
        // "snd/v/5368721465" is 16 bytes. Every packet is posted to the loop rather than handled
        // in place, so each send returns before the other side acts on it.
        if (packet.size() < 64 && packet.size() > 4 && packet[0] == 's')
            offers.emplace_back(packet.begin(), packet.end());
        loop.post([&, packet] { receiver.recieveData(packet, "alice"); });
    };
    bob.link.deliver = [&](const Data& packet) { loop.post([&, packet] { alice.engine.recieveData(packet, "bob"); }); };
    // The value stays empty unless itemStored fires, so a missing event fails the check below
    // instead of passing as false.
    std::optional<bool> stored;
    receiver.setEvents({.itemStored = [&](bool success) { stored = success; }});

    const std::string url = alice.library.addSyntheticAsset(AssetType::Video, largeSize, "BIG.MOV", largeVideoByte);
    alice.engine.didFinishPickingMediaWithInfo(nullptr, LibraryAssetRecord {std::string(ALAssetTypeVideo), url});
    // The whole exchange must complete within this single advance. No further turns of the loop
    // happen before the checks.
    loop.advance(1.0);

    ASSERT_FALSE(offers.empty());
    // The offer must carry the full 64-bit size as text.
    EXPECT_EQ(offers.front(), "snd/v/" + std::to_string(largeSize));
    EXPECT_EQ(stored, std::optional<bool>(true));
    EXPECT_EQ(mismatches, 0U);
    std::vector<std::filesystem::path> videos;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bob.folder.path() / "Photos"))
        if (entry.is_regular_file())
            videos.push_back(entry.path());
    ASSERT_EQ(videos.size(), 1U);
    // Only one regular file exists and it has the full size. This shows that the renamed video is
    // the resized file.
    EXPECT_EQ(std::filesystem::file_size(videos.front()), largeSize);
    EXPECT_FALSE(std::filesystem::exists(receiver.temporaryFile()));
    EXPECT_TRUE(alice.engine.isIdle() && receiver.isIdle());
}

} // namespace
} // namespace orbisend::testing
