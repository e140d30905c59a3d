/*
 * Backs the download cache's disk seam with POSIX calls and std::filesystem, handed out as one
 * process-wide instance by posix(). Failures callers act on come back as Status or Result errors
 * naming the path and the system's reason, while removals ignore failure. A download goes through
 * openForAppending, whose output file owns the descriptor and counts bytes as they are written;
 * each file's record lives whole in one extended attribute.
 */
#include "social/CacheFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "foundation/Files.h"

namespace orbisend {

namespace {

constexpr const char* recordAttribute = "user.orbisend.download";
// Records hold an address and a few short fields; anything larger was not written by us.
constexpr std::size_t maximumRecordSize = 16 * 1024;

// Reads errno when called, so it must run right after the failing system call, before anything
// else can change errno.
std::string reason() { return std::strerror(errno); }

// Closes the descriptor on destruction unless it is negative, so a failed open can be wrapped too;
// with copying deleted it is closed once.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    { }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

class PosixCacheOutputFile final : public CacheOutputFile {
public:
    PosixCacheOutputFile(int descriptor, std::uint64_t size, std::filesystem::path file)
        : m_descriptor(descriptor)
        , m_size(size)
        , m_file(std::move(file))
    { }

    // Writes may be partial, so it loops until every byte is taken and retries on EINTR; a
    // zero-byte write is reported as no space, since retrying it could loop forever. On error the
    // bytes already written stay counted, e.g. 700 of 1000 leaves size() 700 above its start.
    Status append(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_descriptor.get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return Error {"cannot write " + m_file.string() + ": " + (written < 0 ? reason() : "no space")};
            m_size += static_cast<std::uint64_t>(written);
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
        return success();
    }

    std::uint64_t size() const override { return m_size; }

private:
    Descriptor m_descriptor;
    std::uint64_t m_size;
    std::filesystem::path m_file;
};

class PosixCacheFileSystem final : public CacheFileSystem {
public:
    Status createFolder(const std::filesystem::path& folder) override
    {
        std::error_code code;
        std::filesystem::create_directories(folder, code);
        if (code)
            return Error {"cannot create " + folder.string() + ": " + code.message()};
        return success();
    }

    std::vector<std::string> fileNames(const std::filesystem::path& folder) override
    {
        std::vector<std::string> names;
        std::error_code code;
        // Iteration stops quietly at the first error, so an unreadable or missing folder gives an
        // empty list; entries whose type cannot be read are left out.
        for (std::filesystem::directory_iterator entry(folder, code), end; !code && entry != end;
             entry.increment(code)) {
            std::error_code statusCode;
            if (entry->is_regular_file(statusCode))
                names.push_back(entry->path().filename().string());
        }
        return names;
    }

    Creation createNewFile(const std::filesystem::path& file) override
    {
        // O_EXCL makes checking and creating one step, so of two callers racing for a name one
        // gets Created and the other AlreadyExists; the descriptor closes at once, leaving an
        // empty file.
        const Descriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (descriptor.get() >= 0)
            return Creation::Created;
        return errno == EEXIST ? Creation::AlreadyExists : Creation::Failed;
    }

    std::optional<std::uint64_t> fileSize(const std::filesystem::path& file) override
    {
        struct stat status { };
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::nullopt;
        return static_cast<std::uint64_t>(status.st_size);
    }

    Status truncate(const std::filesystem::path& file) override
    {
        if (::truncate(file.c_str(), 0) != 0)
            return Error {"cannot truncate " + file.string() + ": " + reason()};
        return success();
    }

    void remove(const std::filesystem::path& file) override { ::unlink(file.c_str()); }

    void removeFolder(const std::filesystem::path& folder) override { removeIfExists(folder); }

    Result<std::unique_ptr<CacheOutputFile>> openForAppending(const std::filesystem::path& file) override
    {
        // O_APPEND puts every write at the current end, and a missing file is created; the
        // descriptor then belongs to the output file, which closes it.
        const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return Error {"cannot open " + file.string() + ": " + reason()};
        struct stat status { };
        // Counting starts from what the file already holds, so a resumed download includes its
        // earlier bytes; if fstat fails it starts at zero.
        const std::uint64_t size = ::fstat(descriptor, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
        return std::unique_ptr<CacheOutputFile>(std::make_unique<PosixCacheOutputFile>(descriptor, size, file));
    }

    std::optional<std::string> readRecord(const std::filesystem::path& file) override
    {
        // The buffer is the largest size a record may have; getxattr fails on anything bigger, so
        // missing, oversized and unsupported attributes all read as no record.
        std::string record(maximumRecordSize, '\0');
        const ssize_t size = ::getxattr(file.c_str(), recordAttribute, record.data(), record.size());
        if (size < 0)
            return std::nullopt;
        record.resize(static_cast<std::size_t>(size));
        return record;
    }

    Status writeRecord(const std::filesystem::path& file, std::string_view record) override
    {
        if (record.size() > maximumRecordSize)
            return Error {"record too large for " + file.string()};
        if (::setxattr(file.c_str(), recordAttribute, record.data(), record.size(), 0) != 0)
            return Error {"cannot keep the record of " + file.string() + ": " + reason()};
        return success();
    }

    void removeRecord(const std::filesystem::path& file) override { ::removexattr(file.c_str(), recordAttribute); }

    Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes) override
    {
        return orbisend::readFile(file, maxBytes);
    }

    Status writeFileAtomically(const std::filesystem::path& file, std::string_view text) override
    {
        return orbisend::writeFileAtomically(file, text);
    }
};

} // namespace

CacheFileSystem& CacheFileSystem::posix()
{
    // Initialised once, on first call, and shared by every caller until exit.
    static PosixCacheFileSystem instance;
    return instance;
}

} // namespace orbisend
