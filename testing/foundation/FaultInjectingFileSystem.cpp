/*
 * Passes each call to another file system unless a test hook makes it fail first. Every call
 * builds a Call naming the operation and its paths and asks fault(); an error there is returned at
 * once and the inner file system is never touched, otherwise the call is forwarded. Files that are
 * created or opened come back wrapped, so the same hook is asked again on each write, flush, sync,
 * close or read. The wrappers hold a reference to the owning file system, so it must outlive every
 * file it hands out.
 */
#include "testing/foundation/FaultInjectingFileSystem.h"

#include <string>

namespace orbisend {

namespace {

using Operation = FaultInjectingFileSystem::Operation;
using Call = FaultInjectingFileSystem::Call;

// Call holds its paths by reference, so a call with no second name needs a path object that
// outlives it; this function-local static supplies one.
const std::filesystem::path& noPath()
{
    static const std::filesystem::path empty;
    return empty;
}

// The category behind injectedFault(); its message ignores the error value.
class InjectedFaultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "injected"; }
    std::string message(int) const override { return "injected failure"; }
};

class FaultyOutputFile final : public OutputFile {
public:
    FaultyOutputFile(
        const FaultInjectingFileSystem& owner, std::filesystem::path path, std::unique_ptr<OutputFile> file)
        : m_owner(owner)
        , m_path(std::move(path))
        , m_file(std::move(file))
    { }

    // The offset the hook sees is the file's current size. With 4000 bytes written and a 200-byte
    // write, the hook gets offset 4000 and length 200 and can fail just the write that would pass
    // 4096 bytes. Returning 0 reports that nothing was written.
    std::size_t write(std::span<const std::uint8_t> bytes) override
    {
        if (failed({Operation::Write, m_path, noPath(), m_file->size(), bytes.size(), bytes}))
            return 0;
        return m_file->write(bytes);
    }
    // Short-circuits: a failed flush, or any failure stored earlier, returns false without
    // finishing the inner file.
    bool finish() override { return !failed({Operation::Flush, m_path, noPath()}) && m_file->finish(); }
    std::uint64_t size() const override { return m_file->size(); }
    std::error_code sync() override
    {
        if (failed({Operation::Sync, m_path, noPath()}))
            return m_error;
        return m_file->sync();
    }
    std::error_code close() override
    {
        // The descriptor goes whether or not the close reports a failure.
        const std::error_code closed = m_file->close();
        // The hook is asked after the inner close, so the file is closed either way. Any failure
        // stored earlier also makes close return that error, even when the inner close succeeded.
        if (failed({Operation::Close, m_path, noPath()}))
            return m_error;
        return closed;
    }
    // An injected error wins over whatever the inner file reports.
    std::error_code error() const override { return m_error ? m_error : m_file->error(); }

private:
    // Sticky: after the first injected error, every later operation fails with it and the hook is
    // not asked again.
    bool failed(const Call& call)
    {
        if (m_error)
            return true;
        m_error = m_owner.fault(call);
        return static_cast<bool>(m_error);
    }

    const FaultInjectingFileSystem& m_owner;
    std::filesystem::path m_path;
    std::unique_ptr<OutputFile> m_file;
    std::error_code m_error;
};

// Unlike output files, reads do not stay failed: each read asks the hook anew, and a read it lets
// through reaches the inner file, although error() keeps returning the last injected error.
class FaultyInputFile final : public InputFile {
public:
    FaultyInputFile(const FaultInjectingFileSystem& owner, std::filesystem::path path, std::unique_ptr<InputFile> file)
        : m_owner(owner)
        , m_path(std::move(path))
        , m_file(std::move(file))
    { }

