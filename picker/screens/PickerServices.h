#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/Sound.h"
#include "import/ImportedFilesSource.h"
#include "platform/media/Camera.h"
#include "platform/media/MoviePlayer.h"

namespace orbisend {

class MailComposer;
class NotificationCenter;
class PhotoLibrary;
class URLOpener;

// What the picker's screens reach beyond the toolkit. Empty members take the application's
// shared services (resolved() fills them in); tests put their twins in.
struct PickerServices {
    PhotoLibrary* library = nullptr;
    NotificationCenter* center = nullptr;
    std::function<void(Sound)> playSound;
    std::function<std::unique_ptr<Camera>()> makeCamera;
    std::function<std::unique_ptr<MoviePlayer>()> makeMoviePlayer;
    MailComposer* mail = nullptr;
    URLOpener* urls = nullptr;
    // The files waiting in the documents folder; none: nothing waits (the window front end puts
    // the import watcher here).
    ImportedFilesSource* importedFiles = nullptr;
    // The people in the address book, counted off the main thread.
    std::function<std::size_t()> numberOfContacts;
    // Where captures are written ("capturedImage.png", the recorded movie).
    std::filesystem::path libraryFolder;

    // This set with every empty member replaced by the shared service.
    PickerServices resolved() const;
};

} // namespace orbisend
