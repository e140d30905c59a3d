#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "foundation/FileSystem.h"

namespace orbisend {

// A file system for fault tests: passes every call to another one, first asking a hook whether
// this call, on this path, is to fail and with which error, as a full, read-only or broken disk
// would. A call that fails does nothing else, and a file whose call failed stays failed. The
// hook runs on the calling thread; change it only while no call is under way.
class FaultInjectingFileSystem final : public FileSystem {
public:
    enum class Operation { Create, Open, Write, Flush, Sync, Close, Read, Rename, Link, Remove };

    struct Call {
        Operation operation;
        // The file written, read or synced; for Rename and Link the existing name.
        const std::filesystem::path& path;
        // For Rename and Link, the new name; otherwise empty.
        const std::filesystem::path& target;
        // For Write and Read, where in the file and how many bytes (for Write, the bytes).
        std::uint64_t offset = 0;
        std::size_t length = 0;
        std::span<const std::uint8_t> bytes = {};
    };
    // Returns the error the call fails with, or no error to let it through.
    using Hook = std::function<std::error_code(const Call& call)>;

    explicit FaultInjectingFileSystem(Hook hook, FileSystem& inner = FileSystem::posix());

    void setHook(Hook hook);
    // An error whose message says it was made up by a test.
    static std::error_code injectedFault();

    std::unique_ptr<OutputFile> createFile(
        const std::filesystem::path& file, CreateMode mode, std::error_code& error) override;
    std::unique_ptr<InputFile> openFile(const std::filesystem::path& file, std::error_code& error) override;
    std::error_code rename(
        const std::filesystem::path& from, const std::filesystem::path& to, RenameMode mode) override;
    std::error_code link(const std::filesystem::path& existing, const std::filesystem::path& name) override;
    std::error_code remove(const std::filesystem::path& file) override;
    std::error_code sync(const std::filesystem::path& fileOrFolder) override;
    std::error_code syncFileSystemOf(const std::filesystem::path& anyPath) override;

    // For the files it opens.
    std::error_code fault(const Call& call) const;

private:
    Hook m_hook;
    FileSystem& m_inner;
};

} // namespace orbisend
