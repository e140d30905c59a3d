#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbisend {

// What a cached file remembers of its own download, kept beside the file by CacheFileSystem:
// the address and index key it belongs to, whether it is complete, and the server's validator
// and total length from the latest answer. A resumed download sends the validator back with
// "If-Range", so a file that changed on the server is fetched whole instead of spliced; a
// damaged index is rebuilt from these records.
struct KPCacheFileRecord {
    std::string URL;
    std::string key;
    bool finished = false;
    // The strong "ETag", else "Last-Modified"; empty when the server sent neither.
    std::string validator;
    // The whole file's length as the server gave it; -1 when unknown.
    std::int64_t length = -1;

    std::string serialize() const;
    // Nothing for text that is not a record this program wrote (records come from the disk).
    static std::optional<KPCacheFileRecord> parse(std::string_view text);

    bool operator==(const KPCacheFileRecord&) const = default;
};

} // namespace orbisend
