#pragma once

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Value.h"
#include "testing/platform/net/FakeURLLoader.h"

namespace orbisend {

// Bytes that differ from position to position, so a splice or a shift shows.
inline Data patternBytes(std::size_t size, unsigned seed = 0)
{
    Data bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<std::uint8_t>((index * 31 + index / 251 + seed * 7) % 256);
    return bytes;
}

inline Data fileBytes(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& file, const Data& bytes)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The offset of a "Range: bytes=N-" request, 0 without one.
inline std::uint64_t requestedOffset(const URLRequest& request)
{
    const std::optional<std::string> range = request.valueForHTTPHeaderField("Range");
    if (!range || !range->starts_with("bytes="))
        return 0;
    std::uint64_t offset = 0;
    std::from_chars(range->data() + 6, range->data() + range->size(), offset);
    return offset;
}

// Answers a pending request as a server that honours "Range" does: the rest of content from
// the asked offset (206), or 416 when nothing is left. Sends only the first `sent` bytes of the
// part and then stops without finishing when `sent` is given.
inline void serveRange(FakeURLLoader::PendingConnection& pending, const Data& content, const std::string& tag,
    std::optional<std::size_t> sent = std::nullopt)
{
    const std::uint64_t offset = requestedOffset(pending.request());
    const std::string total = std::to_string(content.size());
    if (pending.request().valueForHTTPHeaderField("Range") && offset >= content.size()) {
        pending.respond(416, 0, {{"Content-Range", "bytes */" + total}, {"ETag", tag}});
        pending.finish();
        return;
    }
    const Data part(content.begin() + static_cast<std::ptrdiff_t>(offset), content.end());
    if (pending.request().valueForHTTPHeaderField("Range"))
        pending.respond(206, static_cast<std::int64_t>(part.size()),
            {{"Content-Range",
                 "bytes " + std::to_string(offset) + "-" + std::to_string(content.size() - 1) + "/" + total},
                {"ETag", tag}});
    else
        pending.respond(200, static_cast<std::int64_t>(part.size()), {{"ETag", tag}});
    const std::size_t count = std::min(sent.value_or(part.size()), part.size());
    for (std::size_t at = 0; at < count; at += 1000)
        pending.send(Data(part.begin() + static_cast<std::ptrdiff_t>(at),
            part.begin() + static_cast<std::ptrdiff_t>(std::min(count, at + 1000))));
    if (!sent)
        pending.finish();
}

} // namespace orbisend
