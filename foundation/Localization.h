#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Format.h"
#include "foundation/Result.h"

namespace orbisend {

// Strings tables with the English text as key. A missing entry shows the key itself, so the
// English text appears where no translation exists. "Program" gives the application's name.
class Localization {
public:
    static Localization& shared();

    std::string string(std::string_view key, std::string_view table = "Localizable") const;
    void set(std::string_view table, std::string_view key, std::string_view value);
    // Reads a table in the "key" = "value"; form (comments and escapes allowed).
    Status loadTable(std::string_view table, const std::filesystem::path& file);
    // Parses table text; exposed for tests and the fuzz target.
    static Result<std::map<std::string, std::string>> parseStrings(std::string_view text);

private:
    Localization();

    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> m_tables;
};

// The user-visible text for key in the application's table.
std::string localized(std::string_view key);
// The localised format for key, filled in with arguments.
std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments);

} // namespace orbisend
