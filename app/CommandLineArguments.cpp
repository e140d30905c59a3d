/*
 * Helpers that pull options out of an argument vector in place, so each call shrinks what later
 * parsers see. The rest check numbers, folder names and the language shown.
 */
#include "app/CommandLineArguments.h"

#include <algorithm>

#include "foundation/Localization.h"
#include "foundation/Numbers.h"

namespace orbisend {

std::optional<std::string> takeValue(std::vector<std::string>& arguments, std::string_view flag, std::string& error)
{
    // Only the first match is taken. A repeated flag stays in arguments for whoever reads them
    // next.
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it == flag) {
            // A flag that is the last word sets error, and this overwrites any error an earlier
            // call left there.
            if (std::next(it) == arguments.end()) {
                error = std::string(flag) + " needs a value";
                return std::nullopt;
            }
            std::string value = *std::next(it);
            // Erasing invalidates it, which is why the value is copied first and the function
            // returns at once.
            arguments.erase(it, std::next(it, 2));
            return value;
        }
        const std::string prefix = std::string(flag) + "=";
        // "--home=" with nothing after it yields an empty value, not nothing. emptyFolderError
        // exists to catch that case.
        if (it->rfind(prefix, 0) == 0) {
            std::string value = it->substr(prefix.size());
            arguments.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

bool takeFlag(std::vector<std::string>& arguments, std::string_view flag)
{
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end())
        return false;
    arguments.erase(found);
    return true;
}

std::optional<double> parseNumber(std::string_view text)
{
    const std::optional<double> value = parseDecimal(text);
    // Only the sign is checked here: "-1" gives nothing, while "0" passes.
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

std::optional<int> parseCount(std::string_view text)
{
    const std::optional<int> value = parseInteger<int>(text);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

std::string emptyFolderError(std::initializer_list<FolderOption> folders)
{
    // Returns the message for the first folder whose value is present but empty; absent options
    // are fine.
    for (const FolderOption& folder : folders)
        if (folder.value && folder.value->empty())
            return std::string(folder.flag) + " needs a folder, not an empty name";
    return {};
}

Result<std::string> chooseLanguage(const std::optional<std::string>& language)
{
    std::vector<std::string> languages;
    // With no --language, the session's languages are used. A code starting with "en", such as
    // "en_GB", leaves the list empty.
    if (!language)
        languages = sessionLanguages();
    else if (!language->starts_with("en"))
        languages.push_back(*language);
    return Localization::shared().useLanguages(languages, stringsFolder());
}

} // namespace orbisend
