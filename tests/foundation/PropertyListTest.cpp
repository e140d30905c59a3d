/*
 * Tests PropertyList: a dictionary holding every supported value type survives a write then a read
 * unchanged, control characters in strings come back as replacement characters, malformed or very
 * deep input yields a failed Result, and rewriting a file leaves only that file in its folder.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend {
namespace {

Result<Value> parseText(const std::string& text)
{
    // Reinterprets the string's characters as bytes without copying, so text must outlive the
    // parse call.
    return PropertyList::parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(PropertyList, EveryTypeRoundTripsThroughTheFile)
{
    TemporaryFolder folder;
    Value::Dictionary dictionary;
    dictionary["bool"] = true;
    dictionary["no"] = false;
    // This is below -2^31, so the value only round-trips if integers keep 64 bits.
    dictionary["integer"] = std::int64_t {-5'000'000'000};
    dictionary["real"] = 3.0;
    // Holds characters that must be escaped in XML, plus non-ASCII UTF-8.
    dictionary["text"] = "a < b & \"c\" — ü";
    dictionary["data"] = Data {0, 1, 2, 255};
    dictionary["date"] = Date {1330837567};
    dictionary["array"] = Value::Array {Value("x"), Value(1), Value(Value::Array {})};
    dictionary["empty"] = Value::Dictionary {};
    const Value original(dictionary);

    const auto file = folder.path() / "round.plist";
    ASSERT_TRUE(PropertyList::write(file, original).ok());
    const Result<Value> read = PropertyList::read(file);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, original);
}

// A control character in one string (a peer's name, say) must not make the whole file unreadable.
TEST(PropertyList, ControlCharactersAreWrittenAsReplacements)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "names.plist";
    // The explicit length 3 keeps the string to M followed by the two control bytes 0x01 and 0x1B.
    ASSERT_TRUE(
        PropertyList::write(file, Value(Value::Array {Value("Alice"), Value(std::string("M\x01\x1B", 3))})).ok());
    const Result<Value> read = PropertyList::read(file);
    ASSERT_TRUE(read.ok()) << read.error();
    // Each of the two control bytes becomes one U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(*read, Value(Value::Array {Value("Alice"), Value("M\xEF\xBF\xBD\xEF\xBF\xBD")}));
}

TEST(PropertyList, DamagedInputGivesAnErrorNotACrash)
{
    // Builds 100000 opening array tags with no closing ones, and the parser must return an error
    // for this depth instead of crashing.
    std::string deep;
    for (int level = 0; level < 100000; ++level)
        deep += "<array>";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not xml", "hello world"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><tr"},
        {"no plist root", "<dict><key>a</key><true/></dict>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"unknown element", "<plist><dict><key>a</key><banana/></dict></plist>"},
        {"bad integer", "<plist><integer>12x</integer></plist>"},
        {"bad base64", "<plist><data>!!!</data></plist>"},
        {"deep nesting", "<plist>" + deep + "</plist>"},
    };
    for (const auto& testCase : cases) {
        const Result<Value> parsed = parseText(testCase.text);
        EXPECT_FALSE(parsed.ok()) << testCase.name;
    }
}

TEST(PropertyList, WriteIsAtomicAndLeavesNoTemporaryFile)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "peers.plist";
    ASSERT_TRUE(PropertyList::write(file, Value(Value::Array {Value("one")})).ok());
    ASSERT_TRUE(PropertyList::write(file, Value(Value::Array {Value("one"), Value("two")})).ok());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    // A single entry means the second write replaced the file and left no temporary file behind.
    EXPECT_EQ(entries, 1u);
    // Two elements show that the read sees the second write's content.
    EXPECT_EQ(PropertyList::read(file)->asArray()->size(), 2u);
}

} // namespace
} // namespace orbisend
