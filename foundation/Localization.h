#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Format.h"
#include "foundation/Result.h"

namespace orbisend {

// The plural forms a language may tell apart; a table gives a form as "key#one", "key#few"...
// beside "key" itself, which is the "other" form.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };
std::string_view pluralCategoryName(PluralCategory category);
// The form count takes in language ("de", "fr_CA", "ar"); English rules for a language unknown here.
PluralCategory pluralCategory(std::string_view language, std::int64_t count);
// The categories a language's table should give for its plural keys, "other" last.
std::vector<PluralCategory> pluralCategories(std::string_view language);

// The languages the session asks for, most wanted first, from LANGUAGE (a colon list), LC_ALL,
// LC_MESSAGES and LANG. As gettext does, LANGUAGE counts only when the locale is not "C" or
// "POSIX", and the list ends at English, since English is the key.
std::vector<std::string> sessionLanguages(const std::function<std::optional<std::string>(const char*)>& environment);
std::vector<std::string> sessionLanguages();
// "de_DE.UTF-8@euro" gives "de_DE" then "de": the names of table files to try.
std::vector<std::string> languageFileNames(std::string_view language);
// Whether text in language runs right to left.
bool languageIsRightToLeft(std::string_view language);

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

    // Loads the "Localizable" table of each language from folder/NAME.strings in place of the
    // languages used before, the first language winning where two give a key; a string no table
    // gives stays English. Returns the
    // language shown first ("" for English); a table that cannot be read is an error.
    Result<std::string> useLanguages(const std::vector<std::string>& languages, const std::filesystem::path& folder);
    // The language useLanguages chose, "" for English.
    std::string language() const;
    bool rightToLeft() const;
    // The form of key for count: "key#one" and the like where the table that gave key has them.
    std::string plural(std::string_view key, std::int64_t count) const;

private:
    Localization();

    mutable std::mutex m_mutex;
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> m_tables;
    // The chosen languages' "Localizable" entries, under what set() and loadTable() give, and
    // which language gave each: its plural rule picks the form.
    std::map<std::string, std::string, std::less<>> m_languageEntries;
    std::map<std::string, std::string, std::less<>> m_keyLanguage;
    std::string m_language;
};

// Where the bundle keeps one strings table per language.
std::filesystem::path stringsFolder();

// Marks a key that reaches localized() through a variable, so that the key tool finds it.
constexpr const char* localizable(const char* key) { return key; }
// The same for a key that reaches localizedPlural().
constexpr const char* localizablePlural(const char* key) { return key; }

// The user-visible text for key in the application's table.
std::string localized(std::string_view key);
// The localised format for key, filled in with arguments.
std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments);
// The localised format for key in the plural form count takes, filled in with arguments. English
// is the key whatever count is, since English text stays as the code has it.
std::string localizedPlural(std::string_view key, std::int64_t count, std::initializer_list<FormatArgument> arguments);

} // namespace orbisend
