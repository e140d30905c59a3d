/*
 * Wraps createFile, which replaces any existing file, and openFile. The error code is dropped, so
 * a failure shows only as nullptr.
 */
#include "foundation/FileSystem.h"

namespace orbisend {

std::unique_ptr<OutputFile> FileSystem::createOutputFile(const std::filesystem::path& file)
{
    std::error_code error;
    return createFile(file, CreateMode::ReplaceExisting, error);
}

std::unique_ptr<InputFile> FileSystem::openInputFile(const std::filesystem::path& file)
{
    std::error_code error;
    return openFile(file, error);
}

} // namespace orbisend
