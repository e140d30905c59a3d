#include "foundation/PosixFileSystem.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/FileDescriptor.h"

namespace orbisend {

namespace {

// Chunks arrive 5000 bytes at a time; handing the kernel 64 KiB at once costs about a third of
// the time of one write per chunk, because whole pages are filled in one go. Received packets are
// kept as they are and leave in one gathering write; other bytes are copied together. Written
// ranges go to the disk as they fill, so making a large item durable at its end finds little left.
class PosixOutputFile final : public OutputFile {
public:
    static constexpr std::size_t gatherSize = 64 * 1024;
    static constexpr std::uint64_t writeBackStep = 8u << 20;

    explicit PosixOutputFile(FileDescriptor file, std::uint64_t existing = 0)
        : m_file(std::move(file))
        , m_size(existing)
        , m_writtenBack(existing)
        , m_waited(existing)
    {
        m_pending.reserve(gatherSize);
    }
    ~PosixOutputFile() override { finish(); }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    std::size_t write(std::span<const std::uint8_t> bytes) override
    {
        if (!m_file.isOpen() && !m_error)
            m_error = std::make_error_code(std::errc::bad_file_descriptor);
        if (m_error)
            return 0;
        if (!m_held.empty() && !flush())
            return 0;
        if (m_pending.size() + bytes.size() > gatherSize && !flush())
            return 0;
        if (bytes.size() >= gatherSize) {
            const TransferredBytes written = writeAll(m_file, bytes);
            m_size += written.count;
            m_error = written.error;
            startWriteBack();
            return written.count;
        }
        m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
        m_size += bytes.size();
        return bytes.size();
    }

    std::size_t writePacket(const Packet& packet) override
    {
        if (!m_file.isOpen() && !m_error)
            m_error = std::make_error_code(std::errc::bad_file_descriptor);
        if (m_error)
            return 0;
        if (!m_pending.empty() && !flush())
            return 0;
        if ((m_heldBytes + packet.size() > gatherSize || m_held.size() == mostHeldPackets) && !flush())
            return 0;
        m_held.push_back(packet);
        m_heldBytes += packet.size();
        m_size += packet.size();
        return packet.size();
    }

    bool finish() override
    {
        if (m_error || !flush())
            return false;
        // A large tail goes on its way to the disk now: the flush that makes the file durable
        // (for a list item, once for a batch of them) then finds it written or under way. Small
        // files are left to that flush: one write to the disk each costs more than it saves.
        if (m_size - m_writtenBack >= gatherSize) {
            (void)::sync_file_range(m_file.get(), static_cast<off_t>(m_writtenBack),
                static_cast<off_t>(m_size - m_writtenBack), SYNC_FILE_RANGE_WRITE);
            m_writtenBack = m_size;
        }
        return true;
    }

    std::uint64_t size() const override { return m_size; }

    std::error_code sync() override
    {
        if (finish() && ::fsync(m_file.get()) != 0)
            m_error = lastSystemError();
        return m_error;
    }

    std::error_code close() override
    {
        finish();
        const std::error_code closed = m_file.close();
        if (!m_error)
            m_error = closed;
        return m_error;
    }

    std::error_code error() const override { return m_error; }

private:
    // Writes what is gathered or held; only one of the two has bytes at a time.
    bool flush()
    {
        if (m_pending.empty() && m_held.empty())
            return !m_error;
        if (!m_file.isOpen()) {
            m_error = std::make_error_code(std::errc::bad_file_descriptor);
            return false;
        }
        TransferredBytes written;
        if (!m_held.empty()) {
            std::array<std::span<const std::uint8_t>, mostHeldPackets> pieces;
            for (std::size_t index = 0; index < m_held.size(); ++index)
                pieces[index] = m_held[index].bytes();
            written = writeAll(m_file, std::span(pieces.data(), m_held.size()));
            m_held.clear(); // lets go of the link's buffers
            m_heldBytes = 0;
        } else {
            written = writeAll(m_file, m_pending);
            m_pending.clear();
        }
        m_error = written.error;
        startWriteBack();
        return !m_error;
    }

