/*
 * Supplies the two libraries the contract runs against: an in-memory library and a folder library
 * reading and writing through a fault-injecting file system. Each harness owns a temporary folder,
 * a manual run loop and a notification center, and its library posts completions onto that loop.
 * The folder harness makes a full disk by refusing every file operation that would add data, while
 * the in-memory one hands the error text to the library. Both supply the same fake MP4 bytes.
 */
#include "PhotoLibraryContract.h"

#include "platform/photos/FolderPhotoLibrary.h"
#include "testing/foundation/FaultInjectingFileSystem.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {

namespace {

// The first box of an MP4 file and a little payload: enough for content checks, no decoder needed.
Data fakeMP4()
{
    // The explicit length of 40 keeps the embedded zero bytes, which a plain C string would stop
    // at.
    const std::string header("\0\0\0\x18"
                             "ftypisom\0\0\x02\0isommp41"
                             "\0\0\0\x10mdat0123456789ab",
        40);
    Data bytes(header.begin(), header.end());
    // Adds 12000 bytes cycling through index × 7 modulo 256 (index 37 gives 259, stored as 3); the
    // 12040 bytes in all take three of readAll's 5000-byte chunks.
    for (int index = 0; index < 12000; ++index)
        bytes.push_back(static_cast<std::uint8_t>(index * 7));
    return bytes;
}

class InMemoryHarness final : public Harness {
public:
    InMemoryHarness()
        : m_library(m_loop, m_center)
    { }
    PhotoLibrary& library() override { return m_library; }
    void runUntilIdle() override { m_loop.runUntilIdle(); }
    // The parent is dropped; only the name reaches the in-memory library.
    void makeAlbum(const std::string& name, const std::string&) override { m_library.addAlbum(name); }
    void failSaves(const std::string& error) override { m_library.setSaveFailure(error); }
    std::vector<std::filesystem::path> leftoverFiles() const override { return {}; }
    std::filesystem::path scratch() const override { return m_scratch.path(); }
    Data videoBytes() const override { return fakeMP4(); }

private:
    TemporaryFolder m_scratch;
    ManualRunLoop m_loop;
    NotificationCenter m_center;
    InMemoryPhotoLibrary m_library;
};

class FolderHarness final : public Harness {
public:
    // m_disk is declared after m_full, so the fault callback reads an initialised flag; options()
    // can run here because m_folder is declared first and already exists.
    FolderHarness()
        : m_disk([this](const FaultInjectingFileSystem::Call& call) { return fault(call); })
        , m_library(m_loop, options(), m_center, m_disk)
    { }
    PhotoLibrary& library() override { return m_library; }
    void runUntilIdle() override { m_loop.runUntilIdle(); }
    void makeAlbum(const std::string& name, const std::string& parent) override
    {
        // An empty parent gives root/Orbisend, while "Trips" gives root/Trips/Orbisend.
        std::filesystem::create_directories(m_library.root() / parent / name);
    }
    // The folder library fails as a full disk does: with its own error, whatever the text.
    void failSaves(const std::string&) override { m_full = true; }
    // A leftover is any regular file under the root, at any depth, whose name starts with a dot.
    std::vector<std::filesystem::path> leftoverFiles() const override
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_library.root())) {
            if (entry.is_regular_file() && entry.path().filename().string().starts_with("."))
                found.push_back(entry.path());
        }
        return found;
    }
    // Scratch lies beside the library root inside the same temporary folder, so files saved from
    // there are moved into the store, not copied within it.
    std::filesystem::path scratch() const override { return m_folder.path() / "Library"; }
    Data videoBytes() const override { return fakeMP4(); }

private:
    FolderPhotoLibrary::Options options()
    {
        std::filesystem::create_directories(m_folder.path() / "Library");
        FolderPhotoLibrary::Options options;
        options.root = m_folder.path() / "Pictures";
        options.thumbnailFolder = m_folder.path() / "Library" / "Thumbnails";
        options.watchForChanges = false;
        options.prepareThumbnails = false;
        return options;
    }

    // A full disk takes nothing new but still lets files be read and removed.
    std::error_code fault(const FaultInjectingFileSystem::Call& call) const
    {
        using Operation = FaultInjectingFileSystem::Operation;
        // Any operation other than Open, Read and Remove counts as adding, so during a full disk a
        // write fails with no_space_on_device while removing a file still succeeds.
        const bool adds = call.operation != Operation::Open && call.operation != Operation::Read
            && call.operation != Operation::Remove;
        return m_full && adds ? std::make_error_code(std::errc::no_space_on_device) : std::error_code {};
    }

    TemporaryFolder m_folder;
    bool m_full = false;
    FaultInjectingFileSystem m_disk;
    ManualRunLoop m_loop;
    NotificationCenter m_center;
    FolderPhotoLibrary m_library;
};

} // namespace

std::vector<HarnessFactory> harnessFactories()
{
    return {
        {"InMemory", [] { return std::make_unique<InMemoryHarness>(); }},
        {"Folder", [] { return std::make_unique<FolderHarness>(); }},
    };
}

} // namespace orbisend::testing
