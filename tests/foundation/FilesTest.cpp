/*
 * Checks createPrivateFileAtomically: the first call creates the file with owner-only permissions
 * and returns true, a second call returns false and leaves both the content and the folder
 * unchanged, and a path under a regular file fails.
 */
#include "foundation/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(FilesTest, PrivateFileIsCreatedOwnerOnlyAndNeverReplaced)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "secret";
    const Result<bool> first = createPrivateFileAtomically(file, bytesOf("first"));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(*first);
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared against
    // owner read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const Result<bool> second = createPrivateFileAtomically(file, bytesOf("second"));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(*second) << "the first writer wins";
    EXPECT_EQ(*readFile(file), Data({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary left";

    EXPECT_FALSE(createPrivateFileAtomically(folder.path() / "secret" / "below", bytesOf("x")).ok());
}

} // namespace
} // namespace orbisend
