/*
 * An owner for a POSIX descriptor, plus loops that move whole buffers through writev and preadv.
 * The owner closes in its destructor, in move assignment and in close(), and a moved-from object
 * holds -1, so nothing closes twice. The loops pass the pieces to each call in iovec arrays of
 * fixed size, retry on EINTR, and keep a piece index and an offset, so a partial transfer resumes
 * where the last call stopped.
 */
#include "foundation/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace orbisend {

FileDescriptor::~FileDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{ }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this guard, a self-move would close the descriptor and keep its stale number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

std::error_code FileDescriptor::close()
{
    if (m_descriptor < 0)
        return {};
    // Linux releases the descriptor even when close fails, also on EINTR: never retry.
    const int result = ::close(std::exchange(m_descriptor, -1));
    // An empty code means the close succeeded, or that nothing was open.
    return result == 0 ? std::error_code {} : lastSystemError();
}

std::error_code lastSystemError() { return {errno, std::system_category()}; }

TransferredBytes writeAll(const FileDescriptor& file, std::span<const std::uint8_t> bytes)
{
    // A single buffer goes as a list of one piece.
    return writeAll(file, std::span<const std::span<const std::uint8_t>>(&bytes, 1));
}

TransferredBytes writeAll(const FileDescriptor& file, std::span<const std::span<const std::uint8_t>> pieces)
{
    TransferredBytes done;
    std::size_t piece = 0;
    std::size_t offset = 0; // into pieces[piece]
    while (piece < pieces.size()) {
        std::array<iovec, 64> vectors {};
        std::size_t count = 0;
        // Only the current piece starts at offset. Empty or finished pieces are skipped, so no
        // iovec has length zero, and at most 64 go per call.
        for (std::size_t index = piece; index < pieces.size() && count < vectors.size(); ++index) {
            const std::size_t skip = index == piece ? offset : 0;
            if (pieces[index].size() > skip)
                vectors[count++]
                    = {const_cast<std::uint8_t*>(pieces[index].data() + skip), pieces[index].size() - skip};
        }
        if (count == 0)
            break;
        const ssize_t result = ::writev(file.get(), vectors.data(), static_cast<int>(count));
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0) {
            done.error = lastSystemError();
            break;
        }
        // A write of zero bytes with data pending counts as a full disk, instead of looping
        // forever.
        if (result == 0) {
            done.error = std::make_error_code(std::errc::no_space_on_device);
            break;
        }
        done.count += static_cast<std::size_t>(result);
        // This spreads the written count across the pieces: with pieces of 3 and 5 bytes and 4
        // bytes written, piece 0 is done and offset becomes 1 in piece 1.
        for (std::size_t left = static_cast<std::size_t>(result); left > 0;) {
            const std::size_t step = std::min(left, pieces[piece].size() - offset);
            offset += step;
            left -= step;
            if (offset == pieces[piece].size()) {
                ++piece;
                offset = 0;
            }
        }
    }
    return done;
}

TransferredBytes readAllAt(const FileDescriptor& file, std::span<std::uint8_t> buffer, std::uint64_t offset)
{
    return readAllAt(file, std::span<const std::span<std::uint8_t>>(&buffer, 1), offset);
}

TransferredBytes readAllAt(
    const FileDescriptor& file, std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset)
{
    TransferredBytes done;
    std::size_t piece = 0;
    std::size_t into = 0; // into pieces[piece]
    while (piece < pieces.size()) {
        // A block of 5000-byte chunks is about 200 pieces: one call for most blocks.
        std::array<iovec, 256> vectors {};
        std::size_t count = 0;
        for (std::size_t index = piece; index < pieces.size() && count < vectors.size(); ++index) {
            const std::size_t skip = index == piece ? into : 0;
            if (pieces[index].size() > skip)
                vectors[count++] = {pieces[index].data() + skip, pieces[index].size() - skip};
        }
        if (count == 0)
            break;
        const ssize_t result
            = ::preadv(file.get(), vectors.data(), static_cast<int>(count), static_cast<off_t>(offset + done.count));
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0) {
            done.error = lastSystemError();
            break;
        }
        // Zero is the end of the file: the count stays below the total and there is no error.
        if (result == 0)
            break;
        done.count += static_cast<std::size_t>(result);
        for (std::size_t left = static_cast<std::size_t>(result); left > 0;) {
            const std::size_t step = std::min(left, pieces[piece].size() - into);
            into += step;
            left -= step;
            if (into == pieces[piece].size()) {
                ++piece;
                into = 0;
            }
        }
        // Empty pieces after the one just filled are passed over, so the loop ends once only empty
        // pieces remain.
        while (piece < pieces.size() && into == pieces[piece].size()) {
            ++piece;
            into = 0;
        }
    }
    return done;
}

} // namespace orbisend
