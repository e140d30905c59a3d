/*
 * Reads a file's start in doubling chunks until readJpegHeader accepts it, keeping those bytes
 * beside the parsed header.
 */
#include "platform/media/JpegFileHead.h"

#include <fcntl.h>

#include "foundation/FileDescriptor.h"

namespace orbisend {

std::optional<JpegFileHead> JpegFileHead::read(const std::filesystem::path& file)
{
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen())
        return std::nullopt;
    Data bytes;
    // Chunks of 16 KiB up to 1 MiB: seven reads at most.
    for (std::size_t wanted = firstRead; wanted <= largestHead; wanted *= 2) {
        const std::size_t had = bytes.size();
        bytes.resize(wanted);
        // Each round reads only the new part, at the offset where the bytes held end.
        const TransferredBytes read = readAllAt(descriptor, std::span(bytes).subspan(had), had);
        if (read.error)
            return std::nullopt;
        bytes.resize(had + read.count);
        JpegHeaderReading reading = readJpegHeader(bytes);
        if (auto* header = std::get_if<JpegHeader>(&reading))
            return JpegFileHead(std::move(bytes), std::move(*header));
        // A short read means the file has ended, so a longer one cannot help.
        if (std::get<JpegHeaderFault>(reading) != JpegHeaderFault::Truncated || bytes.size() < wanted)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orbisend
