#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace orbisend {

// The "Received" list: what arrived, when, from whom and where it went. Kept in the Library
// folder ("received.plist", written whole and atomically after every transfer) and cut to the
// latest mostEntries transfers of at most mostItems items each, so a long life or a peer that
// sends a million photos cannot grow it without end. A missing or damaged file reads as an
// empty list. Main thread only.
class ReceivedHistory {
public:
    static constexpr const char* fileName = "received.plist";
    static constexpr std::size_t mostEntries = 200;
    static constexpr std::size_t mostItems = 500;

    struct Item {
        // "photo", "video" or "contact".
        std::string kind;
        // The file's name in the library, or the person's name.
        std::string name;
        // Where it went: the file's path, or the address book.
        std::string place;
    };
    struct Entry {
        // Seconds since 1970.
        double time = 0;
        std::string peer;
        std::vector<Item> items;
        // Items beyond mostItems, counted but not listed.
        std::size_t itemsLeftOut = 0;
    };

    explicit ReceivedHistory(std::filesystem::path file);

    // Oldest first.
    std::vector<Entry> entries() const;
    // Appends entry (its items cut to mostItems), drops the oldest beyond mostEntries, and writes
    // the list.
    [[nodiscard]] Status add(Entry entry);

private:
    std::filesystem::path m_file;
};

} // namespace orbisend
