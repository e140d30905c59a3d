/*
 * Wraps the POSIX cache file system and forwards every call to it, adding three switches that a
 * test sets on the public fields. Each file opened for appending is wrapped in a LimitedFile that
 * holds a reference to this object. That means one appendLimit is spent across all open files
 * together, and this object must outlive them. When keepsRecords is false, record reads find
 * nothing and record writes fail, but record removal still reaches the disk.
 */
#pragma once

#include <optional>

#include "social/CacheFileSystem.h"

namespace orbisend {

// The cache's file system with faults switched on by a test: appends that stop after a number
// of bytes (a full disk), a file system that keeps no records, and counted index writes.
// Everything else goes to the real disk.
class FaultyCacheFileSystem final : public CacheFileSystem {
public:
    // Appends fail once this many bytes were appended through this file system in all.
    std::optional<std::uint64_t> appendLimit;
    bool keepsRecords = true;
    // Incremented before the call is forwarded, so failed atomic writes are counted too.
    int indexWrites = 0;

    Status createFolder(const std::filesystem::path& folder) override { return real().createFolder(folder); }
    std::vector<std::string> fileNames(const std::filesystem::path& folder) override
    {
        return real().fileNames(folder);
    }
    Creation createNewFile(const std::filesystem::path& file) override { return real().createNewFile(file); }
    std::optional<std::uint64_t> fileSize(const std::filesystem::path& file) override { return real().fileSize(file); }
    Status truncate(const std::filesystem::path& file) override { return real().truncate(file); }
    void remove(const std::filesystem::path& file) override { real().remove(file); }
    void removeFolder(const std::filesystem::path& folder) override { real().removeFolder(folder); }
    Result<std::unique_ptr<CacheOutputFile>> openForAppending(const std::filesystem::path& file) override
    {
        Result<std::unique_ptr<CacheOutputFile>> opened = real().openForAppending(file);
        // A failed open is returned as it is, without a wrapper.
        if (!opened)
            return opened;
        return std::unique_ptr<CacheOutputFile>(std::make_unique<LimitedFile>(*this, std::move(*opened)));
    }
    std::optional<std::string> readRecord(const std::filesystem::path& file) override
    {
        return keepsRecords ? real().readRecord(file) : std::nullopt;
    }
    Status writeRecord(const std::filesystem::path& file, std::string_view record) override
    {
        if (!keepsRecords)
            return Error {"no records here"};
        return real().writeRecord(file, record);
    }
    void removeRecord(const std::filesystem::path& file) override { real().removeRecord(file); }
    Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes) override
    {
        return real().readFile(file, maxBytes);
    }
    Status writeFileAtomically(const std::filesystem::path& file, std::string_view text) override
    {
        ++indexWrites;
        return real().writeFileAtomically(file, text);
    }

private:
    static CacheFileSystem& real() { return CacheFileSystem::posix(); }

    class LimitedFile final : public CacheOutputFile {
    public:
        LimitedFile(FaultyCacheFileSystem& owner, std::unique_ptr<CacheOutputFile> file)
            : m_owner(owner)
            , m_file(std::move(file))
        { }
        Status append(std::span<const std::uint8_t> bytes) override
        {
            if (m_owner.appendLimit) {
                // Example: with a limit of 10, appending 4 bytes leaves 6. Appending 8 then writes
                // only the first 6, sets the limit to 0 and fails, so every later non-empty append
                // fails at once. An empty append still passes, because room 0 is not less than
                // size 0.
                const std::uint64_t room = std::min<std::uint64_t>(*m_owner.appendLimit, bytes.size());
                if (room < bytes.size()) {
                    (void)m_file->append(bytes.first(static_cast<std::size_t>(room)));
                    *m_owner.appendLimit = 0;
                    return Error {"No space left on device"};
                }
                *m_owner.appendLimit -= room;
            }
            // By here the limit has already been lowered by this size, even if this forwarded
            // append then fails.
            return m_file->append(bytes);
        }
        std::uint64_t size() const override { return m_file->size(); }

    private:
        // Every LimitedFile reads and lowers this owner's appendLimit, which is how the byte
        // budget is shared.
        FaultyCacheFileSystem& m_owner;
        std::unique_ptr<CacheOutputFile> m_file;
    };
};

} // namespace orbisend
