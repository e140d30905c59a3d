#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace orbisend {

// A file being downloaded into, open for appending. Nothing is gathered in memory: when append
// succeeds the bytes were handed to the kernel, so size() is what the file holds.
class CacheOutputFile {
public:
    virtual ~CacheOutputFile() = default;
    [[nodiscard]] virtual Status append(std::span<const std::uint8_t> bytes) = 0;
    virtual std::uint64_t size() const = 0;
};

// The seam between the download cache and the disk, so tests can make any step fail the way a
// full or read-only disk does. Besides plain files it keeps a small record beside each cached
// file (an extended attribute): the address, key and validator the file was downloaded with,
// which is what a damaged index is rebuilt from. On a file system without extended attributes
// records are simply absent.
class CacheFileSystem {
public:
    virtual ~CacheFileSystem() = default;

    [[nodiscard]] virtual Status createFolder(const std::filesystem::path& folder) = 0;
    // Names of the plain files in folder (no sub-folders), unsorted.
    virtual std::vector<std::string> fileNames(const std::filesystem::path& folder) = 0;
    enum class Creation { Created, AlreadyExists, Failed };
    // Creates an empty file unless something of that name exists.
    virtual Creation createNewFile(const std::filesystem::path& file) = 0;
    virtual std::optional<std::uint64_t> fileSize(const std::filesystem::path& file) = 0;
    [[nodiscard]] virtual Status truncate(const std::filesystem::path& file) = 0;
    virtual void remove(const std::filesystem::path& file) = 0;
    // Removes the folder with everything in it.
    virtual void removeFolder(const std::filesystem::path& folder) = 0;
    virtual Result<std::unique_ptr<CacheOutputFile>> openForAppending(const std::filesystem::path& file) = 0;

    virtual std::optional<std::string> readRecord(const std::filesystem::path& file) = 0;
    [[nodiscard]] virtual Status writeRecord(const std::filesystem::path& file, std::string_view record) = 0;
    virtual void removeRecord(const std::filesystem::path& file) = 0;

    virtual Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes) = 0;
    // A temporary name in the same folder, then a rename over the file.
    [[nodiscard]] virtual Status writeFileAtomically(const std::filesystem::path& file, std::string_view text) = 0;

    static CacheFileSystem& posix();
};

} // namespace orbisend
