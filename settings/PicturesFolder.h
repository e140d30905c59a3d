#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orbisend {

class UserDefaults;

// Chooses the folder that is the photo library, once the home is known: the command line's
// --pictures wins over the setting "PicturesFolderKey"; with neither the layout's own folder
// stays (the user's Pictures, or the home's). "~/" at the start names the user's home.
void choosePicturesFolder(const std::optional<std::string>& commandLine, const UserDefaults& defaults);
std::filesystem::path expandUserFolder(const std::string& text);

} // namespace orbisend
