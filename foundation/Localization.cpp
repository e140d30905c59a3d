#include "foundation/Localization.h"

#include "foundation/Files.h"

namespace orbisend {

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
        if (found != foundTable->second.end() && !found->second.empty())
            return found->second;
    }
    return std::string(key);
}

void Localization::set(std::string_view table, std::string_view key, std::string_view value)
{
    const std::lock_guard lock(m_mutex);
    m_tables[std::string(table)][std::string(key)] = std::string(value);
}

Status Localization::loadTable(std::string_view table, const std::filesystem::path& file)
{
    Result<Data> bytes = readFile(file, 16u << 20);
    if (!bytes)
        return Error {bytes.error()};
    auto parsed = parseStrings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed)
        return Error {file.string() + ": " + parsed.error()};
    const std::lock_guard lock(m_mutex);
    auto& entries = m_tables[std::string(table)];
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
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        index = 3;
    for (;;) {
        if (!skipSpaceAndComments())
            return Error {"unterminated comment"};
        if (index >= text.size())
            return entries;
        std::optional<std::string> key = quoted();
        if (!key || !skipSpaceAndComments() || index >= text.size() || text[index] != '=')
            return Error {"expected \"key\" = at offset " + std::to_string(index)};
        ++index;
        skipSpaceAndComments();
        std::optional<std::string> value = quoted();
        if (!value || !skipSpaceAndComments() || index >= text.size() || text[index] != ';')
            return Error {"expected \"value\"; at offset " + std::to_string(index)};
        ++index;
        entries.insert_or_assign(std::move(*key), std::move(*value));
    }
}

std::string localized(std::string_view key) { return Localization::shared().string(key); }

std::string localizedFormat(std::string_view key, std::initializer_list<FormatArgument> arguments)
{
    return stringWithFormat(localized(key), arguments);
}

} // namespace orbisend
