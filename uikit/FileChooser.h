#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orbisend::ui {

// Asks the user for an existing file with the desktop's file dialog, over the main window and
// without holding the run loop. chosen runs once: with the path, or nothing when cancelled.
// nameFilter is Qt's form, e.g. "vCard files (*.vcf *.vcard)".
using FileChosen = std::function<void(std::optional<std::string> path)>;
void chooseFileToOpen(const std::string& title, const std::string& nameFilter, FileChosen chosen);

} // namespace orbisend::ui
