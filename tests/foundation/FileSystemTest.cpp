/*
 * Tests the POSIX file system layer, the file descriptor wrapper, temporary sibling names, atomic
 * writes and the keeping of old contents. Several tests go through FaultInjectingFileSystem, which
 * passes each call to a callback and fails that call with whatever error the callback returns. The
 * helpers build repeatable byte patterns, render read results as text and list a folder's names in
 * sorted order, so each test can compare what reached the disk. The atomic write tests fail one
 * call at a time and check that only the target file remains, and that its contents change only
 * once the rename has been done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FileDescriptor.h"
#include "foundation/FileWriting.h"
#include "foundation/Files.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

using Operation = FaultInjectingFileSystem::Operation;

// Byte i is seed + 7*i cut to 8 bits, e.g. seed 1 gives 1, 8, 15, 22; since 7 and 256 share no
// factor, the pattern repeats only every 256 bytes, so shifted or reordered chunks show up in the
// comparison.
Data pattern(std::size_t size, std::uint8_t seed)
{
    Data bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<std::uint8_t>(seed + index * 7);
    return bytes;
}

// A failed read renders as ?, which none of the expected texts in these tests equals.
std::string text(const Result<Data>& bytes) { return bytes ? std::string(bytes->begin(), bytes->end()) : "?"; }

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

// How a test hands bytes to a file: copied by write(), as received packets (pieces of one
// shared buffer, as a link reads them), or the two by turns.
enum class WriteKind { Bytes, Packets, Alternating };

std::size_t writeAs(OutputFile& file, WriteKind kind, std::size_t index, const Data& bytes)
{
    // Alternating sends even indexes through write() and odd ones as packets.
    if (kind == WriteKind::Bytes || (kind == WriteKind::Alternating && index % 2 == 0))
        return file.write(bytes);
    // Framed by other bytes in its buffer, which must not reach the file.
    auto buffer = std::make_shared<Data>(Data {0xEE, 0xEE});
    // The chunk is placed between the two 0xEE bytes, so the buffer reads EE, chunk, EE and the
    // packet's span runs from offset 1 for size bytes.
    buffer->insert(buffer->begin() + 1, bytes.begin(), bytes.end());
    const Packet packet(buffer, std::span<const std::uint8_t>(*buffer).subspan(1, bytes.size()));
    return file.writePacket(packet);
}

// Gathered writes must come out as the same bytes in the same order, whatever the chunk sizes:
// small chunks, ones that straddle the gathering size, ones larger than it, and more packets than
// the file keeps at once.
TEST(PosixFileSystemTest, GatheredWritesKeepEveryByteInOrder)
{
    // 65535 and 65536 sit on either side of a 64 KiB boundary, 200000 and 300000 are far past it,
    // 200 single bytes and thirty 5000-byte chunks give many pieces, and the empty case writes
    // nothing at all.
    const std::vector<std::vector<std::size_t>> cases {
        {5000, 5000, 5000, 123},
        {1, 65535, 1, 65536, 2},
        {200000, 5000, 300000},
        std::vector<std::size_t>(200, 1),
        std::vector<std::size_t>(30, 5000),
        {},
    };
    TemporaryFolder folder;
    for (const WriteKind kind : {WriteKind::Bytes, WriteKind::Packets, WriteKind::Alternating})
        for (const std::vector<std::size_t>& chunks : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", " << chunks.size() << " chunks");
            const auto path = folder.path() / "out.bin";
            Data expected;
            {
                std::unique_ptr<OutputFile> file = FileSystem::posix().createOutputFile(path);
                ASSERT_NE(file, nullptr);
                for (std::size_t index = 0; index < chunks.size(); ++index) {
                    const Data chunk = pattern(chunks[index], static_cast<std::uint8_t>(index));
                    // Every write reports the full chunk size, and size() grows by exactly that
                    // much even while bytes are still being gathered.
                    EXPECT_EQ(writeAs(*file, kind, index, chunk), chunk.size());
                    expected.insert(expected.end(), chunk.begin(), chunk.end());
                    EXPECT_EQ(file->size(), expected.size());
                }
                EXPECT_TRUE(file->finish());
                // Read while still open: the bytes are in the file once finish() returned.
                const Result<Data> written = readFile(path);
                ASSERT_TRUE(written);
                EXPECT_EQ(*written, expected);
            }
        }
}

TEST(PosixFileSystemTest, WritesToAFullDeviceFailAndStayFailed)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const WriteKind kind : {WriteKind::Bytes, WriteKind::Packets}) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
        // /dev/full accepts the open but fails every write with no space left.
        std::unique_ptr<OutputFile> file = FileSystem::posix().createOutputFile("/dev/full");
        ASSERT_NE(file, nullptr);
        const Data chunk = pattern(5000, 1);
        // Small chunks are gathered, so the failure shows by a later write or by finish().
        bool failed = false;
        // Up to 20 chunks of 5000 bytes, 100000 in all, give the gathered bytes time to be pushed
        // out and fail.
        for (std::size_t index = 0; index < 20 && !failed; ++index)
            failed = writeAs(*file, kind, index, chunk) != chunk.size();
        EXPECT_TRUE(failed);
        // Once a write has failed, every later one takes nothing.
        EXPECT_EQ(writeAs(*file, kind, 0, chunk), 0U);
        EXPECT_FALSE(file->finish());
        EXPECT_EQ(file->error(), std::errc::no_space_on_device);
        // error() and close() both report the same stored failure.
        EXPECT_EQ(file->close(), std::errc::no_space_on_device);
    }
}

TEST(PosixFileSystemTest, NamesAreTakenOnlyWhenAskedAndRenamesCanRefuseToReplace)
{
    TemporaryFolder folder;
    FileSystem& files = FileSystem::posix();
    const auto first = folder.path() / "first";
    const auto second = folder.path() / "second";
    ASSERT_TRUE(writeFileAtomically(first, std::string_view("one")).ok());
    ASSERT_TRUE(writeFileAtomically(second, std::string_view("two")).ok());

    std::error_code error;
    // NewOnly refuses a name that already exists and reports file_exists through the out
    // parameter.
    EXPECT_EQ(files.createFile(first, CreateMode::NewOnly, error), nullptr);
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(files.rename(first, second, RenameMode::NewOnly), std::errc::file_exists);
    EXPECT_EQ(text(readFile(second)), "two");
    // Replacing succeeds with an empty error code and moves first over second, so first no longer
    // exists.
    EXPECT_FALSE(files.rename(first, second, RenameMode::ReplaceExisting));
    EXPECT_EQ(text(readFile(second)), "one");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> {"second"});

    EXPECT_EQ(files.openFile(first, error), nullptr);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(files.remove(first), std::errc::no_such_file_or_directory);
    // Syncing the folder itself succeeds and returns an empty error code.
    EXPECT_FALSE(files.sync(folder.path()));
}

TEST(FileDescriptorTest, ClosesOnceWhereverItIsMoved)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "data";
    FileDescriptor original(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(original.isOpen());
    const int number = original.get();
    FileDescriptor moved(std::move(original));
    // A moved-from descriptor reports itself closed, so only the new owner will close the number.
    EXPECT_FALSE(original.isOpen());
    EXPECT_EQ(moved.get(), number);

    const Data bytes = pattern(300000, 3);
    // writeAll reports the total count of bytes written together with any error.
    const TransferredBytes written = writeAll(moved, bytes);
    EXPECT_EQ(written.count, bytes.size());
    EXPECT_FALSE(written.error);
    // Past the end a read stops short without an error.
    Data back(bytes.size() + 10);
    const TransferredBytes read = readAllAt(moved, back, 0);
    EXPECT_EQ(read.count, bytes.size());
    EXPECT_FALSE(read.error);
    back.resize(read.count);
    EXPECT_EQ(back, bytes);

    FileDescriptor other;
    other = std::move(moved);
    // close() returns an empty error code on success.
    EXPECT_FALSE(other.close());
    EXPECT_FALSE(other.isOpen());
    // The number is free again: closed exactly once, and nothing else closes it later.
    EXPECT_EQ(::fcntl(number, F_GETFD), -1);
}

TEST(TemporaryNameTest, HiddenBesideTheFileAndRecognisedAsLeftovers)
{
    const std::filesystem::path file = "/library/IMG_0001.JPG";
    const auto fresh = temporarySibling(file);
    const auto old = temporarySibling(file, TemporaryKind::OldContents);
    EXPECT_EQ(fresh.parent_path(), file.parent_path());
    EXPECT_TRUE(fresh.filename().string().starts_with(".IMG_0001.JPG.tmp-"));
    EXPECT_TRUE(old.filename().string().starts_with(".IMG_0001.JPG.bak-"));
    // Each call gives a different name, so two writers of the same file do not collide.
    EXPECT_NE(temporarySibling(file), temporarySibling(file));
    // A name of 255 characters plus a dot and a suffix would run past 255 characters; the sibling
    // name is kept within that length.
    const auto longName = temporarySibling(file.parent_path() / std::string(255, 'x'));
    EXPECT_LE(longName.filename().string().size(), 255u);

    const struct {
        const char* name;
        bool leftover;
    } names[] = {
        {".abc.vcf.tmp-123", true},
        {".abc.vcf.bak-456", true},
        {"abc.vcf.tmp-123", false},
        {".orbisend-index.json", false},
        {"IMG_0001.JPG", false},
    };
    // Only dot-prefixed names carrying .tmp- or .bak- count as leftovers; the same name without
    // the dot, or a hidden file with neither suffix, does not.
    for (const auto& name : names)
        EXPECT_EQ(isTemporaryName(name.name), name.leftover) << name.name;
}

// Fails each call of an atomic write in turn: until the rename, the old contents stay and no
// temporary file is left; a failure to flush the folder after it is still reported.
TEST(AtomicWriteTest, AFaultAtAnyStepIsReportedAndLeavesNoTemporaryFile)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "settings.plist";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("old")).ok());
    int calls = 0;
    int failAt = 0;
    std::optional<Operation> failed;
    // Lets every call through until the one with index failAt, counting from zero, which it fails
    // and records.
    FaultInjectingFileSystem disk([&](const FaultInjectingFileSystem::Call& call) {
        if (calls++ != failAt)
            return std::error_code {};
        failed = call.operation;
        return FaultInjectingFileSystem::injectedFault();
    });
    std::vector<Operation> failedInOrder;
    // Raises failAt each round and ends once a write gets through with no call failing, i.e. once
    // failAt is past the last call.
    for (;; ++failAt) {
        calls = 0;
        failed.reset();
        const Status written = writeFileAtomically(disk, file, std::string_view("new"));
        if (written.ok())
            break;
        ASSERT_TRUE(failed.has_value());
        failedInOrder.push_back(*failed);
        EXPECT_NE(written.error().find("injected failure"), std::string::npos) << written.error();
        // Whatever failed, the temporary file is gone and only the target remains.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> {"settings.plist"});
        // Calls come in the same order each time: past the one that failed before, the rename is done.
        const bool renamed
            = std::find(failedInOrder.begin(), failedInOrder.end() - 1, Operation::Rename) != failedInOrder.end() - 1;
        EXPECT_EQ(text(readFile(file)), renamed ? "new" : "old");
    }
    // Seven calls in this order; the second Sync is the folder flush after the rename, and its
    // failure is still reported.
    EXPECT_EQ(failedInOrder,
        (std::vector<Operation> {Operation::Create, Operation::Write, Operation::Flush, Operation::Sync,
            Operation::Close, Operation::Rename, Operation::Sync}));
    EXPECT_EQ(text(readFile(file)), "new");
}

TEST(AtomicWriteTest, MakesTheFolderAndTakesAnotherTemporaryNameOnAClash)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "deep" / "er" / "index.json";
    int clashes = 0;
    FaultInjectingFileSystem disk([&](const FaultInjectingFileSystem::Call& call) {
        // Another writer holds the first two names tried.
        if (call.operation == Operation::Create && clashes < 2) {
            ++clashes;
            return std::make_error_code(std::errc::file_exists);
        }
        return std::error_code {};
    });
    ASSERT_TRUE(writeFileAtomically(disk, file, std::string_view("{}")).ok());
    EXPECT_EQ(clashes, 2);
    EXPECT_EQ(text(readFile(file)), "{}");
    // deep/er did not exist beforehand, and no temporary names remain beside the final file.
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string> {"index.json"});
}

TEST(KeepOldContentsTest, LinksOrCopiesOnlyWhereTheFileSystemHasNoLinks)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "person.vcf";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("BEGIN:VCARD")).ok());
    std::error_code linkError;
    FaultInjectingFileSystem disk([&](const FaultInjectingFileSystem::Call& call) {
        // Link fails with whatever linkError holds at the time of the call; an empty value lets it
        // succeed.
        return call.operation == Operation::Link ? linkError : std::error_code {};
    });
    const auto inode = [](const std::filesystem::path& path) {
        struct stat status { };
        // 0 stands for a file that could not be found.
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };

    const auto linked = keepOldContents(disk, file);
    ASSERT_TRUE(linked);
    // The same inode means a hard link was made, not a copy.
    EXPECT_EQ(inode(*linked), inode(file));
    EXPECT_TRUE(isTemporaryName(linked->filename().string()));

    // operation_not_permitted is treated as a file system without links, so a copy is made
    // instead.
    linkError = std::make_error_code(std::errc::operation_not_permitted);
    const auto copied = keepOldContents(disk, file);
    ASSERT_TRUE(copied);
    EXPECT_NE(inode(*copied), inode(file));
    EXPECT_EQ(text(readFile(*copied)), "BEGIN:VCARD");

    // Any other failure is the disk's: no copy hides it.
    linkError = std::make_error_code(std::errc::io_error);
    const auto refused = keepOldContents(disk, file);
    EXPECT_FALSE(refused);
    // Three names: the file, the linked one and the copy; the refused attempt added none.
    EXPECT_EQ(namesIn(folder.path()).size(), 3u);
}

TEST(FaultInjectingFileSystemTest, AFailedCallDoesNothingAndOthersPassThrough)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "clip.mp4";
    ASSERT_TRUE(writeFileAtomically(file, pattern(10000, 5)).ok());
    std::set<Operation> failing;
    FaultInjectingFileSystem disk([&](const FaultInjectingFileSystem::Call& call) {
        // Reads starting below offset 4000 always pass, so the read at 0 succeeds and the read at
        // 5000 fails.
        if (call.operation == Operation::Read && call.offset < 4000)
            return std::error_code {};
        return failing.contains(call.operation) ? std::make_error_code(std::errc::io_error) : std::error_code {};
    });

    failing = {Operation::Read};
    std::unique_ptr<InputFile> input = disk.openInputFile(file);
    ASSERT_NE(input, nullptr);
    Data buffer(3000);
    EXPECT_EQ(input->read(buffer, 0), 3000);
    // -1 marks a failed read, and the error stays available afterwards.
    EXPECT_EQ(input->read(buffer, 5000), -1);
    EXPECT_EQ(input->error(), std::errc::io_error);

    failing = {Operation::Rename, Operation::Remove, Operation::Link, Operation::Create};
    EXPECT_EQ(disk.rename(file, folder.path() / "moved.mp4", RenameMode::ReplaceExisting), std::errc::io_error);
    EXPECT_EQ(disk.remove(file), std::errc::io_error);
    EXPECT_EQ(disk.link(file, folder.path() / "second.mp4"), std::errc::io_error);
    EXPECT_EQ(disk.createOutputFile(folder.path() / "new.bin"), nullptr);
    // None of the failed calls changed the folder.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> {"clip.mp4"});

    failing = {Operation::Write};
    std::unique_ptr<OutputFile> output = disk.createOutputFile(folder.path() / "new.bin");
    ASSERT_NE(output, nullptr);
    // A failed write reports zero bytes taken, and finish() then fails with the same error.
    EXPECT_EQ(output->write(pattern(10, 1)), 0u);
    EXPECT_FALSE(output->finish());
    EXPECT_EQ(output->error(), std::errc::io_error);
}

} // namespace
} // namespace orbisend
