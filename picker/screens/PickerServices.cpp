/*
 * Fills the gaps in a PickerServices set with the application's shared services, and supplies an
 * empty imported-files source for builds that have no import watcher.
 */
#include "picker/screens/PickerServices.h"

#include "platform/device/DesktopFileManager.h"

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "import/KPAssetsManager.h"
#include "info/KPPlayer.h"
#include "platform/contacts/AddressBook.h"
#include "platform/device/MailComposer.h"
#include "platform/device/URLOpener.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// The documents folder without an import watcher: nothing waits in it.
class NoImportedFiles final : public ImportedFilesSource {
public:
    void startWatching() override { }
    // Always an empty set and never saving, so callers see no files waiting.
    PreparedFiles preparedFiles() const override { return {}; }
    bool saving() const override { return false; }
    void saveImportedFiles() override { Log::write("no import watcher: nothing to save"); }
};

} // namespace

PickerServices PickerServices::resolved() const
{
    // Works on a copy: members the caller set are kept as given, and only null pointers, empty
    // functions and an empty folder are replaced.
    PickerServices services = *this;
    if (services.library == nullptr)
        services.library = &KPAssetsManager::defaultAssetsLibrary();
    if (services.center == nullptr)
        services.center = &NotificationCenter::defaultCenter();
    if (!services.playSound)
        services.playSound = [](Sound sound) { KPPlayer::defaultPlayer().playWithSound(sound); };
    if (!services.makeCamera)
        services.makeCamera = [] { return Camera::systemCamera(); };
    if (!services.makeMoviePlayer)
        services.makeMoviePlayer = [] { return MoviePlayer::systemPlayer(); };
    if (services.mail == nullptr)
        services.mail = &MailComposer::sharedComposer();
    if (services.urls == nullptr)
        services.urls = &URLOpener::sharedOpener();
    if (services.fileManager == nullptr) {
        // Made once, by the first call that needs it, then shared by every later resolved set
        // until exit.
        static const std::unique_ptr<DesktopFileManager> shared
            = DesktopFileManager::sessionFileManager(URLOpener::sharedOpener());
        services.fileManager = shared.get();
    }
    if (services.importedFiles == nullptr) {
        // One static instance serves every resolved set; it holds no state.
        static NoImportedFiles none;
        services.importedFiles = &none;
    }
    if (!services.numberOfContacts)
        services.numberOfContacts = [] { return defaultAddressBook().personCount(); };
    if (!services.appStoreIconImage)
        services.appStoreIconImage = [] {
            // Read on each call, so an icon address stored later is picked up; an unset key gives
            // an empty string.
            return UserDefaults::standardUserDefaults().stringForKey(iTellAFriendAppStoreIconImageKey).value_or("");
        };
    if (services.libraryFolder.empty())
        services.libraryFolder = Paths::library();
    // The social, contacts and information screen factories, the compose sheet and
    // addFilesToLibrary are never filled in here, so an empty one keeps its "none" behaviour.
    return services;
}

} // namespace orbisend
