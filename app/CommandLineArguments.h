#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace orbisend {

// Small helpers both front ends use to take their options out of the argument list, so that
// what is left over can be handed on (to the transport's parser, then to a command).

// Takes "--flag value" or "--flag=value"; a flag without its value sets error.
std::optional<std::string> takeValue(std::vector<std::string>& arguments, std::string_view flag, std::string& error);
bool takeFlag(std::vector<std::string>& arguments, std::string_view flag);
// A non-negative number such as "3" or "0.5" (seconds), or nothing.
std::optional<double> parseNumber(std::string_view text);
// A non-negative whole number that fits an int, or nothing.
std::optional<int> parseCount(std::string_view text);

struct FolderOption {
    std::string_view flag;
    const std::optional<std::string>& value;
};
// The error for a folder option given as an empty name (--home ''), or an empty text: an empty
// folder would put the files in the current one, or nowhere.
std::string emptyFolderError(std::initializer_list<FolderOption> folders);

// Shows the strings of language (--language CODE; "en" is English) or else of the session's
// locale, from the bundle's tables. Returns the language shown ("" for English) or why a table
// could not be read, in which case English stays.
Result<std::string> chooseLanguage(const std::optional<std::string>& language);

} // namespace orbisend
