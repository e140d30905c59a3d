#include "foundation/Files.h"

#include <fstream>

#include "foundation/FileWriting.h"

namespace orbisend {

Status writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    return writeFileAtomically(FileSystem::posix(), file, bytes);
}

Status writeFileAtomically(const std::filesystem::path& file, std::string_view text)
{
    return writeFileAtomically(FileSystem::posix(), file, text);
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
