/*
 * Chooses the user's languages from the environment, finds matching .strings files in a folder,
 * and answers lookups in order: per-table entries set in code or by loadTable, then the merged
 * language files, and last the key itself. pluralCategory holds small per-language plural rules;
 * plural applies them with the language that supplied each key and picks a "key#category" form.
 * One shared instance guards its maps with a mutex, so useLanguages can swap in new entries while
 * other threads read. Translated texts appear only after useLanguages has loaded them.
 */
#include "foundation/Localization.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "foundation/Files.h"
#include "foundation/Paths.h"

namespace orbisend {

namespace {

std::string_view primaryLanguage(std::string_view language)
{
    // Cuts at the first of _ - . @, so "pt_BR.UTF-8" gives "pt"; with no separator the whole
    // string is kept.
    return language.substr(0, language.find_first_of("_-.@"));
}

bool isCLocale(std::string_view locale)
{
    // An empty locale, C, POSIX and forms such as "C.UTF-8" all count as asking for no
    // translation.
    return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

} // namespace

std::string_view pluralCategoryName(PluralCategory category)
{
    switch (category) {
    case PluralCategory::Zero:
        return "zero";
    case PluralCategory::One:
        return "one";
    case PluralCategory::Two:
        return "two";
    case PluralCategory::Few:
        return "few";
    case PluralCategory::Many:
        return "many";
    case PluralCategory::Other:
        return "other";
    }
    // This is reached only for a value outside the listed enumerators.
    return "other";
}

PluralCategory pluralCategory(std::string_view language, std::int64_t count)
{
    const std::string_view primary = primaryLanguage(language);
    // A negative count uses its magnitude. The sum is done in unsigned arithmetic, so even the
    // lowest int64 turns into 2^63 without overflow.
    const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    if (primary == "ar") {
        // hundreds is the last two digits: 103 gives 3 (Few), 111 gives 11 (Many), and 100 gives 0
        // (Other).
        const std::uint64_t hundreds = n % 100;
        if (n == 0)
            return PluralCategory::Zero;
        if (n == 1)
            return PluralCategory::One;
        if (n == 2)
            return PluralCategory::Two;
        if (hundreds >= 3 && hundreds <= 10)
            return PluralCategory::Few;
        if (hundreds >= 11)
            return PluralCategory::Many;
        return PluralCategory::Other;
    }
    if (primary == "he")
        return n == 1 ? PluralCategory::One : n == 2 ? PluralCategory::Two : PluralCategory::Other;
    // French counts nothing as singular too: "0 photo".
    if (primary == "fr")
        return n <= 1 ? PluralCategory::One : PluralCategory::Other;
    // In every other language only 1 is One; everything else, 0 included, is Other.
    return n == 1 ? PluralCategory::One : PluralCategory::Other;
}

std::vector<PluralCategory> pluralCategories(std::string_view language)
{
    const std::string_view primary = primaryLanguage(language);
    // Lists the categories a language can produce. French falls through to One and Other, which
    // matches pluralCategory.
    if (primary == "ar")
        return {PluralCategory::Zero, PluralCategory::One, PluralCategory::Two, PluralCategory::Few,
            PluralCategory::Many, PluralCategory::Other};
    if (primary == "he")
        return {PluralCategory::One, PluralCategory::Two, PluralCategory::Other};
    return {PluralCategory::One, PluralCategory::Other};
}

std::vector<std::string> sessionLanguages(const std::function<std::optional<std::string>(const char*)>& environment)
{
    const auto value = [&](const char* name) { return environment(name).value_or(""); };
    // The first non-empty value among LC_ALL, LC_MESSAGES and LANG decides.
    std::string locale = value("LC_ALL");
    if (locale.empty())
        locale = value("LC_MESSAGES");
    if (locale.empty())
        locale = value("LANG");
    // A C locale turns translation off even when LANGUAGE lists languages.
    if (isCLocale(locale))
        return {};
    std::vector<std::string> wanted;
    const std::string list = value("LANGUAGE");
    // Split by hand: clang with this standard library does not take views::split here.
    for (std::string_view rest = list; !rest.empty();) {
        // LANGUAGE is a colon-separated list, and empty entries are skipped: "de:fr::it" gives de,
        // fr and it.
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        if (colon > 0)
            wanted.emplace_back(rest.substr(0, colon));
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    // Without a LANGUAGE list, the locale itself is the only wanted language.
    if (wanted.empty())
        wanted.push_back(locale);
    std::vector<std::string> languages;
    for (std::string& language : wanted) {
        const std::string_view primary = primaryLanguage(language);
        // Stops at the first English or C entry, because the keys already are the English texts:
        // "de:en:fr" gives only de.
        if (primary == "en" || isCLocale(language))
            break;
        languages.push_back(std::move(language));
    }
    return languages;
}

std::vector<std::string> sessionLanguages()
{
    return sessionLanguages([](const char* name) -> std::optional<std::string> {
        // An unset variable gives nullopt and an empty one gives "", and value treats both as
        // absent.
        const char* found = std::getenv(name);
        return found == nullptr ? std::nullopt : std::optional<std::string>(found);
    });
}

std::vector<std::string> languageFileNames(std::string_view language)
{
    // Only letters, digits and "_" reach a file name: the variable comes from outside.
    const std::string_view base = language.substr(0, language.find_first_of(".@"));
    std::string name;
    // A '-' becomes '_', and any other character outside letters and digits rejects the whole
    // name: "pt-BR" becomes "pt_BR", while "../x" gives no names.
    for (const char character : base) {
        if (std::isalnum(static_cast<unsigned char>(character)))
            name.push_back(character);
        else if (character == '_' || character == '-')
            name.push_back('_');
        else
            return {};
    }
    std::vector<std::string> names;
    // A name that is empty or longer than 16 characters gives no file names.
    if (name.empty() || name.size() > 16)
        return names;
    names.push_back(name);
    // The primary language is the fallback name: "pt_BR" gives "pt_BR" and then "pt". A leading
    // '_' is not cut off.
    if (const std::size_t cut = name.find('_'); cut != std::string::npos && cut > 0)
        names.push_back(name.substr(0, cut));
    return names;
}

bool languageIsRightToLeft(std::string_view language)
{
    const std::string_view primary = primaryLanguage(language);
    return primary == "ar" || primary == "he" || primary == "fa" || primary == "ur";
}

std::filesystem::path stringsFolder() { return Paths::resources() / "strings"; }

// Seeds one entry, so the program name resolves in the Localizable table before any file is
// loaded.
Localization::Localization() { m_tables["Localizable"]["Program"] = "Orbisend"; }

Localization& Localization::shared()
{
    static Localization instance;
    return instance;
}

std::string Localization::string(std::string_view key, std::string_view table) const
{
    const std::lock_guard lock(m_mutex);
    const auto foundTable = m_tables.find(table);
    if (foundTable != m_tables.end()) {
        const auto found = foundTable->second.find(key);
        // A table entry with an empty value falls through to the language files.
        if (found != foundTable->second.end() && !found->second.empty())
            return found->second;
    }
    // A language's file holds the texts of every table: the keys are the English texts, which the
    // tables do not share.
    if (const auto found = m_languageEntries.find(key); found != m_languageEntries.end())
        return found->second;
    // An unknown key comes back unchanged, which shows the English text.
    return std::string(key);
}

void Localization::set(std::string_view table, std::string_view key, std::string_view value)
{
    const std::lock_guard lock(m_mutex);
    m_tables[std::string(table)][std::string(key)] = std::string(value);
}

Status Localization::loadTable(std::string_view table, const std::filesystem::path& file)
{
    // A table file is limited to 16 MiB before it is parsed.
    Result<Data> bytes = readFile(file, 16u << 20);
    if (!bytes)
        return Error {bytes.error()};
    auto parsed = parseStrings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed)
        return Error {file.string() + ": " + parsed.error()};
    const std::lock_guard lock(m_mutex);
    auto& entries = m_tables[std::string(table)];
    // Loading adds to the table: a key from the file replaces the entry it names, and other
    // entries stay.
    for (auto& [key, value] : *parsed)
        entries.insert_or_assign(key, std::move(value));
    return success();
}

Result<std::map<std::string, std::string>> Localization::parseStrings(std::string_view text)
{
    std::map<std::string, std::string> entries;
    std::size_t index = 0;
    const auto skipSpaceAndComments = [&]() -> bool {
        for (;;) {
            while (index < text.size() && std::isspace(static_cast<unsigned char>(text[index])))
                ++index;
            if (text.substr(index, 2) == "//") {
                const std::size_t end = text.find('\n', index);
                // A // comment ends at the newline, which the next loop step consumes as
                // whitespace.
                index = end == std::string_view::npos ? text.size() : end;
            } else if (text.substr(index, 2) == "/*") {
                const std::size_t end = text.find("*/", index + 2);
                if (end == std::string_view::npos)
                    return false;
                index = end + 2;
            } else {
                return true;
            }
        }
    };
    const auto quoted = [&]() -> std::optional<std::string> {
        if (index >= text.size() || text[index] != '"')
            return std::nullopt;
        ++index;
        std::string value;
        while (index < text.size() && text[index] != '"') {
            char character = text[index++];
            if (character == '\\' && index < text.size()) {
                const char escaped = text[index++];
                character = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
            value.push_back(character);
        }
        if (index >= text.size())
            return std::nullopt;
        ++index;
        return value;
    };
    // A UTF-8 byte order mark at the start is skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        index = 3;
    for (;;) {
        if (!skipSpaceAndComments())
            return Error {"unterminated comment"};
        if (index >= text.size())
            return entries;
        std::optional<std::string> key = quoted();
        // Each entry must be "key" = "value";, and each failure reports the offset where parsing
        // stopped.
        if (!key || !skipSpaceAndComments() || index >= text.size() || text[index] != '=')
            return Error {"expected \"key\" = at offset " + std::to_string(index)};
        ++index;
        skipSpaceAndComments();
        std::optional<std::string> value = quoted();
        if (!value || !skipSpaceAndComments() || index >= text.size() || text[index] != ';')
            return Error {"expected \"value\"; at offset " + std::to_string(index)};
        ++index;
        // A key that appears twice keeps its later value.
        entries.insert_or_assign(std::move(*key), std::move(*value));
    }
}

Result<std::string> Localization::useLanguages(
    const std::vector<std::string>& languages, const std::filesystem::path& folder)
{
    struct Found {
        std::string language;
        std::filesystem::path file;
    };
    std::vector<Found> found;
    for (const std::string& language : languages) {
        // For each wanted language, the first existing file wins, the exact name before the
        // primary one. The name found is recorded, so "pt_BR.UTF-8" with only pt.strings present
        // records "pt".
        for (const std::string& name : languageFileNames(language)) {
            std::filesystem::path file = folder / (name + ".strings");
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) {
                found.push_back({name, std::move(file)});
                break;
            }
        }
    }
    // The least wanted first, so that a more wanted table overwrites what both give.
    std::map<std::string, std::string, std::less<>> loaded;
    std::map<std::string, std::string, std::less<>> keyLanguage;
    // Files are merged from the least wanted to the most wanted.
    for (auto table = found.rbegin(); table != found.rend(); ++table) {
        Result<Data> bytes = readFile(table->file, 16u << 20);
        // Any unreadable or malformed file aborts before the members are touched, so the texts in
        // use stay as they were.
        if (!bytes)
            return Error {bytes.error()};
        auto parsed = parseStrings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!parsed)
            return Error {table->file.string() + ": " + parsed.error()};
        for (auto& [key, value] : *parsed) {
            // Empty values are skipped, so an untranslated entry falls back to a less wanted
            // language's text or to the key.
            if (value.empty())
                continue;
            // Records which language supplied each kept text, so that plural applies that
            // language's rule.
            keyLanguage.insert_or_assign(key, table->language);
            loaded.insert_or_assign(key, std::move(value));
        }
    }
    const std::lock_guard lock(m_mutex);
    m_languageEntries = std::move(loaded);
    m_keyLanguage = std::move(keyLanguage);
    // The most wanted file found names the language. When none is found, the language is empty and
    // the loaded entries are cleared.
    m_language = found.empty() ? std::string() : found.front().language;
    return m_language;
}

std::string Localization::language() const
{
    const std::lock_guard lock(m_mutex);
    return m_language;
}

bool Localization::rightToLeft() const { return languageIsRightToLeft(language()); }

std::string Localization::plural(std::string_view key, std::int64_t count) const
{
    {
        const std::lock_guard lock(m_mutex);
        // Only keys taken from language files carry a plural form; per-table entries go straight
        // to string.
        const auto origin = m_keyLanguage.find(key);
        if (origin != m_keyLanguage.end()) {
            const PluralCategory category = pluralCategory(origin->second, count);
            // Other uses the base key itself.
            if (category != PluralCategory::Other) {
                // For example, Arabic with a count of 3 looks up "key#few".
                const std::string formKey = std::string(key) + "#" + std::string(pluralCategoryName(category));
                // A form from another language's table would follow the wrong rule.
                const auto formOrigin = m_keyLanguage.find(formKey);
                if (formOrigin != m_keyLanguage.end() && formOrigin->second == origin->second)
                    return m_languageEntries.at(formKey);
            }
        }
    }
    // string locks m_mutex itself, which is why the inner scope has already released it.
    return string(key);
}

std::string localized(std::string_view key) { return Localization::shared().string(key); }

std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments)
{
    // The translated text serves as the format, so its directives take the arguments.
    return stringWithFormat(localized(key), arguments);
}

std::string localizedPlural(std::string_view key, std::int64_t count, std::initializer_list<FormatArgument> arguments)
{
    // The plural form is chosen first, and then its directives are filled.
    return stringWithFormat(Localization::shared().plural(key, count), arguments);
}

} // namespace orbisend
