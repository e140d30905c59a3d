#pragma once

#include "foundation/FileSystem.h"

namespace orbisend {

// The file system on Linux's own calls. Output files gather small writes (see the .cpp);
// renames that must not replace use renameat2, or a hard link where the file system lacks it.
// Stateless: one instance serves every thread.
class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<OutputFile> createFile(
        const std::filesystem::path& file, CreateMode mode, std::error_code& error) override;
    std::unique_ptr<InputFile> openFile(const std::filesystem::path& file, std::error_code& error) override;
    std::error_code rename(
        const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override;
    std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& name) override;
    std::error_code remove(const std::filesystem::path& file) override;
    std::error_code sync(const std::filesystem::path& fileOrFolder) override;
    std::error_code syncFileSystemOf(const std::filesystem::path& anyPath) override;
};

} // namespace orbisend
