#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"

namespace orbisend {

// The receiver's private folder of interrupted items (in the Library, never in the photo
// library): each item's received prefix, and a small record of whose it is (the peer's key),
// which item (its identity), its size, the bytes held and when. A record says "held" only of
// bytes already flushed to the disk, so a kill leaves a record that is true. Items of an
// unfinished list that were stored are recorded too, so a resumed list does not send them again.
// Bounded: a total size cap (the oldest prefixes go first, the newest is cut to the cap), an age
// limit and a number of records. Main thread only.
struct PartialLimits {
    std::uint64_t totalBytes = 2ull << 30;
    double maximumAge = 7 * 24 * 3600.0;
    std::size_t mostRecords = 4096;
};

class PartialStore {
public:
    using Limits = PartialLimits;
    // What this side holds of one item of one peer.
    struct Holding {
        std::string identity;
        std::uint64_t size = 0;
        std::uint64_t held = 0;
        bool stored = false;
        // The item's digest saved at a mark within what is held (ItemDigest::checkpoint), or empty.
        std::string digest;
    };

    // now: seconds since 1970 (a test's clock, or the wall clock).
    PartialStore(std::filesystem::path folder, FileSystem& files, std::function<double()> now, Limits limits = {});

    void setTotalBytes(std::uint64_t bytes) { m_limits.totalBytes = bytes; }
    const std::filesystem::path& folder() const { return m_folder; }

    // What is held of the peer's items and is still true (the bytes are there), newest first.
    std::vector<Holding> holdingsOf(const std::string& peerKey);
    // The prefix this side holds of that item of that peer, when it has exactly this size.
    std::optional<Holding> holding(const std::string& peerKey, const std::string& identity, std::uint64_t size);

    // Opens the item's partial file to receive into, cut to offset (0: afresh), and records it.
    // Nothing when the record does not hold offset bytes of an item of this size, or on a disk
    // error: the caller then starts nothing.
    std::unique_ptr<OutputFile> open(
        const std::string& peerKey, const std::string& identity, std::uint64_t size, std::uint64_t offset);
    std::filesystem::path partialFile(const std::string& peerKey, const std::string& identity) const;
    // Flushes the stream, then records what it holds: the record never runs ahead of the disk.
    // digest: the item's digest saved at its latest mark, kept when it lies within what is held.
    bool checkpoint(OutputFile& stream, const std::string& peerKey, const std::string& identity, std::uint64_t size,
        const std::string& digest = {});
    // The item was stored: its bytes are gone from here; within a list, the record stays.
    void markStored(const std::string& peerKey, const std::string& identity, std::uint64_t size);
    // The same for a list's batch of stored items, whose bytes were moved out of this folder:
    // one line each appended to the peer's log of stored items, which rides on the library's
    // next flush instead of a file and two flushes per item.
    struct StoredItem {
        std::string identity;
        std::uint64_t size = 0;
    };
    void markStored(const std::string& peerKey, std::span<const StoredItem> items);
    void discard(const std::string& peerKey, const std::string& identity);
    // A list ended: the records of its stored items have done their work.
    void forgetStored(const std::string& peerKey);
    // Applies the limits: expired records, prefixes without a record or bytes, the size cap.
    void prune();
    // Bytes of prefixes held, for tests and the settings.
    std::uint64_t heldBytes();

private:
    struct Record {
        std::string peerKey;
        std::string identity;
        std::uint64_t size = 0;
        std::uint64_t held = 0;
        double time = 0.0;
        bool stored = false;
        std::string name;
        std::string digest;
    };

    std::string nameOf(const std::string& peerKey, const std::string& identity) const;
    std::filesystem::path recordFile(const std::string& name) const { return m_folder / (name + ".rec"); }
    std::filesystem::path bytesFile(const std::string& name) const { return m_folder / (name + ".part"); }
    std::optional<Record> readRecord(const std::string& name) const;
    std::filesystem::path storedLog(const std::string& peerKey) const;
    // The log's records, newest last, at most mostRecords of them; nothing when it does not read.
    std::optional<std::vector<Record>> readStoredLog(const std::filesystem::path& log) const;
    void pruneStoredLogs();
    static std::string recordText(const Record& record);
    bool writeRecord(const Record& record);
    void remove(const std::string& name);
    std::vector<Record> records();

    std::filesystem::path m_folder;
    FileSystem& m_files;
    std::function<double()> m_now;
    Limits m_limits;
};

} // namespace orbisend
