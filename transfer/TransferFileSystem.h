#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace orbisend {

// A file being received. Writes may be gathered before they reach the disk, so finish() must
// succeed before the file is read; size() counts every byte accepted so far.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // Returns how many bytes were accepted; fewer than given means the write failed.
    virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;
    // Puts every accepted byte into the file; false when some could not be written.
    virtual bool finish() = 0;
    virtual std::uint64_t size() const = 0;
};

// A file being sent, read at any offset.
class InputFile {
public:
    virtual ~InputFile() = default;
    // Reads up to buffer.size() bytes at offset; a negative result is a read error.
    virtual std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) = 0;
    virtual std::uint64_t size() const = 0;
};

// The seam between the transfer and the disk, so tests can make writes fail like a full disk.
class TransferFileSystem {
public:
    virtual ~TransferFileSystem() = default;
    // Creates or truncates the file; nullptr when it cannot be opened.
    virtual std::unique_ptr<OutputFile> createOutputFile(const std::filesystem::path& file) = 0;
    virtual std::unique_ptr<InputFile> openInputFile(const std::filesystem::path& file) = 0;

    static TransferFileSystem& posix();
};

} // namespace orbisend
