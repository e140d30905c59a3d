#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Sound.h"
#include "foundation/Result.h"
#include "import/ImportedFilesSource.h"
#include "platform/media/Camera.h"
#include "platform/media/Image.h"
#include "platform/media/MoviePlayer.h"

namespace orbisend {

class PhotoGridHost;
class SMContactsSelectorDelegate;
class SMContactsSelectorParent;
class MailComposer;
class NotificationCenter;
class PhotoLibrary;
class URLOpener;
class DesktopFileManager;

namespace ui {
class ViewController;
}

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
    // Shows a received file in its folder or opens it (the end of a transfer's banner).
    DesktopFileManager* fileManager = nullptr;
    // The files waiting in the documents folder; none: nothing waits (the window front end puts
    // the import watcher here).
    ImportedFilesSource* importedFiles = nullptr;
    // The people in the address book, counted off the main thread.
    std::function<std::size_t()> numberOfContacts;
    // Where captures are written ("capturedImage.png", the recorded movie).
    std::filesystem::path libraryFolder;
    // The social screens sit above the picker, so the application hands them in: the albums
    // screen the social row opens (none: the row only logs in), and the compose sheet of the
    // preview's share menu (none: the choice is only logged).
    std::function<std::shared_ptr<ui::ViewController>(PhotoGridHost& host)> makeSocialAlbums;
    // The other folders' screens the source list opens, also from the application, given the
    // list's services: the contacts selector, whose picks the list hears and to which it lends
    // the link state, and the information screen. None: those rows do nothing.
    std::function<std::shared_ptr<ui::ViewController>(
        const PickerServices& services, SMContactsSelectorDelegate& delegate, SMContactsSelectorParent& parent)>
        makeContactsSelector;
    std::function<std::shared_ptr<ui::ViewController>(const PickerServices& services)> makeInformationScreen;
    std::function<void(
        ui::ViewController& presenter, const std::string& text, const Image& image, const std::string& url)>
        presentFacebookComposeSheet;
    // Adds photo and video files from anywhere on disk to the library (files dropped on "Saved
    // Photos"); the error names the first file it cannot take. None: drops there are refused.
    std::function<Status(const std::vector<std::string>& paths)> addFilesToLibrary;
    // The store icon's address for the promotional post; empty while the store lookup has not
    // told it.
    std::function<std::string()> appStoreIconImage;

    // This set with every empty member replaced by the shared service.
    PickerServices resolved() const;
};

} // namespace orbisend
