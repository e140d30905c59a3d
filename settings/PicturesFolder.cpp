/*
 * Picks the photo library folder: a non-empty --pictures value wins, otherwise the stored setting
 * is used. Both pass through the tilde expansion, which knows only "~" and a leading "~/"; "~name"
 * and relative paths stay as written.
 */
#include "settings/PicturesFolder.h"

#include "foundation/DesktopFolders.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

std::filesystem::path expandUserFolder(const std::string& text)
{
    if (text == "~")
        return DesktopFolders::userHome();
    if (text.starts_with("~/"))
        return DesktopFolders::userHome() / text.substr(2);
    return text;
}

void choosePicturesFolder(const std::optional<std::string>& commandLine, const UserDefaults& defaults)
{
    // An empty --pictures value counts as absent and falls through to the setting.
    if (commandLine && !commandLine->empty()) {
        Paths::setPictures(expandUserFolder(*commandLine));
        return;
    }
    const std::optional<std::string> configured = defaults.stringForKey(PicturesFolderKey);
    // With no setting an empty path goes to Paths; a setting stored as empty text expands to the
    // same empty path.
    Paths::setPictures(configured ? expandUserFolder(*configured) : std::filesystem::path());
}

} // namespace orbisend
