#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "foundation/Packet.h"

namespace orbisend {

// A file being written. Writes may be gathered before they reach the disk, so finish() must
// succeed before the file is read; size() counts every byte accepted so far.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Returns how many bytes were accepted; fewer than given means the write failed.
    virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;
    // The same for a received packet: the file may keep the packet itself, rather than a copy of
    // its bytes, until it writes it with the next ones.
    virtual std::size_t writePacket(const Packet& packet) { return write(packet.bytes()); }
    // Puts every accepted byte into the file; false when some could not be written.
    virtual bool finish() = 0;
    virtual std::uint64_t size() const = 0;
    // Finishes and waits until the bytes are on the disk.
    [[nodiscard]] virtual std::error_code sync() = 0;
    // Finishes and closes; a close that fails may be the first news of a lost write.
    [[nodiscard]] virtual std::error_code close() = 0;
    // Why the first write, finish, sync or close that failed did.
    virtual std::error_code error() const = 0;
};

// Reads pieces in order through read(buffer, offset), each filled before the next, for readers
// without a scattered read of their own: the bytes read, or read's negative result on an error.
template <typename Read>
std::int64_t readPieceByPiece(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset, Read&& read)
{
    std::int64_t total = 0;
    for (const auto piece : pieces) {
        const std::int64_t got = read(piece, offset + static_cast<std::uint64_t>(total));
        if (got < 0)
            return got;
        total += got;
        if (static_cast<std::size_t>(got) < piece.size())
            break;
    }
    return total;
}

// A file being read, at any offset.
class InputFile {
public:
    virtual ~InputFile() = default;
    // Reads up to buffer.size() bytes at offset, fewer only at the end of the file; a negative
    // result is a read error, told by error().
    virtual std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) = 0;
    // The same into several pieces in order, filling each before the next.
    virtual std::int64_t readPieces(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset)
    {
        return readPieceByPiece(
            pieces, offset, [this](std::span<std::uint8_t> piece, std::uint64_t at) { return read(piece, at); });
    }
    virtual std::uint64_t size() const = 0;
    virtual std::error_code error() const = 0;
};

// Whether a new file may take the place of one of the same name; Append keeps what a file holds
// and writes after its end (a file that is not there yet is made).
enum class CreateMode { ReplaceExisting, NewOnly, Append };
enum class RenameMode { ReplaceExisting, NewOnly };

// The seam between the app and the disk for everything that writes: the transfer's received
// items, the address book, the photo library and every atomic write. Tests put a
// FaultInjectingFileSystem in its place to make any step fail as a full or broken disk would.
// Errors are the system's codes, so callers can tell "name taken" from "disk full".
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens the file for writing from its start; NewOnly fails with file_exists on a taken name.
    [[nodiscard]] virtual std::unique_ptr<OutputFile> createFile(
        const std::filesystem::path& file, CreateMode mode, std::error_code& error)
        = 0;
    [[nodiscard]] virtual std::unique_ptr<InputFile> openFile(const std::filesystem::path& file, std::error_code& error)
        = 0;
    // NewOnly fails with file_exists when the target is taken, also where the file system has no
    // such rename of its own.
    [[nodiscard]] virtual std::error_code rename(
        const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode)
        = 0;
    // A second name for the same file (a hard link): cross_device_link, operation_not_permitted
    // or too_many_links where the file system cannot.
    [[nodiscard]] virtual std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& name)
        = 0;
    [[nodiscard]] virtual std::error_code remove(const std::filesystem::path& file) = 0;
    // Puts a file, or a folder's list of names (after a create, rename or remove), on the disk.
    [[nodiscard]] virtual std::error_code sync(const std::filesystem::path& fileOrFolder) = 0;
    // Puts everything written to the file system that holds the path on the disk: one flush for
    // many files, where syncing each would cost one each.
    [[nodiscard]] virtual std::error_code syncFileSystemOf(const std::filesystem::path& anyPath) = 0;

    // The transfer's calls: a new or truncated file, or an existing one; nullptr when it cannot
    // be opened.
    std::unique_ptr<OutputFile> createOutputFile(const std::filesystem::path& file);
    std::unique_ptr<InputFile> openInputFile(const std::filesystem::path& file);

    // The real disk.
    static FileSystem& posix();
};

} // namespace orbisend