    std::int64_t read(std::span<std::uint8_t> buffer, std::uint64_t offset) override
    {
        if (const std::error_code error = m_owner.fault({Operation::Read, m_path, noPath(), offset, buffer.size()})) {
            m_error = error;
            return -1;
        }
        return m_file->read(buffer, offset);
    }
    std::int64_t readPieces(std::span<const std::span<std::uint8_t>> pieces, std::uint64_t offset) override
    {
        // The hook sees one read of the total length: pieces of 100 and 28 bytes at offset 0
        // arrive as offset 0, length 128.
        std::size_t size = 0;
        for (const auto piece : pieces)
            size += piece.size();
        if (const std::error_code error = m_owner.fault({Operation::Read, m_path, noPath(), offset, size})) {
            m_error = error;
            return -1;
        }
        return m_file->readPieces(pieces, offset);
    }
    std::uint64_t size() const override { return m_file->size(); }
    std::error_code error() const override { return m_error ? m_error : m_file->error(); }

private:
    const FaultInjectingFileSystem& m_owner;
    std::filesystem::path m_path;
    std::unique_ptr<InputFile> m_file;
    std::error_code m_error;
};

} // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(Hook hook, FileSystem& inner)
    : m_hook(std::move(hook))
    , m_inner(inner)
{ }

void FaultInjectingFileSystem::setHook(Hook hook) { m_hook = std::move(hook); }

std::error_code FaultInjectingFileSystem::injectedFault()
{
    // One static category, so every injected fault compares equal to every other.
    static const InjectedFaultCategory category;
    return {1, category};
}

std::error_code FaultInjectingFileSystem::fault(const Call& call) const
{
    // With no hook set, every call passes through.
    return m_hook ? m_hook(call) : std::error_code {};
}

std::unique_ptr<OutputFile> FaultInjectingFileSystem::createFile(
    const std::filesystem::path& file, CreateMode mode, std::error_code& error)
{
    // The fault lands in the caller's error and no file appears on disk. An inner failure returns
    // null with the inner error left in place.
    if ((error = fault({Operation::Create, file, noPath()})))
        return nullptr;
    auto created = m_inner.createFile(file, mode, error);
    if (!created)
        return nullptr;
    return std::make_unique<FaultyOutputFile>(*this, file, std::move(created));
}

std::unique_ptr<InputFile> FaultInjectingFileSystem::openFile(const std::filesystem::path& file, std::error_code& error)
{
    if ((error = fault({Operation::Open, file, noPath()})))
        return nullptr;
    auto opened = m_inner.openFile(file, error);
    if (!opened)
        return nullptr;
    return std::make_unique<FaultyInputFile>(*this, file, std::move(opened));
}

std::error_code FaultInjectingFileSystem::rename(
    const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode)
{
    // The hook sees `from` as the path and `to` as the target; the rename mode is not in the Call,
    // so the hook cannot tell modes apart.
    if (const std::error_code error = fault({Operation::Rename, from, to}))
        return error;
    return m_inner.rename(from, to, mode);
}

std::error_code FaultInjectingFileSystem::link(const std::filesystem::path& existing, const std::filesystem::path& name)
{
    if (const std::error_code error = fault({Operation::Link, existing, name}))
        return error;
    return m_inner.link(existing, name);
}

std::error_code FaultInjectingFileSystem::remove(const std::filesystem::path& file)
{
    if (const std::error_code error = fault({Operation::Remove, file, noPath()}))
        return error;
    return m_inner.remove(file);
}

std::error_code FaultInjectingFileSystem::sync(const std::filesystem::path& fileOrFolder)
{
    if (const std::error_code error = fault({Operation::Sync, fileOrFolder, noPath()}))
        return error;
    return m_inner.sync(fileOrFolder);
}

std::error_code FaultInjectingFileSystem::syncFileSystemOf(const std::filesystem::path& anyPath)
{
    // This reports the same Sync operation as sync() and OutputFile::sync, so a hook can tell them
    // apart only by path.
    if (const std::error_code error = fault({Operation::Sync, anyPath, noPath()}))
        return error;
    return m_inner.syncFileSystemOf(anyPath);
}

} // namespace orbisend
