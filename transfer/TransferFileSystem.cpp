/*
 * Opens files for the transfer through POSIX calls and hands them out behind the OutputFile and
 * InputFile interfaces. Each file owns its descriptor through Descriptor, which closes it when the
 * file object is destroyed. Writes gather in a 64 KiB buffer that goes to the kernel when the next
 * piece would overflow it, and on finish; pieces of 64 KiB or more go straight to the kernel.
 * After one short write the output file refuses everything. Reads use pread at an explicit offset,
 * so no file position is kept between calls.
 */
#include "transfer/TransferFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orbisend {

namespace {

// Owns one descriptor; copying is deleted so that a descriptor is closed by one object only.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    ~Descriptor()
    {
        // A negative value means there is no descriptor to close.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

    // Asks fstat for the size; a failed fstat reads as 0, the same as an empty file.
    std::uint64_t size() const
    {
        struct stat status { };
        return ::fstat(m_descriptor, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    }

private:
    int m_descriptor;
};

// Chunks arrive 5000 bytes at a time; handing the kernel 64 KiB at once costs about a third of
// the time of one write per chunk, because whole pages are filled in one go.
class PosixOutputFile final : public OutputFile {
public:
    static constexpr std::size_t gatherSize = 64 * 1024;

    explicit PosixOutputFile(int descriptor)
        : m_file(descriptor)
    {
        m_pending.reserve(gatherSize);
    }
    ~PosixOutputFile() override { finish(); }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    std::size_t write(std::span<const std::uint8_t> bytes) override
    {
        // Once a write has fallen short, every later write returns 0 without touching the file.
        if (m_failed)
            return 0;
        // Flushing first keeps byte order when a piece follows buffered bytes: 60 KiB pending plus
        // 8 KiB more flushes the 60 KiB, then buffers the 8.
        if (m_pending.size() + bytes.size() > gatherSize && !flush())
            return 0;
        // A piece of 64 KiB or more skips the buffer, which is empty here because the check above
        // flushed anything that was pending.
        if (bytes.size() >= gatherSize) {
            const std::size_t written = writeAll(bytes);
            m_size += written;
            m_failed = written != bytes.size();
            return written;
        }
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        // size() counts bytes accepted, buffered ones included, not only those already written.
        m_size += bytes.size();
        return bytes.size();
    }

    // Writes out what is buffered; a second call with nothing pending returns true unless a write
    // already failed. The destructor calls it but drops the result, so a caller that must know of
    // a failure calls it itself.
    bool finish() override { return !m_failed && flush(); }

    std::uint64_t size() const override { return m_size; }

private:
    bool flush()
    {
        const std::size_t written = writeAll(m_pending);
        // The buffer is cleared even after a short write; m_failed then stops every later write.
        m_failed = written != m_pending.size();
        m_pending.clear();
        return !m_failed;
    }

    std::size_t writeAll(std::span<const std::uint8_t> bytes)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t result = ::write(m_file.get(), bytes.data() + written, bytes.size() - written);
            // A write interrupted by a signal is retried; any other error, or a write of 0 bytes,
            // ends the loop with the count so far.
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                break;
            written += static_cast<std::size_t>(result);
        }
        return written;
    }

    Descriptor m_file;
    std::vector<std::uint8_t> m_pending;
    std::uint64_t m_size = 0;
    bool m_failed = false;
};

class PosixInputFile final : public InputFile {
public:
    explicit PosixInputFile(int descriptor)
        : m_file(descriptor)
    { }

    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        // Reads until the buffer is full or the file ends; a short count means end of file, and -1
        // means an error other than an interruption.
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t result
                = ::pread(m_file.get(), buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0)
                return -1;
            if (result == 0)
                break;
            done += static_cast<std::size_t>(result);
        }
        return static_cast<std::int64_t>(done);
    }

    std::uint64_t size() const override { return m_file.size(); }

private:
    Descriptor m_file;
};

class PosixTransferFileSystem final : public TransferFileSystem {
public:
    std::unique_ptr<OutputFile> createOutputFile(const std::filesystem::path& file) override
    {
        // Truncates an existing file; 0644 is the mode before the process umask. Returns nullptr
        // when open fails.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return nullptr;
        return std::make_unique<PosixOutputFile>(descriptor);
    }

    std::unique_ptr<InputFile> openInputFile(const std::filesystem::path& file) override
    {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return nullptr;
        return std::make_unique<PosixInputFile>(descriptor);
    }
};

} // namespace

TransferFileSystem& TransferFileSystem::posix()
{
    // One instance for the process, built on the first call.
    static PosixTransferFileSystem fileSystem;
    return fileSystem;
}

} // namespace orbisend
