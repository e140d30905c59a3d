/*
 * Writes whole files on the real disk. The atomic writes hand the POSIX file system to the
 * FileSystem versions. The private writes share writePrivateTemporary, which creates a 0600 file
 * under a fresh temporary name with O_EXCL, writes it and fsyncs it. createPrivateFileAtomically
 * then hard-links that file to the target, and writePrivateFileAtomically renames it over the
 * target; on the paths shown, the temporary name is gone when either returns. Reading, removal and
 * size queries use std::filesystem's error_code overloads, so failures come back as values rather
 * than exceptions.
 */
#include "foundation/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "foundation/FileDescriptor.h"
#include "foundation/FileWriting.h"
#include "foundation/TemporaryName.h"

namespace orbisend {

Status writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    return writeFileAtomically(FileSystem::posix(), file, bytes);
}

namespace {

// The bytes, flushed, under a new temporary name beside file, created 0600 from the start so a
// secret is never readable by others, not even for a moment.
Result<std::filesystem::path> writePrivateTemporary(
    const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    // The error from create_directories is not checked; a folder that still cannot be made shows
    // up as the open failure below.
    std::error_code code;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), code);
    std::filesystem::path temporary;
    FileDescriptor descriptor;
    // With O_EXCL, open fails on a name that is already taken, so each of up to 8 attempts tries a
    // fresh temporarySibling name. After 8 clashes, temporary holds the last name tried, for the
    // message.
    for (int attempt = 0; attempt < 8 && !descriptor.isOpen(); ++attempt) {
        temporary = temporarySibling(file);
        descriptor = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    }
    if (!descriptor.isOpen())
        return Error {"cannot create " + temporary.string() + ": " + lastSystemError().message()};
    const TransferredBytes written = writeAll(descriptor, bytes);
    // Because of the short-circuit, fsync runs only when every byte was written.
    const bool synced = !written.error && ::fsync(descriptor.get()) == 0;
    // The descriptor is closed whatever happened before, and an error from close counts as a
    // failure just like a failed write or sync.
    const std::error_code closed = descriptor.close();
    if (written.error || !synced || closed) {
        ::unlink(temporary.c_str());
        return Error {"cannot write " + file.string()};
    }
    return temporary;
}

} // namespace

Result<bool> createPrivateFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    const Result<std::filesystem::path> temporary = writePrivateTemporary(file, bytes);
    if (!temporary)
        return Error {temporary.error()};
    // A hard link, unlike a rename, fails where the name is taken: the first writer wins.
    const bool linked = ::link(temporary->c_str(), file.c_str()) == 0;
    // errno is read at once, because the unlink that follows can overwrite it. That unlink runs in
    // every case: after a successful link the file is also reachable under its real name, so only
    // the temporary name goes.
    const int linkError = errno;
    ::unlink(temporary->c_str());
    if (linked)
        return true;
    // EEXIST means another file already holds the name; it is left untouched and the answer is
    // false rather than an error.
    if (linkError == EEXIST)
        return false;
    return Error {"cannot create " + file.string() + ": " + std::strerror(linkError)};
}

Status writePrivateFileAtomically(const std::filesystem::path& file, std::string_view text)
{
    const Result<std::filesystem::path> temporary
        = writePrivateTemporary(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!temporary)
        return Error {temporary.error()};
    // rename replaces any existing file at that path in one step, so a reader sees either the old
    // secret or the new one.
    if (::rename(temporary->c_str(), file.c_str()) != 0) {
        // The reason is copied before unlink can change errno.
        const std::string reason = std::strerror(errno);
        ::unlink(temporary->c_str());
        return Error {"cannot replace " + file.string() + ": " + reason};
    }
    return success();
}

Status writeFileAtomically(const std::filesystem::path& file, std::string_view text)
{
    return writeFileAtomically(FileSystem::posix(), file, text);
}

Status writeScratchFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    // O_TRUNC rewrites an existing file in place. No sync and no temporary name are used, so an
    // interrupted write can leave a partial file.
    const FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!descriptor.isOpen())
        return Error {"cannot create " + file.string() + ": " + lastSystemError().message()};
    if (writeAll(descriptor, bytes).error)
        return Error {"cannot write " + file.string()};
    return success();
}

Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    std::error_code code;
    // The size is checked before anything is opened or allocated, so an oversized file costs no
    // memory.
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    if (code)
        return Error {"cannot read " + file.string() + ": " + code.message()};
    if (size > maxBytes)
        return Error {"file too large: " + file.string()};
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return Error {"cannot open " + file.string()};
    Data bytes(static_cast<std::size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The buffer is shrunk to what was actually read, so a file that shrank after file_size gives
    // fewer bytes. A file that grew is cut at the size reported.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

void removeIfExists(const std::filesystem::path& path)
{
    std::error_code ignored;
    // remove_all with an error_code reports a missing path as nothing removed, and any other
    // failure is ignored here too.
    std::filesystem::remove_all(path, ignored);
}

std::optional<std::uintmax_t> fileSize(const std::filesystem::path& file)
{
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    // Any error, such as a missing file or a folder, gives nullopt rather than a size.
    if (code)
        return std::nullopt;
    return size;
}

} // namespace orbisend
