#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "foundation/FileSystem.h"

namespace orbisend {

// Where the bytes of an item being sent come from. The running item's source is read by one
// reader at a time: the loop, or the thread that reads a large item ahead.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Bytes read, or a negative number on a read error.
    virtual std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) = 0;
    // The same into several pieces in order, each filled before the next.
    virtual std::int64_t readPieces(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset)
    {
        return readPieceByPiece(
            pieces, offset, [this](std::span<std::uint8_t> piece, std::uint64_t at) { return read(piece, at); });
    }
};

// A file on disk, of the size its item was announced with; a file that could not be opened
// fails every read.
class FileSource final : public ByteSource {
public:
    FileSource(std::unique_ptr<InputFile> file, std::uint64_t size)
        : m_file(std::move(file))
        , m_size(size)
    { }
    std::uint64_t size() const override { return m_size; }
    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        return m_file ? m_file->read(buffer, offset) : -1;
    }
    std::int64_t readPieces(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset) override
    {
        return m_file ? m_file->readPieces(pieces, offset) : -1;
    }

private:
    std::unique_ptr<InputFile> m_file;
    std::uint64_t m_size;
};

} // namespace orbisend
