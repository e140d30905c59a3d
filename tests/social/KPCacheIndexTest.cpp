/*
 * Checks the cache index's property-list reader and writer, its lookups after edits, the
 * Content-Range header parser and the per-file record's round trip. The reader tests feed
 * hand-built property lists, made with the plist and entry helpers, into read. They then compare
 * the result with the expected entries and with what the shared property list writer produces for
 * the same index.
 */
#include <gtest/gtest.h>

#include "foundation/PropertyList.h"
#include "social/HTTPContentRange.h"
#include "social/KPCacheFileRecord.h"
#include "social/KPCacheIndex.h"

namespace orbisend {
namespace {

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

std::string entry(const std::string& url, const std::string& path, const char* finished)
{
    return "<dict><key>URL</key><string>" + url + "</string><key>FilePath</key><string>" + path
        + "</string><key>Finished</key>" + finished + "</dict>";
}

TEST(KPCacheIndex, ReadingKeepsGoodEntriesInOrderAndDropsTheRest)
{
    // Of Album's six items only the first two are good. The "/x/.." path, the empty URL, the
    // string Finished and the bare string are dropped. The Broken key, whose value is not an
    // array, is the fifth drop counted below.
    const std::string text
        = plist("<dict><key>Album</key><array>" + entry("http://a/1", "/old/home/downloadedFile0", "<true/>")
            + entry("http://a/2", "downloadedFile1", "<false/>") + entry("http://a/3", "/x/..", "<true/>")
            + entry("", "downloadedFile3", "<true/>") + entry("http://a/4", "downloadedFile4", "<string>yes</string>")
            + "<string>not an entry</string></array><key>Broken</key><string>x</string><key>Album/Summer</key><array>"
            + entry("http://a/cover", "/c/Summer", "<true/>") + "</array></dict>");
    const auto read = KPCacheIndex::read(bytesOf(text), "/cache");
    ASSERT_TRUE(read) << read.error();
    const KPCacheIndex& index = read->index;
    EXPECT_EQ(read->droppedEntries, 5u);
    EXPECT_EQ(index.keys(), (std::vector<std::string> {"Album", "Album/Summer"}));
    // Only the last component of a path is kept, placed under /cache: "/old/home/downloadedFile0"
    // becomes "/cache/downloadedFile0", and a relative name is also placed under /cache.
    EXPECT_EQ(index.entries("Album"),
        (std::vector<KPCacheEntry> {
            {"http://a/1", "/cache/downloadedFile0", true}, {"http://a/2", "/cache/downloadedFile1", false}}));
    // A lookup by address alone finds the entry under any key; "/c/Summer" likewise becomes
    // "/cache/Summer".
    EXPECT_EQ(index.entry("http://a/cover")->FilePath, "/cache/Summer");

    // Written and read again, it is the same index, in the property list writer's own text.
    const std::string written = KPCacheIndex::serialize(index.snapshot());
    EXPECT_EQ(written, PropertyList::serialize(index.toValue()));
    const auto again = KPCacheIndex::read(bytesOf(written), "/cache");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->index.toValue(), index.toValue());
    KPCacheIndex escapes;
    escapes.append("A&B <x>", {"http://a/?x=1&y=<2>", "/cache/f", false});
    escapes.append("Empty", {"u", "/cache/g", true});
    // The Empty key's only entry is removed, and both writers must still agree on whatever that
    // leaves for the key.
    escapes.remove("Empty", "u");
    EXPECT_EQ(KPCacheIndex::serialize(escapes.snapshot()), PropertyList::serialize(escapes.toValue()));
    EXPECT_EQ(KPCacheIndex::serialize({}), PropertyList::serialize(Value(Value::Dictionary {})));
}

TEST(KPCacheIndex, WhatIsNotAnIndexIsAnError)
{
    // A cut-off document, an array root, empty input and JSON are each refused, while an empty
    // dictionary is a valid empty index.
    for (const std::string& text : {std::string("<plist"), plist("<array/>"), std::string(), std::string("{}")})
        EXPECT_FALSE(KPCacheIndex::read(bytesOf(text), "/cache")) << text;
    EXPECT_TRUE(KPCacheIndex::read(bytesOf(plist("<dict/>")), "/cache"));
}

TEST(KPCacheIndex, LookupsFollowReplacementsAndRemovals)
{
    KPCacheIndex index;
    index.append("A", {"u1", "/c/f1", false});
    index.append("A", {"u2", "/c/f2", false});
    index.append("A", {"u1", "/c/f3", true});
    index.append("B", {"u2", "/c/f4", true});
    EXPECT_EQ(index.entry("u1", "A")->FilePath, "/c/f1");
    // With no key given, keys are searched in sorted order, so A's u2 entry is found before B's.
    EXPECT_EQ(index.entry("u2")->FilePath, "/c/f2") << "keys in sorted order";
    // Replaces the first u1 entry under A, the one at f1, in place, leaving f3 behind it.
    index.replaceOrAppend("A", {"u1", "/c/f1", true});
    EXPECT_TRUE(index.entry("u1", "A")->Finished);
    EXPECT_TRUE(index.remove("A", "u1"));
    EXPECT_EQ(index.entry("u1", "A")->FilePath, "/c/f3") << "the next entry of the address comes forward";
    EXPECT_TRUE(index.removeExactly("A", {"u2", "/c/f2", false}));
    // B's u2 entry is Finished, so an exact match that says unfinished removes nothing.
    EXPECT_FALSE(index.removeExactly("B", {"u2", "/c/f4", false}));
    EXPECT_EQ(index.entry("u2")->FilePath, "/c/f4");
    EXPECT_EQ(index.size(), 2u);
}

TEST(HTTPContentRange, Parsing)
{
    struct Case {
        const char* header;
        std::optional<std::uint64_t> first, last, total;
        bool valid;
    };
    // The rows show these rules. Surrounding spaces are allowed. A range that ends before it
    // starts, or reaches the total, is refused. "*" can stand for the unknown total or for an
    // unsatisfied range, but not both. A number too large for 64 bits, or a missing total, is
    // refused.
    const Case cases[] = {
        {"bytes 0-99/100", 0, 99, 100, true},
        {"bytes 100-199/*", 100, 199, std::nullopt, true},
        {"bytes */5000", std::nullopt, std::nullopt, 5000, true},
        {"  bytes 5-5/6 ", 5, 5, 6, true},
        {"bytes 10-9/100", {}, {}, {}, false},
        {"bytes 0-100/100", {}, {}, {}, false},
        {"bytes */*", {}, {}, {}, false},
        {"items 0-1/2", {}, {}, {}, false},
        {"bytes -1-5/10", {}, {}, {}, false},
        {"bytes 0-99999999999999999999/1", {}, {}, {}, false},
        {"bytes 0-1", {}, {}, {}, false},
        {"", {}, {}, {}, false},
    };
    for (const Case& row : cases) {
        const auto parsed = HTTPContentRange::parse(row.header);
        ASSERT_EQ(parsed.has_value(), row.valid) << row.header;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->first, row.first) << row.header;
        EXPECT_EQ(parsed->last, row.last) << row.header;
        EXPECT_EQ(parsed->total, row.total) << row.header;
    }
}

TEST(KPCacheFileRecord, RoundTripAndRefusals)
{
    const KPCacheFileRecord record {"http://a/1", "Album", true, "\"tag\"", 42};
    EXPECT_EQ(KPCacheFileRecord::parse(record.serialize()), record);
    // A record built from only the address and key reads back with a length of -1.
    EXPECT_EQ(KPCacheFileRecord::parse(KPCacheFileRecord {"http://a/1", "K"}.serialize())->length, -1);
    // Refused in turn: empty text, a JSON array, an empty URL, a missing Key, a Finished that is
    // not a boolean, and truncated JSON.
    for (const char* text :
        {"", "[]", "{\"URL\":\"\",\"Key\":\"k\",\"Finished\":true}", "{\"URL\":\"u\",\"Finished\":true}",
            "{\"URL\":\"u\",\"Key\":\"k\",\"Finished\":1}", "{\"URL\":\"u\",\"Key\":\"k\""})
        EXPECT_FALSE(KPCacheFileRecord::parse(text)) << text;
}

} // namespace
} // namespace orbisend
