#include "foundation/FileWriting.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orbisend {

namespace {

// Large enough that a copy makes few calls, small enough to keep per copy.
constexpr std::size_t copyChunkBytes = 1u << 20;
// Clashes of random names are rare; many in a row mean something else is wrong.
constexpr int temporaryNameAttempts = 16;

Error failure(std::string_view what, const std::filesystem::path& file, const std::error_code& error)
{
    return Error {std::string(what) + " " + file.string() + ": " + error.message()};
}

// Why the file failed; a file that failed without saying why still failed.
std::error_code reasonOf(const OutputFile& file)
{
    const std::error_code error = file.error();
    return error ? error : std::make_error_code(std::errc::io_error);
}

// Writes, then closes (flushed first when asked); removes the file when any step fails.
Status completeTemporary(
    FileSystem& files, TemporaryOutput& output, FlushTiming flush, const std::function<Status(OutputFile&)>& fill)
{
    Status filled = fill(*output.file);
    std::error_code error;
    if (filled) {
        if (!output.file->finish())
            error = reasonOf(*output.file);
        else if (flush == FlushTiming::BeforeNaming)
            error = output.file->sync();
        const std::error_code closed = output.file->close();
        if (!error)
            error = closed;
        if (error)
            filled = failure("cannot write", output.path, error);
    }
    output.file.reset();
    if (!filled) {
        // The failure already met is the one to report; a name left over is hidden, and marked as
        // temporary for whoever clears the folder.
        (void)files.remove(output.path);
    }
    return filled;
}

Status writeBytes(OutputFile& file, const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // In pieces of the copy's size, so that bytes held in memory and bytes copied from a file
    // meet the disk the same way, and a fault can strike part-way through either.
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::span<const std::uint8_t> piece
            = bytes.subspan(offset, std::min(copyChunkBytes, bytes.size() - offset));
        if (file.write(piece) != piece.size())
            return failure("cannot write", path, reasonOf(file));
        offset += piece.size();
    }
    return success();
}

} // namespace

Result<TemporaryOutput> createTemporaryFile(FileSystem& files, const std::filesystem::path& file, TemporaryKind kind)
{
    std::error_code error;
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::filesystem::path name = temporarySibling(file, kind);
        if (auto created = files.createFile(name, CreateMode::NewOnly, error))
            return TemporaryOutput {std::move(name), std::move(created)};
        if (error != std::errc::file_exists)
            return failure("cannot create", name, error);
    }
    return failure("cannot create a temporary file beside", file, error);
}

Result<std::filesystem::path> writeTemporaryFile(
    FileSystem& files, const std::filesystem::path& file, std::span<const std::uint8_t> bytes, FlushTiming flush)
{
    auto output = createTemporaryFile(files, file);
    if (!output)
        return Error {output.error()};
    if (Status written = completeTemporary(
            files, *output, flush, [&](OutputFile& temporary) { return writeBytes(temporary, output->path, bytes); });
        !written)
        return Error {written.error()};
    return std::move(output->path);
}

Result<std::filesystem::path> copyToTemporaryFile(FileSystem& files, const std::filesystem::path& source,
    const std::filesystem::path& file, TemporaryKind kind, FlushTiming flush)
{
    std::error_code error;
    const std::unique_ptr<InputFile> input = files.openFile(source, error);
    if (!input)
        return failure("cannot open", source, error);
    auto output = createTemporaryFile(files, file, kind);
    if (!output)
        return Error {output.error()};
    const Status copied = completeTemporary(files, *output, flush, [&](OutputFile& temporary) -> Status {
        std::vector<std::uint8_t> chunk(copyChunkBytes);
        for (std::uint64_t offset = 0;;) {
            const std::int64_t count = input->read(chunk, offset);
            if (count < 0)
                return failure("cannot read", source, input->error());
            if (count == 0)
                return success();
            if (Status written
                = writeBytes(temporary, output->path, std::span(chunk).first(static_cast<std::size_t>(count)));
                !written)
                return written;
            offset += static_cast<std::uint64_t>(count);
        }
    });
    if (!copied)
        return Error {copied.error()};
    return std::move(output->path);
}

Result<std::filesystem::path> keepOldContents(FileSystem& files, const std::filesystem::path& file)
{
    std::error_code error;
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        std::filesystem::path name = temporarySibling(file, TemporaryKind::OldContents);
        error = files.link(file, name);
        if (!error)
            return name;
        if (error != std::errc::file_exists)
            break;
    }
    // Only where the file system has no hard links: any other failure is the disk's.
    if (error == std::errc::operation_not_permitted || error == std::errc::too_many_links
        || error == std::errc::operation_not_supported || error == std::errc::cross_device_link)
        return copyToTemporaryFile(files, file, file, TemporaryKind::OldContents);
    return failure("cannot keep a copy of", file, error);
}

Status writeFileAtomically(FileSystem& files, const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    std::error_code ignored;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ignored);
    auto temporary = writeTemporaryFile(files, file, bytes);
    if (!temporary)
        return Error {temporary.error()};
    if (const std::error_code error = files.rename(*temporary, file, RenameMode::ReplaceExisting)) {
        (void)files.remove(*temporary); // the rename's failure is the one to report
        return failure("cannot replace", file, error);
    }
    // Without this a crash can still lose the rename, leaving the old contents after a success.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (const std::error_code error = files.sync(folder))
        return failure("cannot flush the folder of", file, error);
    return success();
}

Status writeFileAtomically(FileSystem& files, const std::filesystem::path& file, std::string_view text)
{
    return writeFileAtomically(files, file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace orbisend
