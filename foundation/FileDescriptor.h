#pragma once

#include <cstdint>
#include <span>
#include <system_error>

namespace orbisend {

// Owns one open file descriptor and closes it exactly once: on close(), on destruction or when
// another one is moved in. Moves, never copies.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }
    // Closes now and tells why close failed: on some file systems the first news of a failed
    // write. The descriptor is gone either way.
    [[nodiscard]] std::error_code close();

private:
    int m_descriptor = -1;
};

// How far a whole-buffer read or write got, and why it stopped short.
struct TransferredBytes {
    std::size_t count = 0;
    std::error_code error;
};

// Writes every byte at the file position, going on after interrupted and short writes.
[[nodiscard]] TransferredBytes writeAll(const FileDescriptor& file, std::span<const std::uint8_t> bytes);
// The same for several pieces in order, in as few calls as the system allows.
[[nodiscard]] TransferredBytes writeAll(
    const FileDescriptor& file, std::span<const std::span<const std::uint8_t>> pieces);
// Fills the buffer from offset on; a count below the buffer's size without an error is the end
// of the file.
[[nodiscard]] TransferredBytes readAllAt(
    const FileDescriptor& file, std::span<std::uint8_t> buffer, std::uint64_t offset);
// The same into several pieces in order, in as few calls as the system allows.
[[nodiscard]] TransferredBytes readAllAt(
    const FileDescriptor& file, std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset);
// The current errno as an error code.
std::error_code lastSystemError();

} // namespace orbisend