    // Keeps at most two steps of the file on their way to the disk: the writer goes at the disk's
    // pace, and the flush at the end of a large item waits for a few MiB instead of blocking its
    // thread (and the link's keep-alives) for the whole file. Failures show at that flush.
    void startWriteBack()
    {
        const std::uint64_t end = m_size - m_size % writeBackStep;
        if (m_error || end <= m_writtenBack)
            return;
        if (m_writtenBack > m_waited + writeBackStep) {
            const std::uint64_t waitEnd = m_writtenBack - writeBackStep;
            (void)::sync_file_range(m_file.get(), static_cast<off_t>(m_waited), static_cast<off_t>(waitEnd - m_waited),
                SYNC_FILE_RANGE_WAIT_BEFORE);
            m_waited = waitEnd;
        }
        (void)::sync_file_range(m_file.get(), static_cast<off_t>(m_writtenBack),
            static_cast<off_t>(end - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = end;
    }

    // Enough for 64 KiB of 5000-byte chunks; a flood of tiny packets is written this many at a time.
    static constexpr std::size_t mostHeldPackets = 64;

    FileDescriptor m_file;
    std::vector<std::uint8_t> m_pending;
    std::vector<Packet> m_held;
    std::size_t m_heldBytes = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_writtenBack = 0;
    std::uint64_t m_waited = 0;
    std::error_code m_error;
};

class PosixInputFile final : public InputFile {
public:
    explicit PosixInputFile(FileDescriptor file)
        : m_file(std::move(file))
    { }

    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        const TransferredBytes done = readAllAt(m_file, buffer, offset);
        if (done.error) {
            m_error = done.error;
            return -1;
        }
        return static_cast<std::int64_t>(done.count);
    }

    std::int64_t readPieces(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset) override
    {
        const TransferredBytes done = readAllAt(m_file, pieces, offset);
        if (done.error) {
            m_error = done.error;
            return -1;
        }
        return static_cast<std::int64_t>(done.count);
    }

    std::uint64_t size() const override
    {
        struct stat status { };
        return ::fstat(m_file.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    }

    std::error_code error() const override { return m_error; }

private:
    FileDescriptor m_file;
    std::error_code m_error;
};

std::error_code resultOf(int result) { return result == 0 ? std::error_code {} : lastSystemError(); }

} // namespace

std::unique_ptr<OutputFile> PosixFileSystem::createFile(
    const std::filesystem::path& file, CreateMode mode, std::error_code& error)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    switch (mode) {
    case CreateMode::ReplaceExisting:
        flags |= O_TRUNC;
        break;
    case CreateMode::NewOnly:
        flags |= O_EXCL;
        break;
    case CreateMode::Append:
        flags |= O_APPEND;
        break;
    }
    FileDescriptor descriptor(::open(file.c_str(), flags, 0644));
    if (!descriptor.isOpen()) {
        error = lastSystemError();
        return nullptr;
    }
    struct stat status { };
    if (mode == CreateMode::Append && ::fstat(descriptor.get(), &status) != 0) {
        error = lastSystemError();
        return nullptr;
    }
    error.clear();
    return std::make_unique<PosixOutputFile>(std::move(descriptor), static_cast<std::uint64_t>(status.st_size));
}

std::unique_ptr<InputFile> PosixFileSystem::openFile(const std::filesystem::path& file, std::error_code& error)
{
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        error = lastSystemError();
        return nullptr;
    }
    error.clear();
    return std::make_unique<PosixInputFile>(std::move(descriptor));
}

std::error_code PosixFileSystem::rename(
    const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode)
{
    if (mode == RenameMode::ReplaceExisting)
        return resultOf(::rename(from.c_str(), to.c_str()));
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return lastSystemError();
    // File systems without the no-replace rename: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return lastSystemError();
    if (::unlink(from.c_str()) != 0) {
        const std::error_code error = lastSystemError();
        ::unlink(to.c_str());
        return error;
    }
    return {};
}

std::error_code PosixFileSystem::link(const std::filesystem::path& existing, const std::filesystem::path& name)
{
    return resultOf(::link(existing.c_str(), name.c_str()));
}

std::error_code PosixFileSystem::remove(const std::filesystem::path& file) { return resultOf(::unlink(file.c_str())); }

namespace {

// Opens the path only to hand its descriptor to a flush (fsync, syncfs).
std::error_code flushThrough(const std::filesystem::path& path, int (*flush)(int))
{
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen())
        return lastSystemError();
    if (flush(descriptor.get()) != 0)
        return lastSystemError();
    return descriptor.close();
}

} // namespace

std::error_code PosixFileSystem::sync(const std::filesystem::path& fileOrFolder)
{
    return flushThrough(fileOrFolder, ::fsync);
}

std::error_code PosixFileSystem::syncFileSystemOf(const std::filesystem::path& anyPath)
{
    return flushThrough(anyPath, ::syncfs);
}

FileSystem& FileSystem::posix()
{
    static PosixFileSystem fileSystem;
    return fileSystem;
}

} // namespace orbisend
