#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/ItemIdentity.h"

namespace orbisend {

// The sender's saved digests of the items it sends to peers that keep what arrived (in the
// Library): one small file per peer and item, with the digest's state at each mark passed. When
// a later process resumes the item, it reads the file from the nearest mark before the peer's
// prefix ends instead of from its start. Nothing here is trusted: a record that does not read,
// or a wrong state, costs reading the prefix (a wrong state also fails the item's digest check).
// Records go once their item is stored or discarded; bounded in number and age. One thread.
struct DigestCheckpointLimits {
    std::size_t mostRecords = 32;
    double maximumAge = 7 * 24 * 3600.0;
    // About 11,000 marks: items up to 170 GiB keep all of theirs.
    std::uintmax_t largestRecord = 1u << 20;
};

class DigestCheckpoints {
public:
    using Limits = DigestCheckpointLimits;
    // now: seconds since 1970 (a test's clock, or the wall clock).
    DigestCheckpoints(std::filesystem::path folder, std::function<double()> now, Limits limits = {});

    // Notes the digest's state of that item at a mark. A record of another size is started over.
    void add(const std::string& peerKey, const std::string& identity, std::uint64_t size, const std::string& state);
    // The saved digest nearest before offset (its length at most offset), if any reads.
    std::optional<ItemDigest> nearest(
        const std::string& peerKey, const std::string& identity, std::uint64_t size, std::uint64_t offset) const;
    void remove(const std::string& peerKey, const std::string& identity);
    void removePeer(const std::string& peerKey);
    // Expired records, and the oldest past the number allowed.
    void prune();

    const std::filesystem::path& folder() const { return m_folder; }

private:
    struct Record {
        std::string peerKey;
        std::string identity;
        std::uint64_t size = 0;
        double time = 0.0;
        // The saved states that read, in the order written.
        std::vector<ItemDigest> marks;
    };
    std::filesystem::path fileOf(const std::string& peerKey, const std::string& identity) const;
    std::optional<Record> read(const std::filesystem::path& file) const;

    std::filesystem::path m_folder;
    std::function<double()> m_now;
    Limits m_limits;
    // The record being added to, and the last mark it holds: a resumed item's marks before that
    // are not written twice.
    std::filesystem::path m_current;
    std::uint64_t m_currentMark = 0;
};

} // namespace orbisend
