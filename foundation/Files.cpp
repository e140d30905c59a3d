#include "foundation/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace orbisend {

namespace {

std::filesystem::path temporarySibling(const std::filesystem::path& file)
{
    static thread_local std::mt19937_64 random {std::random_device {}()};
    return file.parent_path() / ("." + file.filename().string() + ".tmp" + std::to_string(random() % 1000000000));
}

} // namespace

Status writeFileAtomically(
    const std::filesystem::path& file, std::span<const std::uint8_t> bytes, std::filesystem::perms permissions)
{
    std::error_code code;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), code);
    const std::filesystem::path temporary = temporarySibling(file);
    const int descriptor
        = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (descriptor < 0)
        return Error {"cannot create " + temporary.string() + ": " + std::strerror(errno)};
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            const std::string reason = std::strerror(errno);
            ::close(descriptor);
            ::unlink(temporary.c_str());
            return Error {"cannot write " + file.string() + ": " + reason};
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error {"cannot flush " + file.string() + ": " + reason};
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error {"cannot replace " + file.string() + ": " + reason};
    }
    return success();
}

Status writeFileAtomically(const std::filesystem::path& file, std::string_view text, std::filesystem::perms permissions)
{
    return writeFileAtomically(
        file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), permissions);
}

Result<Data> readFile(const std::filesystem::path& file, std::uintmax_t maxBytes)
{
    std::error_code code;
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
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

void removeIfExists(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::optional<std::uintmax_t> fileSize(const std::filesystem::path& file)
{
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    if (code)
        return std::nullopt;
    return size;
}

} // namespace orbisend
