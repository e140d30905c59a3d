#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbisend {

// Posted by the import watcher when the files waiting in the documents folder changed.
inline constexpr std::string_view KPImagesWatcherDidImportNotofication = "KPImagesWatcherDidImportNotofication";

// The files the user copied into the documents folder, sorted and waiting to be saved into the
// photo library: plain file names inside that folder.
struct PreparedFiles {
    std::vector<std::string> Photos;
    std::vector<std::string> Videos;
};

// What the source list asks of the import watcher: start watching when it loads, the files
// waiting, whether a save is running (library changes are then not shown), and the save offer
// when its row is tapped.
class ImportedFilesSource {
public:
    virtual ~ImportedFilesSource() = default;
    virtual void startWatching() = 0;
    virtual PreparedFiles preparedFiles() const = 0;
    virtual bool saving() const = 0;
    virtual void saveImportedFiles() = 0;
};

} // namespace orbisend
