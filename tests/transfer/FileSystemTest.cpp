#include <gtest/gtest.h>

#include "foundation/Files.h"
#include "tests/support/TemporaryFolder.h"
#include "transfer/TransferFileSystem.h"

namespace orbisend {
namespace {

Data pattern(std::size_t size, std::uint8_t seed)
{
    Data bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<std::uint8_t>(seed + index * 7);
    return bytes;
}

// Gathered writes must come out as the same bytes in the same order, whatever the chunk sizes:
// small chunks, ones that straddle the gathering size, and ones larger than it.
TEST(TransferFileSystemTest, GatheredWritesKeepEveryByteInOrder)
{
    const std::vector<std::vector<std::size_t>> cases {
        {5000, 5000, 5000, 123},
        {1, 65535, 1, 65536, 2},
        {200000, 5000, 300000},
        {},
    };
    TemporaryFolder folder;
    for (const std::vector<std::size_t>& chunks : cases) {
        const auto path = folder.path() / "out.bin";
        Data expected;
        {
            std::unique_ptr<OutputFile> file = TransferFileSystem::posix().createOutputFile(path);
            ASSERT_NE(file, nullptr);
            for (std::size_t index = 0; index < chunks.size(); ++index) {
                const Data chunk = pattern(chunks[index], static_cast<std::uint8_t>(index));
                EXPECT_EQ(file->write(chunk), chunk.size());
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

TEST(TransferFileSystemTest, WritesToAFullDeviceFailAndStayFailed)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    std::unique_ptr<OutputFile> file = TransferFileSystem::posix().createOutputFile("/dev/full");
    ASSERT_NE(file, nullptr);
    const Data chunk = pattern(5000, 1);
    // Small chunks are gathered, so the failure shows by a later write or by finish().
    bool failed = false;
    for (int index = 0; index < 20 && !failed; ++index)
        failed = file->write(chunk) != chunk.size();
    EXPECT_TRUE(failed);
    EXPECT_EQ(file->write(chunk), 0U);
    EXPECT_FALSE(file->finish());
}

} // namespace
} // namespace orbisend
