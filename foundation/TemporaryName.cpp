#include "foundation/TemporaryName.h"

#include <functional>
#include <random>
#include <string>

namespace orbisend {

namespace {

constexpr std::size_t maxKeptNameBytes = 200;

std::string_view marker(TemporaryKind kind) { return kind == TemporaryKind::NewContents ? ".tmp-" : ".bak-"; }

} // namespace

std::filesystem::path temporarySibling(const std::filesystem::path& file, TemporaryKind kind)
{
    static thread_local std::mt19937_64 random {std::random_device {}()};
    std::string base = file.filename().string();
    // Names may be 255 bytes long, and the marker and number add 15: a long name is shortened
    // to a hash of it, still unique enough beside the random number.
    if (base.size() > maxKeptNameBytes)
        base = std::to_string(std::hash<std::string> {}(base));
    std::string name = ".";
    name += base;
    name += marker(kind);
    name += std::to_string(random() % 1000000000);
    return file.parent_path() / name;
}

bool isTemporaryName(std::string_view fileName)
{
    return fileName.starts_with('.')
        && (fileName.find(marker(TemporaryKind::NewContents)) != std::string_view::npos
            || fileName.find(marker(TemporaryKind::OldContents)) != std::string_view::npos);
}

} // namespace orbisend
