#pragma once

#include <filesystem>
#include <string_view>

namespace orbisend {

// The one naming scheme for files that are not complete yet: hidden, in the folder of the file
// they stand for, ".<name>.tmp-<random>" for new contents and ".<name>.bak-<random>" for a second
// name kept of old contents. Folder readers skip hidden names; isTemporaryName() finds the
// leftovers of an interrupted save. Callers create these names exclusively and take another on
// a clash, so two writers never share one.
enum class TemporaryKind { NewContents, OldContents };

std::filesystem::path temporarySibling(
    const std::filesystem::path& file, TemporaryKind kind = TemporaryKind::NewContents);
bool isTemporaryName(std::string_view fileName);

} // namespace orbisend
