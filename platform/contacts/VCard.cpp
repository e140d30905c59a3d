/*
 * Reads vCard 2.1, 3.0 and 4.0 data into people and writes them back as 3.0. Reader splits the
 * data into physical lines, joins folded and encoded continuations into logical lines, parses each
 * into a Property and, at each END:VCARD, builds a Person while keeping every property's source
 * text. Writer produces the lines of a fresh card. writeEditedVCard re-reads a person's stored
 * source card and decides, line by line, whether a line stays byte for byte, is replaced by new
 * lines or is dropped. Per-card limits on size, property count, card count and picture size bound
 * the memory a read can take.
 */
#include "platform/contacts/VCard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

#include "foundation/AsciiText.h"
#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/QuotedPrintable.h"
#include "foundation/TextEncoding.h"

namespace orbisend {

namespace {

// ---------------------------------------------------------------------------------------------
// vCard escapes

std::string normalizedLineBreaks(std::string_view text)
{
    // CRLF and a lone CR both become LF: "a\r\nb\rc" gives "a\nb\nc". Skipping the LF after a CR
    // keeps CRLF from turning into two breaks.
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\r') {
            out.push_back('\n');
            if (index + 1 < text.size() && text[index + 1] == '\n')
                ++index;
        } else {
            out.push_back(text[index]);
        }
    }
    return out;
}

// Splits at separators that no backslash escapes; the parts keep their escapes.
std::vector<std::string_view> splitUnescaped(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // A backslash skips the character after it, so "a\;b;c" splits into "a\;b" and "c".
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\') {
            ++index;
        } else if (text[index] == separator) {
            parts.push_back(text.substr(start, index - start));
            start = index + 1;
        }
    }
    // There is always at least one part: empty text yields one empty part, which lets callers take
    // front() without a check.
    parts.push_back(text.substr(start));
    return parts;
}

// 3.0 and 4.0 escape backslash, comma, semicolon and line breaks; 2.1 only semicolons.
std::string unescapeText(std::string_view text, bool version21)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        // A backslash at the very end of the text is kept as it stands.
        if (character != '\\' || index + 1 >= text.size()) {
            out.push_back(character);
            continue;
        }
        const char next = text[index + 1];
        // In 2.1 only "\;" is an escape; any other backslash is kept, and the character after it
        // is handled as ordinary text on the next turn.
        if (version21) {
            if (next == ';') {
                out.push_back(';');
                ++index;
            } else {
                out.push_back(character);
            }
            continue;
        }
        switch (next) {
        case 'n':
        case 'N':
            out.push_back('\n');
            ++index;
            break;
        case '\\':
        case ',':
        case ';':
        case ':':
            out.push_back(next);
            ++index;
            break;
        // Unknown escapes keep their backslash: "\t" stays as two characters.
        default:
            out.push_back(character);
            break;
        }
    }
    // Raw CR or CRLF inside the value, for example from quoted-printable decoding, becomes LF as
    // well.
    return normalizedLineBreaks(out);
}

// ---------------------------------------------------------------------------------------------
// Properties

struct Parameter {
    std::string name; // upper case
    std::vector<std::string> values;
};

struct Property {
    std::string group;
    std::string name; // upper case
    std::vector<Parameter> parameters;
    std::string value; // raw: still encoded and escaped
    // The whole logical line as it stood in the data, folds and line end included.
    std::string_view source;

    // Returns the first value of the first parameter of that name that has values; an absent
    // parameter and an empty value both give an empty string.
    std::string parameterValue(std::string_view parameterName) const
    {
        for (const Parameter& parameter : parameters)
            if (parameter.name == parameterName && !parameter.values.empty())
                return parameter.values.front();
        return {};
    }

    // Collects every TYPE value, lowercased and trimmed, splitting comma lists inside one value as
    // well. TYPE=WORK,VOICE arrives already split by parseProperty, and a quoted TYPE="HOME, FAX"
    // is split here, giving work, voice, home, fax.
    std::vector<std::string> types() const
    {
        std::vector<std::string> result;
        for (const Parameter& parameter : parameters) {
            if (parameter.name != "TYPE")
                continue;
            for (const std::string& value : parameter.values)
                for (const std::string_view part : splitUnescaped(value, ','))
                    if (!trimmed(part).empty())
                        result.push_back(asciiLowercased(trimmed(part)));
        }
        return result;
    }

    // Upper-cased, so "b" and "B" compare alike; empty when the property has no ENCODING.
    std::string encoding() const { return asciiUppercased(trimmed(parameterValue("ENCODING"))); }
};

bool isNameCharacter(char character)
{
    // Dots count as name characters so that a group prefix such as "item1.TEL" is read with the
    // name and split off afterwards.
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '-' || character == '_' || character == '.';
}

// 2.1 writes parameters without a name ("TEL;CELL;VOICE:", "PHOTO;JPEG;ENCODING=BASE64:").
Parameter bareParameter(std::string_view text)
{
    // Known encodings become ENCODING; any other bare word is taken as a type, so "CELL" gives
    // TYPE=CELL.
    const std::string value = asciiUppercased(trimmed(text));
    if (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "B" || value == "8BIT" || value == "7BIT")
        return {"ENCODING", {value}};
    return {"TYPE", {value}};
}

// Parses one unfolded logical line into group, name, parameters and raw value, or gives nothing
// when the line is not shaped as a property; such lines are dropped by the caller.
std::optional<Property> parseProperty(std::string_view line)
{
    Property property;
    std::size_t index = 0;
    while (index < line.size() && isBlank(line[index]))
        ++index;
    const std::size_t nameStart = index;
    while (index < line.size() && isNameCharacter(line[index]))
        ++index;
    std::string_view name = line.substr(nameStart, index - nameStart);
    while (index < line.size() && isBlank(line[index]))
        ++index;
    // After the name and any blanks there must be ';' or ':'; a line like "garbage" without either
    // is no property.
    if (name.empty() || index >= line.size() || (line[index] != ';' && line[index] != ':'))
        return std::nullopt;
    // The group is everything before the last dot, so "a.b.TEL" has group "A.B" and name "TEL".
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        property.group = asciiUppercased(name.substr(0, dot));
        name.remove_prefix(dot + 1);
    }
    // A name that ends in a dot has nothing left after the group.
    if (name.empty())
        return std::nullopt;
    property.name = asciiUppercased(name);

    while (index < line.size() && line[index] == ';') {
        ++index;
        const std::size_t parameterStart = index;
        while (index < line.size() && line[index] != '=' && line[index] != ';' && line[index] != ':')
            ++index;
        // Running out of line before '=', ';' or ':' means there is no value separator at all.
        if (index >= line.size())
            return std::nullopt;
        const std::string_view parameterName = trimmed(line.substr(parameterStart, index - parameterStart));
        // No '=': a 2.1 parameter without a name. The ';' or ':' at index is left for the outer
        // loop to read.
        if (line[index] != '=') {
            if (!parameterName.empty())
                property.parameters.push_back(bareParameter(parameterName));
            continue;
        }
        ++index;
        Parameter parameter {asciiUppercased(parameterName), {}};
        // Values are separated by commas; a quoted value ends only at its closing quote, so it may
        // hold ';', ':' or ','.
        while (true) {
            std::string value;
            if (index < line.size() && line[index] == '"') {
                const std::size_t close = line.find('"', index + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                value = std::string(line.substr(index + 1, close - index - 1));
                index = close + 1;
            } else {
                const std::size_t valueStart = index;
                while (index < line.size() && line[index] != ',' && line[index] != ';' && line[index] != ':')
                    ++index;
                value = std::string(trimmed(line.substr(valueStart, index - valueStart)));
            }
            parameter.values.push_back(std::move(value));
            if (index < line.size() && line[index] == ',') {
                ++index;
                continue;
            }
            break;
        }
        // After the values the line must still go on, with ';' or ':'; anything else fails the ':'
        // check below.
        if (index >= line.size())
            return std::nullopt;
        property.parameters.push_back(std::move(parameter));
    }
    if (index >= line.size() || line[index] != ':')
        return std::nullopt;
    property.value = std::string(line.substr(index + 1));
    return property;
}

// ---------------------------------------------------------------------------------------------
// Labels

struct LabelTypes {
    std::string_view label;
    std::string_view types; // as written, TYPE parameter
};

// Maps the book's labels to the TYPE text written for them; typesForLabel takes the first entry
// whose label matches.
constexpr std::array<LabelTypes, 11> labelTypes = {{
    {PersonLabel::mobile, "CELL"},
    {PersonLabel::iPhone, "IPHONE,CELL"},
    {PersonLabel::home, "HOME"},
    {PersonLabel::work, "WORK"},
    {PersonLabel::main, "MAIN"},
    {PersonLabel::homeFAX, "HOME,FAX"},
    {PersonLabel::workFAX, "WORK,FAX"},
    {PersonLabel::otherFAX, "FAX"},
    {PersonLabel::pager, "PAGER"},
    {PersonLabel::homePage, "HOMEPAGE"},
    {PersonLabel::other, "OTHER"},
}};

// Types are checked in a fixed order of precedence: HOME,FAX gives homeFAX, and CELL,HOME gives
// mobile because cell is tested before home. Types that match nothing give other.
std::string labelFromTypes(const std::vector<std::string>& types)
{
    const auto has = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    if (has("iphone"))
        return std::string(PersonLabel::iPhone);
    if (has("fax")) {
        if (has("home"))
            return std::string(PersonLabel::homeFAX);
        if (has("work"))
            return std::string(PersonLabel::workFAX);
        return std::string(PersonLabel::otherFAX);
    }
    if (has("cell") || has("mobile"))
        return std::string(PersonLabel::mobile);
    if (has("pager"))
        return std::string(PersonLabel::pager);
    if (has("main"))
        return std::string(PersonLabel::main);
    if (has("homepage"))
        return std::string(PersonLabel::homePage);
    if (has("home"))
        return std::string(PersonLabel::home);
    if (has("work"))
        return std::string(PersonLabel::work);
    return std::string(PersonLabel::other);
}

// ---------------------------------------------------------------------------------------------
// Reading

std::string pictureType(const Data& bytes)
{
    // Recognizes a picture by the signature bytes at its start; an empty result means the bytes
    // are not taken as a picture.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "JPEG";
    if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "PNG";
    if (bytes.size() >= 6 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
        return "GIF";
    if (bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF")
        && std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP"))
        return "WEBP";
    if (bytes.size() >= 12 && std::equal(bytes.begin() + 4, bytes.begin() + 8, "ftyp")
        && (std::equal(bytes.begin() + 8, bytes.begin() + 12, "heic")
            || std::equal(bytes.begin() + 8, bytes.begin() + 12, "mif1")))
        return "HEIC";
    if (bytes.size() >= 14 && bytes[0] == 'B' && bytes[1] == 'M')
        return "BMP";
    return {};
}

bool isBinaryProperty(std::string_view name)
{
    return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

// What the start of a physical line says about how the rest of its logical line continues.
struct LineHead {
    bool quotedPrintable = false;
    bool base64 = false;
    bool binary = false;
};

// Looks only at the head, up to the first colon outside quotes, so a colon inside a quoted
// parameter does not end it. The checks run on the upper-cased head, so "encoding=b" counts as
// base64, and "ENCODING=B" also matches "ENCODING=BASE64".
LineHead inspectHead(std::string_view line)
{
    LineHead head;
    bool quoted = false;
    std::size_t end = 0;
    for (; end < line.size(); ++end) {
        if (line[end] == '"')
            quoted = !quoted;
        else if (line[end] == ':' && !quoted)
            break;
    }
    const std::string headText = asciiUppercased(line.substr(0, end));
    // The name is what comes before the first ';', with any group prefix removed.
    std::string_view name = std::string_view(headText).substr(0, headText.find(';'));
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name.remove_prefix(dot + 1);
    head.binary = isBinaryProperty(trimmed(name));
    head.quotedPrintable = headText.find("QUOTED-PRINTABLE") != std::string::npos;
    head.base64 = headText.find("BASE64") != std::string::npos || headText.find("ENCODING=B") != std::string::npos;
    return head;
}

// True only for non-empty text made of base64 characters, padding and blanks.
bool isBase64Text(std::string_view line)
{
    line = trimmed(line);
    return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
            || c == '=' || isBlank(c);
    });
}

std::string describeSize(std::size_t bytes) { return std::to_string(bytes) + " bytes"; }

// Turns text into cards in one pass: read() cuts physical lines, physicalLine() joins them into
// the logical line held in m_line, flushLine() handles each finished logical line, and startCard()
// and finishCard() open and close cards. Results, skip reasons and warnings collect in m_result.
class Reader {
public:
    Reader(std::string_view text, const VCardLimits& limits)
        : m_text(text)
        , m_limits(limits)
    { }

    // Keeps each read card's properties, their sources pointing into the text, for keptProperties().
    void keepProperties() { m_keepProperties = true; }
    std::vector<std::vector<Property>>& keptProperties() { return m_keptProperties; }

    VCardReadResult read()
    {
        std::size_t position = 0;
        while (position < m_text.size() && !m_stopped) {
            std::size_t end = position;
            // A line ends at CR, LF or CRLF; a CRLF counts as one line end.
            while (end < m_text.size() && m_text[end] != '\r' && m_text[end] != '\n')
                ++end;
            const std::string_view line = m_text.substr(position, end - position);
            if (end < m_text.size() && m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n')
                ++end;
            // min keeps position within the text when the data ends without a line break.
            position = std::min(end + 1, m_text.size());
            physicalLine(line, position);
        }
        // The last logical line is still pending after the loop; flushing it may finish the last
        // card, and a card still open after that has no end. When the card limit stopped the read,
        // nothing is pending.
        if (!m_stopped) {
            flushLine();
            if (m_inCard)
                skipCard("no END:VCARD");
        }
        // Data that holds text but no card at all gets one skip reason, so callers can see why
        // nothing came back.
        if (m_cardNumber == 0 && !trimmed(m_text).empty())
            m_result.skipped.push_back("no vCard in the data");
        m_result.cardsSeen = m_cardNumber;
        for (const std::string& reason : m_result.skipped)
            Log::write("vCard left out: %s", reason.c_str());
        return std::move(m_result);
    }

private:
    // next: where the line after this one starts, so that a logical line's source takes its end.
    void physicalLine(std::string_view line, std::size_t next)
    {
        // Continuation rules apply only while a logical line is open.
        if (m_haveLine) {
            if (m_head.quotedPrintable && !m_line.empty() && m_line.back() == '='
                && !equalsIgnoringCase(trimmed(line), "END:VCARD")) {
                // A soft line break: the next line continues the encoded text as it stands.
                m_line.pop_back();
                append(line);
                m_sourceEnd = next;
                return;
            }
            if (!line.empty() && isBlank(line.front())) {
                // 2.1 folds before a blank that belongs to the text; 3.0 and 4.0 add the blank.
                append(m_version21 ? line : line.substr(1));
                m_sourceEnd = next;
                return;
            }
            // Some writers put a picture's base64 on lines without a leading blank; such lines
            // join the picture line when they hold no colon and only base64 text.
            if (m_head.base64 && m_head.binary && line.find(':') == std::string_view::npos && isBase64Text(line)) {
                append(line);
                m_sourceEnd = next;
                return;
            }
        }
        // Any other line starts a new logical line, so the previous one is handled first.
        flushLine();
        if (trimmed(line).empty())
            return;
        // An offset into m_text: a property's source is a slice of the data as given, which
        // finishCard later copies into the person's source card.
        m_sourceBegin = static_cast<std::size_t>(line.data() - m_text.data());
        m_sourceEnd = next;
        m_head = inspectHead(line);
        // An overlong first line is not copied at all; m_overlong then makes append() ignore its
        // continuations and flushLine() report it.
        m_overlong = line.size() > lineLimit(m_head);
        m_line.assign(line.substr(0, m_overlong ? 0 : line.size()));
        m_haveLine = true;
    }

    std::size_t lineLimit(const LineHead& head) const
    {
        // Base64 of maxPhotoBytes, with 5% room plus 4096 bytes. With maxPhotoBytes 3,000,000:
        // 3,000,002 / 3 = 1,000,000, times 4 is 4,000,000, divided by 20 and times 21 gives
        // 4,200,000, plus 4096 is 4,204,096.
        if (head.binary)
            return (m_limits.maxPhotoBytes + 2) / 3 * 4 / 20 * 21 + 4096;
        return m_limits.maxCardBytes;
    }

    void append(std::string_view part)
    {
        const std::size_t limit = lineLimit(m_head);
        // Once a logical line passes its limit it stays overlong and keeps no further text, so a
        // huge line costs no more memory than the limit.
        if (m_overlong || m_line.size() + part.size() > limit) {
            m_overlong = true;
            return;
        }
        m_line.append(part);
    }

    void flushLine()
    {
        if (!m_haveLine)
            return;
        m_haveLine = false;
        const std::string_view line = trimmed(m_line);
        if (m_nestedDepth > 0) {
            // An agent's own card: neither a person of its own nor a source of this card's fields.
            if (equalsIgnoringCase(line, "BEGIN:VCARD"))
                ++m_nestedDepth;
            else if (equalsIgnoringCase(line, "END:VCARD"))
                --m_nestedDepth;
            m_line.clear();
            return;
        }
        // BEGIN:VCARD right after an AGENT property opens an embedded card; the AGENT property
        // itself is dropped.
        if (m_inCard && !m_properties.empty() && m_properties.back().name == "AGENT"
            && equalsIgnoringCase(line, "BEGIN:VCARD")) {
            m_properties.pop_back();
            m_nestedDepth = 1;
            m_line.clear();
            return;
        }
        // Limits are checked before the line is handled and only while the card has no fault yet.
        // Binary lines do not count toward the card's bytes; lineLimit bounds them instead. A
        // fault only marks the card: its remaining lines are ignored and it is skipped at its
        // END:VCARD.
        if (m_inCard && !m_cardFault) {
            if (!m_head.binary)
                m_cardBytes += m_line.size();
            if (m_cardBytes > m_limits.maxCardBytes)
                m_cardFault = "a card larger than " + describeSize(m_limits.maxCardBytes);
            else if (m_properties.size() >= m_limits.maxPropertiesPerCard)
                m_cardFault = "more than " + std::to_string(m_limits.maxPropertiesPerCard) + " properties";
        }
        // A BEGIN inside an open card means the previous card had no end: it is reported and
        // dropped, and a new card begins.
        if (equalsIgnoringCase(line, "BEGIN:VCARD")) {
            if (m_inCard)
                skipCard("no END:VCARD before the next card");
            startCard();
        } else if (equalsIgnoringCase(line, "END:VCARD")) {
            if (m_inCard)
                finishCard();
        } else if (m_inCard && !m_cardFault) {
            // An overlong picture costs only the picture; any other overlong line faults the whole
            // card.
            if (m_overlong) {
                if (m_head.binary)
                    m_photoTooLarge = true;
                else
                    m_cardFault = "a card larger than " + describeSize(m_limits.maxCardBytes);
            } else if (auto property = parseProperty(m_line)) {
                // The source runs from the line's start to the start of the line after it, so
                // folds and the line end are included.
                property->source = m_text.substr(m_sourceBegin, m_sourceEnd - m_sourceBegin);
                if (property->name == "VERSION") {
                    const std::string_view version = trimmed(property->value);
                    // Only "2.1" switches to 2.1 escapes; every other version is read with 3.0
                    // rules.
                    m_version21 = version == "2.1";
                    if (version != "2.1" && version != "3.0" && version != "4.0")
                        m_result.warnings.push_back("card " + std::to_string(m_cardNumber) + ": unknown VERSION \""
                            + std::string(version.substr(0, 16)) + "\", read as 3.0");
                }
                m_properties.push_back(std::move(*property));
            }
        }
        m_line.clear();
    }

    void startCard()
    {
        // Reaching maxCards ends the whole read, not just this card: m_stopped stops the loop in
        // read().
        if (m_cardNumber >= m_limits.maxCards) {
            m_result.skipped.push_back(
                "more than " + std::to_string(m_limits.maxCards) + " cards: the rest of the data was not read");
            m_stopped = true;
            return;
        }
        // Every per-card flag and counter is reset here, so nothing from an earlier card, faulty
        // or not, carries over.
        ++m_cardNumber;
        m_inCard = true;
        m_version21 = false;
        m_photoTooLarge = false;
        m_cardFault.reset();
        m_cardBytes = 0;
        m_nestedDepth = 0;
        m_properties.clear();
    }

    void skipCard(const std::string& reason)
    {
        m_result.skipped.push_back("card " + std::to_string(m_cardNumber) + ": " + reason);
        m_inCard = false;
        m_properties.clear();
    }

    void finishCard();

    // Decodes quoted-printable when declared, removes NUL bytes, then converts from the CHARSET
    // parameter to UTF-8. Escapes stay in place: callers split structured values at ';' first and
    // unescape each part after, so an escaped "\;" is not taken for a separator.
    std::string text(const Property& property) const
    {
        std::string bytes
            = property.encoding() == "QUOTED-PRINTABLE" ? decodeQuotedPrintable(property.value) : property.value;
        // A NUL ends text in most programs that read the card back: it is no part of a value.
        std::erase(bytes, '\0');
        return textToUTF8(bytes, property.parameterValue("CHARSET"));
    }

    std::string unescaped(std::string_view part) const { return unescapeText(part, m_version21); }

    // A component of N: 3.0 and 4.0 separate several values with commas.
    std::string nameComponent(std::string_view part) const
    {
        if (m_version21)
            return std::string(trimmed(unescaped(part)));
        std::string joined;
        for (const std::string_view value : splitUnescaped(part, ',')) {
            const std::string item(trimmed(unescaped(value)));
            if (item.empty())
                continue;
            if (!joined.empty())
                joined.push_back(' ');
            joined += item;
        }
        return joined;
    }

    std::optional<Data> photo(const Property& property);

    std::string_view m_text;
    const VCardLimits& m_limits;
    VCardReadResult m_result;

    // The logical line being gathered, and below it the byte range of its source in m_text.
    std::string m_line;
    std::size_t m_sourceBegin = 0;
    std::size_t m_sourceEnd = 0;
    bool m_haveLine = false;
    LineHead m_head;
    bool m_overlong = false;

    bool m_inCard = false;
    bool m_stopped = false;
    bool m_version21 = false;
    bool m_photoTooLarge = false;
    // Set when the card broke a limit; the card is then skipped when its END:VCARD arrives.
    std::optional<std::string> m_cardFault;
    std::size_t m_cardBytes = 0;
    int m_nestedDepth = 0; // inside an AGENT's embedded card
    // Counts the cards started; it is also the 1-based number of the current card in messages.
    std::size_t m_cardNumber = 0;
    std::vector<Property> m_properties;
    bool m_keepProperties = false;
    std::vector<std::vector<Property>> m_keptProperties;
};

// Takes a picture from a data: URI with ";base64", from a value declared as base64, or from
// unlabeled text that looks like base64. Links and anything else give nothing.
std::optional<Data> Reader::photo(const Property& property)
{
    std::string_view value = trimmed(property.value);
    std::string_view encoded;
    bool guessed = false;
    if (startsWithIgnoringCase(value, "data:")) {
        const std::size_t comma = value.find(',');
        // A data: URI without ";base64" before its comma is not decoded.
        if (comma == std::string_view::npos
            || asciiLowercased(value.substr(0, comma)).find(";base64") == std::string::npos)
            return std::nullopt;
        encoded = value.substr(comma + 1);
    } else if (const std::string encoding = property.encoding(); encoding == "B" || encoding == "BASE64") {
        encoded = value;
    } else if (value.find(':') == std::string_view::npos && isBase64Text(value)) {
        // Some exports leave the encoding out; only take data that decodes to a picture.
        encoded = value;
        guessed = true;
    } else {
        return std::nullopt; // a link to a picture elsewhere: nothing is fetched
    }
    // Checked before decoding: every 4 characters give at most 3 bytes, and 5% plus 4096 bytes of
    // room covers blanks and breaks in the text. With maxPhotoBytes 1,000,000 the bound is
    // 1,054,096 bytes, or about 1.4 million characters.
    if (encoded.size() / 4 * 3 > m_limits.maxPhotoBytes + m_limits.maxPhotoBytes / 20 + 4096) {
        m_photoTooLarge = true;
        return std::nullopt;
    }
    Data bytes = base64DecodeLeniently(encoded);
    // The exact limit, applied to the decoded bytes.
    if (bytes.size() > m_limits.maxPhotoBytes) {
        m_photoTooLarge = true;
        return std::nullopt;
    }
    if (bytes.empty())
        return std::nullopt;
    if (pictureType(bytes).empty()) {
        // Text that does not decode to a picture: the person stays, without it.
        if (!guessed)
            Log::write("vCard card %zu: a picture that is not an image left out", m_cardNumber);
        return std::nullopt;
    }
    return bytes;
}

// Joins the non-empty parts in the order prefix, first, middle, last, suffix with one blank
// between them: "Dr", "Ann", "", "Lee", "" give "Dr Ann Lee".
std::string joinedName(const Person& person)
{
    std::string joined;
    for (const std::string* part :
        {&person.prefix, &person.firstName, &person.middleName, &person.lastName, &person.suffix}) {
        if (part->empty())
            continue;
        if (!joined.empty())
            joined.push_back(' ');
        joined += *part;
    }
    return joined;
}

// Builds the person from the collected properties, or skips the card when it had a fault, is a
// group or has no name or organization.
void Reader::finishCard()
{
    m_inCard = false;
    if (m_cardFault) {
        skipCard(*m_cardFault);
        return;
    }
    VCardCard card;
    Person& person = card.person;
    const Property* name = nullptr;
    const Property* formattedName = nullptr;
    const Property* organization = nullptr;
    std::string kind;
    bool showAsCompany = false;
    bool photoSeen = false;

    // Custom labels of grouped properties: item1.TEL with item1.X-ABLabel.
    // A map, so that a card with very many items stays linear.
    std::unordered_map<std::string, std::string> groupLabels;
    // A first pass, because a group's X-ABLabel line may come after its value line. try_emplace
    // keeps the first label of each group.
    for (const Property& property : m_properties) {
        if (property.name == "X-ABLABEL" && !property.group.empty()) {
            std::string label(trimmed(unescaped(text(property))));
            if (!label.empty())
                groupLabels.try_emplace(property.group, std::move(label));
        }
    }
    // A group's custom label wins over the TYPE parameters.
    const auto labelOf = [&](const Property& property) {
        if (!property.group.empty())
            if (const auto found = groupLabels.find(property.group); found != groupLabels.end())
                return found->second;
        return labelFromTypes(property.types());
    };

    for (const Property& property : m_properties) {
        const std::string& propertyName = property.name;
        // Only the first N, FN and ORG are used; later ones are ignored.
        if (propertyName == "N") {
            if (!name)
                name = &property;
        } else if (propertyName == "FN") {
            if (!formattedName)
                formattedName = &property;
        } else if (propertyName == "ORG") {
            if (!organization)
                organization = &property;
        } else if (propertyName == "KIND" || propertyName == "X-ADDRESSBOOKSERVER-KIND") {
            // For KIND the last line wins.
            kind = asciiLowercased(trimmed(text(property)));
        } else if (propertyName == "X-ABSHOWAS") {
            showAsCompany = equalsIgnoringCase(trimmed(text(property)), "COMPANY");
        } else if (propertyName == "TEL" || propertyName == "EMAIL" || propertyName == "URL") {
            std::string value(trimmed(unescaped(text(property))));
            // 4.0 writes numbers as tel: links; the book keeps the bare number. Every prefix goes,
            // so that a value reads the same after writing it out again.
            const std::string_view scheme = propertyName == "TEL" ? "tel:" : propertyName == "EMAIL" ? "mailto:" : "";
            // The loop removes repeated prefixes: "mailto:mailto:a@b" gives "a@b". URLs keep their
            // scheme.
            while (!scheme.empty() && startsWithIgnoringCase(value, scheme))
                value = std::string(trimmed(std::string_view(value).substr(scheme.size())));
            if (value.empty())
                continue;
            auto& list = propertyName == "TEL" ? person.phones : propertyName == "EMAIL" ? person.emails : person.urls;
            list.push_back({labelOf(property), std::move(value)});
        } else if (propertyName == "ADR") {
            const std::string decoded = text(property);
            // Split before unescaping, so "\;" inside a component stays part of it.
            const std::vector<std::string_view> parts = splitUnescaped(decoded, ';');
            const auto part = [&](std::size_t index) {
                return index < parts.size() ? std::string(trimmed(unescaped(parts[index]))) : std::string();
            };
            PostalAddress address;
            address.label = labelOf(property);
            // ";Apt 4;Main St 1;Springfield" gives the street "Main St 1\nApt 4" and the city
            // "Springfield".
            for (const std::size_t index : {2, 1, 0}) { // street, extended address, post office box
                const std::string line = part(index);
                if (line.empty())
                    continue;
                if (!address.street.empty())
                    address.street.push_back('\n');
                address.street += line;
            }
            address.city = part(3);
            address.state = part(4);
            address.zip = part(5);
            address.country = part(6);
            // An address whose components are all empty is not kept, whatever its label.
            if (!address.street.empty() || !address.city.empty() || !address.state.empty() || !address.zip.empty()
                || !address.country.empty())
                person.addresses.push_back(std::move(address));
        } else if (propertyName == "NOTE") {
            // Several NOTE lines are joined with line breaks.
            const std::string note = unescaped(text(property));
            if (note.empty())
                continue;
            if (!person.note.empty())
                person.note.push_back('\n');
            person.note += note;
        } else if (propertyName == "PHOTO") {
            // photoSeen is set only when a picture decodes, so a later PHOTO can still be taken
            // when an earlier one fails.
            if (photoSeen)
                continue;
            if (auto bytes = photo(property)) {
                person.imageData = std::move(*bytes);
                photoSeen = true;
            }
        } else if (propertyName == "UID") {
            // For UID the last line wins.
            card.uid = std::string(trimmed(unescaped(text(property))));
        } else if (propertyName == "NICKNAME") {
            // NICKNAME and BDAY take the first non-empty value.
            if (person.nickname.empty())
                person.nickname = std::string(trimmed(unescaped(text(property))));
        } else if (propertyName == "BDAY") {
            if (person.birthday.empty())
                person.birthday = std::string(trimmed(unescaped(text(property))));
        }
    }

    if (kind == "group") {
        skipCard("a contact group, not a person");
        return;
    }
    if (name) {
        // N holds family, given, additional, prefix and suffix names, in that order.
        const std::string decoded = text(*name);
        const std::vector<std::string_view> parts = splitUnescaped(decoded, ';');
        const auto part = [&](std::size_t index) { return index < parts.size() ? nameComponent(parts[index]) : ""; };
        person.lastName = part(0);
        person.firstName = part(1);
        person.middleName = part(2);
        person.prefix = part(3);
        person.suffix = part(4);
    }
    if (organization)
        person.organization = trimmed(unescaped(splitUnescaped(text(*organization), ';').front()));
    const std::string formatted = formattedName ? std::string(trimmed(unescaped(text(*formattedName)))) : "";

    // An organization either by an explicit kind or X-ABShowAs, or by inference: an ORG without N
    // and not marked individual, whose FN is empty or equals the ORG. ORG:Acme with FN:Acme is an
    // organization; with FN:Ann Lee it is a person.
    const bool organizationKind = kind == "org" || kind == "organization" || kind == "location" || showAsCompany
        || (organization && !name && kind != "individual" && (formatted.empty() || formatted == person.organization));
    person.kind = organizationKind ? Person::Kind::Organization : Person::Kind::Person;

    const bool named = !person.firstName.empty() || !person.middleName.empty() || !person.lastName.empty();
    if (organizationKind) {
        // Without an ORG line, the formatted name, or failing that the joined name parts, becomes
        // the organization.
        if (person.organization.empty())
            person.organization = !formatted.empty() ? formatted : joinedName(person);
        person.organization = std::string(trimmed(person.organization));
    } else if (!named && !formatted.empty() && formatted != person.organization) {
        // 4.0 makes N optional: the formatted name is all there is. Split off the last word.
        const std::size_t blank = formatted.rfind(' ');
        if (blank == std::string::npos) {
            person.firstName = formatted;
        } else {
            person.firstName = std::string(trimmed(std::string_view(formatted).substr(0, blank)));
            person.lastName = std::string(trimmed(std::string_view(formatted).substr(blank + 1)));
        }
    }

    if (!person.hasNameOrOrganization()) {
        skipCard("no name and no organization");
        return;
    }
    // Logged only for cards that are kept; the person is kept without the picture.
    if (m_photoTooLarge)
        Log::write("vCard card %zu: picture larger than %zu bytes left out", m_cardNumber, m_limits.maxPhotoBytes);
    person.uid = card.uid;
    // BEGIN and END are not among the properties, so they are added around the kept sources. PHOTO
    // lines are left out to keep the stored card small; writeEditedVCard writes the picture from
    // imageData instead.
    person.sourceCard = "BEGIN:VCARD\r\n";
    for (const Property& property : m_properties)
        if (property.name != "PHOTO")
            person.sourceCard += property.source;
    // Makes sure END:VCARD starts a line of its own.
    if (!person.sourceCard.ends_with('\n') && !person.sourceCard.ends_with('\r'))
        person.sourceCard += "\r\n";
    person.sourceCard += "END:VCARD\r\n";
    // The kept properties' sources point into the read text, so they stay valid only while that
    // text lives.
    if (m_keepProperties)
        m_keptProperties.push_back(std::move(m_properties));
    m_properties.clear();
    m_result.cards.push_back(std::move(card));
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string escapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        switch (character) {
        case '\\':
            out += "\\\\";
            break;
        case ',':
            out += "\\,";
            break;
        case ';':
            out += "\\;";
            break;
        case '\r':
            out += "\\n";
            if (index + 1 < text.size() && text[index + 1] == '\n')
                ++index;
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out.push_back(character);
            break;
        }
    }
    return out;
}

// Folds at 75 bytes; never inside a UTF-8 sequence, so readers that decode per line still cope.
void appendFolded(std::string& out, std::string_view line)
{
    constexpr std::size_t width = 75;
    bool first = true;
    while (!line.empty()) {
        // Continuation lines begin with a blank, so they carry 74 bytes of text after the first
        // line's 75.
        const std::size_t room = first ? width : width - 1;
        std::size_t cut = std::min(room, line.size());
        if (cut < line.size()) {
            // Steps back over UTF-8 continuation bytes (10xxxxxx), at most three, to cut before
            // the lead byte, so the whole sequence moves to the next line. If every byte looked at
            // is a continuation byte, the cut stays where it was.
            std::size_t back = cut;
            while (back > cut - 3 && (static_cast<unsigned char>(line[back]) & 0xC0) == 0x80)
                --back;
            if ((static_cast<unsigned char>(line[back]) & 0xC0) != 0x80)
                cut = back;
        }
        if (!first)
            out.push_back(' ');
        out.append(line.substr(0, cut));
        out += "\r\n";
        line.remove_prefix(cut);
        first = false;
    }
    // An empty line is still written, as a bare CRLF.
    if (first)
        out += "\r\n";
}

// The picture as one folded PHOTO line, written straight into out: a picture of megabytes is
// encoded once and copied no further, where a line built first and folded after takes three times
// its size.
void appendPhotoLine(std::string& out, const Data& picture)
{
    constexpr std::size_t width = 75;
    const std::string type = pictureType(picture);
    // TYPE is written only when the bytes are a recognized picture.
    const std::string header = "PHOTO;ENCODING=b" + (type.empty() ? std::string() : ";TYPE=" + type) + ":";
    const std::string encoded = base64Encode(picture);
    const std::size_t length = header.size() + encoded.size();
    // Every fold adds three bytes, CRLF and a blank, so the reserve covers the whole line at once.
    out.reserve(out.size() + length + (length / (width - 1) + 1) * 3);
    // Bytes left on the current physical line: 75 on the first, 74 after each fold's blank.
    std::size_t room = width;
    const auto put = [&](std::string_view part) {
        while (!part.empty()) {
            if (room == 0) {
                out += "\r\n ";
                room = width - 1;
            }
            const std::size_t taken = std::min(room, part.size());
            out.append(part.substr(0, taken));
            part.remove_prefix(taken);
            room -= taken;
        }
    };
    put(header);
    put(encoded);
    out += "\r\n";
}

// Empty for a custom label, which Writer then writes with an itemN group and an X-ABLabel line.
std::string_view typesForLabel(std::string_view label)
{
    for (const LabelTypes& entry : labelTypes)
        if (entry.label == label)
            return entry.types;
    return {};
}

// Builds card lines in m_out; take() hands them over and leaves m_out empty, so writeEditedVCard
// can capture the lines of one field at a time.
class Writer {
public:
    // groupsUsed: the highest "itemN" group the card already has, so new groups do not meet it.
    explicit Writer(int groupsUsed = 0)
        : m_groups(groupsUsed)
    { }

    void line(std::string_view text) { appendFolded(m_out, text); }

    // Writes a value in one of three shapes: plain without a label, with TYPE for a known label,
    // or in a new itemN group with an X-ABLabel line for a custom one. With m_groups at 2, the
    // label "Gym" writes item3.TEL and item3.X-ABLabel:Gym. Emails always get TYPE=INTERNET. The
    // value must already be escaped.
    void labeled(std::string_view property, std::string_view label, std::string_view value, bool isEmail)
    {
        if (label.empty()) {
            line(std::string(property) + (isEmail ? ";TYPE=INTERNET:" : ":") + std::string(value));
            return;
        }
        const std::string_view types = typesForLabel(label);
        if (!types.empty()) {
            line(std::string(property) + ";TYPE=" + (isEmail ? "INTERNET," : "") + std::string(types) + ":"
                + std::string(value));
            return;
        }
        const std::string group = "item" + std::to_string(++m_groups);
        line(group + "." + std::string(property) + (isEmail ? ";TYPE=INTERNET:" : ":") + std::string(value));
        line(group + ".X-ABLabel:" + escapeText(label));
    }

    void identity(const Person& person)
    {
        // N is written even when all its parts are empty, as ";;;;".
        line("N:" + escapeText(person.lastName) + ";" + escapeText(person.firstName) + ";"
            + escapeText(person.middleName) + ";" + escapeText(person.prefix) + ";" + escapeText(person.suffix));
        const bool named = !person.firstName.empty() || !person.middleName.empty() || !person.lastName.empty();
        // FN falls back to the organization when no name part is set.
        line("FN:" + escapeText(named ? joinedName(person) : person.organization));
        if (!person.organization.empty())
            line("ORG:" + escapeText(person.organization) + ";");
        // Marks an organization; the reader turns X-ABShowAs:COMPANY back into the organization
        // kind.
        if (person.kind == Person::Kind::Organization)
            line("X-ABShowAs:COMPANY");
    }

    void value(std::string_view property, const LabeledValue& value)
    {
        if (!value.value.empty())
            labeled(property, value.label, escapeText(value.value), property == "EMAIL");
    }

    void address(const PostalAddress& address)
    {
        if (address.street.empty() && address.city.empty() && address.state.empty() && address.zip.empty()
            && address.country.empty())
            return;
        // PO box and extended address are left empty, and the whole street, line breaks escaped,
        // goes into the street component; the reader joins these components back the same way.
        labeled("ADR", address.label,
            ";;" + escapeText(address.street) + ";" + escapeText(address.city) + ";" + escapeText(address.state) + ";"
                + escapeText(address.zip) + ";" + escapeText(address.country),
            false);
    }

    void text(std::string_view property, std::string_view text)
    {
        if (!text.empty())
            line(std::string(property) + ":" + escapeText(text));
    }

    void photo(const Person& person)
    {
        if (!person.hasImageData())
            return;
        appendPhotoLine(m_out, person.imageData);
    }

    std::string take() { return std::exchange(m_out, {}); }

private:
    std::string m_out;
    int m_groups = 0;
};

// The UID to write: the book's when it gives one, else the one the person came with.
std::string_view uidToWrite(const Person& person, std::string_view uid) { return uid.empty() ? person.uid : uid; }

// Writes every field in a fixed order as 3.0; empty fields, the UID included, are left out.
std::string writeFreshVCard(const Person& person, std::string_view uid)
{
    Writer writer;
    writer.line("BEGIN:VCARD");
    writer.line("VERSION:3.0");
    writer.line("PRODID:-//Orbisend//Contacts//EN");
    writer.identity(person);
    for (const LabeledValue& phone : person.phones)
        writer.value("TEL", phone);
    for (const LabeledValue& email : person.emails)
        writer.value("EMAIL", email);
    for (const LabeledValue& url : person.urls)
        writer.value("URL", url);
    for (const PostalAddress& address : person.addresses)
        writer.address(address);
    writer.text("NICKNAME", person.nickname);
    writer.text("BDAY", person.birthday);
    writer.text("NOTE", person.note);
    writer.photo(person);
    writer.text("UID", uidToWrite(person, uid));
    writer.line("END:VCARD");
    return writer.take();
}

// What becomes of one line of the source card when an edited person is written over it.
struct LineFate {
    bool keep = true;
    // Written in the line's place (it is not kept then).
    std::string replacement;
};

// The name and parameters of a line as written (up to its first colon outside quotes), when the
// line is not folded there; empty otherwise.
std::string_view sourceHead(std::string_view source)
{
    bool quoted = false;
    for (std::size_t index = 0; index < source.size(); ++index) {
        const char character = source[index];
        if (character == '\r' || character == '\n')
            return {};
        if (character == '"')
            quoted = !quoted;
        else if (character == ':' && !quoted)
            return source.substr(0, index);
    }
    return {};
}

// True for "item" followed by a number that fills the rest: "ITEM12" gives 12, while "item" alone
// or "item1a" do not count.
bool isItemGroup(std::string_view group, int& number)
{
    if (group.size() <= 4 || !startsWithIgnoringCase(group, "item"))
        return false;
    const auto parsed = std::from_chars(group.data() + 4, group.data() + group.size(), number);
    return parsed.ec == std::errc() && parsed.ptr == group.data() + group.size();
}

// Writes person over the card it was read from: the lines of fields that kept their values, and
// every line the book does not read, stay byte for byte and in their order; changed values are
// written in the place of the lines they replace, new ones before the card's end.
std::string writeEditedVCard(const Person& person, std::string_view uid)
{
    // The reader keeps a reference to its limits.
    const VCardLimits limits;
    // Re-reads the card the person was read from, keeping its properties and their sources; the
    // sources point into person.sourceCard, which outlives this call.
    Reader reader(person.sourceCard, limits);
    reader.keepProperties();
    const VCardReadResult read = reader.read();
    // Anything other than exactly one readable card is written fresh.
    if (read.cards.size() != 1 || reader.keptProperties().size() != 1)
        return writeFreshVCard(person, uid);
    // The person as the source card gives it, compared with the edited person to find the changed
    // fields.
    const Person& before = read.cards.front().person;
    const std::vector<Property>& properties = reader.keptProperties().front();

    std::string versionSource;
    int groupsUsed = 0;
    std::unordered_map<std::string, std::size_t> labelLines; // group -> its X-ABLabel line
    // One pass gathers the VERSION line, the highest itemN group already in use and each group's
    // label line.
    for (std::size_t index = 0; index < properties.size(); ++index) {
        const Property& property = properties[index];
        if (property.name == "VERSION")
            versionSource = property.source;
        if (int number = 0; isItemGroup(property.group, number))
            groupsUsed = std::max(groupsUsed, number);
        if (property.name == "X-ABLABEL" && !property.group.empty())
            labelLines.try_emplace(property.group, index);
    }
    // 2.1 escapes differently: its values are all written again, as 3.0.
    const bool version21 = versionSource.find("2.1") != std::string::npos;
    Writer writer(groupsUsed);
    // One fate for each property, in the same order; by default every line is kept.
    std::vector<LineFate> fates(properties.size());
    // Lines for new values with no old line to take the place of; they go before the card's end.
    std::string atEnd;

    // Drops a line together with its group's X-ABLabel line, when there is one.
    const auto dropWithLabel = [&](std::size_t index) {
        fates[index].keep = false;
        if (const auto label = labelLines.find(properties[index].group); label != labelLines.end())
            fates[label->second].keep = false;
    };
    // Single-valued fields: kept while equal, else the first line takes the new value.
    const auto single = [&](std::initializer_list<std::string_view> names, bool same, auto write) {
        // An unchanged field keeps all its lines, except in 2.1, where everything is written
        // again.
        if (same && !version21)
            return;
        bool written = false;
        // Every line of these names is dropped, and the first one found takes the whole new block.
        // For the identity, N, FN, ORG and X-ABShowAs all replace the first of those lines. When
        // the new value is empty, write() emits nothing, and the old lines simply disappear.
        for (std::size_t index = 0; index < properties.size(); ++index) {
            if (std::find(names.begin(), names.end(), properties[index].name) == names.end())
                continue;
            dropWithLabel(index);
            if (!written) {
                write();
                fates[index].replacement = writer.take();
                written = true;
            }
        }
        if (!written) {
            write();
            atEnd += writer.take();
        }
    };
    // 2.1 values are all written again with 3.0 escapes, so the card's version becomes 3.0.
    if (version21) {
        for (std::size_t index = 0; index < properties.size(); ++index)
            if (properties[index].name == "VERSION") {
                fates[index].keep = false;
                fates[index].replacement = "VERSION:3.0\r\n";
            }
    }
    // Every identity field is compared, so any change rewrites the whole identity block.
    single({"N", "FN", "ORG", "KIND", "X-ABSHOWAS", "X-ADDRESSBOOKSERVER-KIND"},
        before.kind == person.kind && before.prefix == person.prefix && before.firstName == person.firstName
            && before.middleName == person.middleName && before.lastName == person.lastName
            && before.suffix == person.suffix && before.organization == person.organization,
        [&] { writer.identity(person); });

    // Multi-valued fields: a line whose value the person still has stays; the others give their
    // places to the new values in order.
    const auto alone = [&](const Property& property) {
        // Wraps one property, with the card's VERSION line and its group label, in a minimal card,
        // so it is read by the same rules as the full card. FN:- gives the card a name, without
        // which the reader would skip it.
        std::string card = "BEGIN:VCARD\r\n" + versionSource + std::string(property.source);
        if (const auto label = labelLines.find(property.group); label != labelLines.end())
            card += properties[label->second].source;
        card += "FN:-\r\nEND:VCARD\r\n";
        VCardReadResult one = readVCards(std::span(reinterpret_cast<const std::uint8_t*>(card.data()), card.size()));
        return one.cards.empty() ? Person {} : std::move(one.cards.front().person);
    };
    // rewrite(index, value) writes value over the line at index keeping its head, or answers false.
    const auto multiple = [&](std::string_view name, const auto& values, auto valueOf, auto write, auto rewrite) {
        std::vector<bool> placed(values.size(), false);
        std::vector<std::size_t> freed;
        for (std::size_t index = 0; index < properties.size(); ++index) {
            if (properties[index].name != name)
                continue;
            const Person one = alone(properties[index]);
            const auto* value = valueOf(one);
            if (value == nullptr)
                continue; // an empty value: nothing the person holds
            bool kept = false;
            // A new value can keep at most one old line, so duplicate values pair one to one; in
            // 2.1 no line is kept.
            for (std::size_t candidate = 0; candidate < values.size() && !version21; ++candidate) {
                if (!placed[candidate] && values[candidate] == *value) {
                    placed[candidate] = kept = true;
                    break;
                }
            }
            if (!kept) {
                dropWithLabel(index);
                freed.push_back(index);
            }
        }
        std::size_t nextFreed = 0;
        for (std::size_t candidate = 0; candidate < values.size(); ++candidate) {
            if (placed[candidate])
                continue;
            // The freed places are used in the order their lines appear in the card.
            if (nextFreed < freed.size() && rewrite(freed[nextFreed], values[candidate])) {
                ++nextFreed;
                continue;
            }
            write(values[candidate]);
            if (nextFreed < freed.size())
                fates[freed[nextFreed++]].replacement = writer.take();
            else
                atEnd += writer.take();
        }
    };
    const auto labeledValues = [&](std::string_view name, const std::vector<LabeledValue>& values,
                                   std::vector<LabeledValue> Person::*member) {
        // The single value that reading the line alone produced, or null when it held none.
        const auto valueOf
            = [member](const Person& one) { return (one.*member).empty() ? nullptr : &(one.*member).front(); };
        // A value changed under the same label keeps its line's group and parameters.
        const auto rewrite = [&](std::size_t index, const LabeledValue& value) {
            const Property& property = properties[index];
            const Person one = alone(property);
            const LabeledValue* old = valueOf(one);
            const std::string_view head = sourceHead(property.source);
            // Rewritten in place only when the label stays the same and the head lies on one
            // physical line.
            if (version21 || old == nullptr || old->label != value.label || head.empty())
                return false;
            std::string line(head);
            line += ':';
            line += escapeText(value.value);
            // The head keeps its group and parameters: "item2.TEL;type=pref:" followed by the new
            // number.
            appendFolded(fates[index].replacement, line);
            fates[index].keep = false;
            // The label line that dropWithLabel removed is kept again, since the label did not
            // change.
            if (const auto label = labelLines.find(property.group); label != labelLines.end())
                fates[label->second].keep = true;
            return true;
        };
        multiple(
            name, values, valueOf, [&](const LabeledValue& value) { writer.value(name, value); }, rewrite);
    };
    labeledValues("TEL", person.phones, &Person::phones);
    labeledValues("EMAIL", person.emails, &Person::emails);
    labeledValues("URL", person.urls, &Person::urls);
    // Addresses are never rewritten in place: a changed address is written fresh into its freed
    // place.
    multiple(
        "ADR", person.addresses,
        [](const Person& one) { return one.addresses.empty() ? nullptr : &one.addresses.front(); },
        [&](const PostalAddress& address) { writer.address(address); },
        [](std::size_t, const PostalAddress&) { return false; });

    single({"NICKNAME"}, before.nickname == person.nickname, [&] { writer.text("NICKNAME", person.nickname); });
    single({"BDAY"}, before.birthday == person.birthday, [&] { writer.text("BDAY", person.birthday); });
    single({"NOTE"}, before.note == person.note, [&] { writer.text("NOTE", person.note); });
    // The UID is compared with the one that will be written, so a UID given by the book replaces
    // the card's own.
    const std::string_view newUID = uidToWrite(person, uid);
    single({"UID"}, before.uid == newUID, [&] { writer.text("UID", newUID); });

    std::string out = "BEGIN:VCARD\r\n";
    // Kept lines are copied byte for byte; a dropped line gives its replacement, which may be
    // empty.
    for (std::size_t index = 0; index < properties.size(); ++index) {
        if (fates[index].keep)
            out += properties[index].source;
        else
            out += fates[index].replacement;
    }
    // New values come after every line of the source card.
    out += atEnd;
    // The picture last, straight into the card: the only part that may be large.
    if (person.hasImageData())
        appendPhotoLine(out, person.imageData);
    out += "END:VCARD\r\n";
    return out;
}

} // namespace

// Turns data into text: a UTF-16 byte order mark, in either byte order, leads to conversion to
// UTF-8, with the big-endian flag set when FE comes first; a UTF-8 mark is removed. converted
// holds the text the Reader views and lives until the read is done.
VCardReadResult readVCards(std::span<const std::uint8_t> data, const VCardLimits& limits)
{
    std::string converted;
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        converted = utf16ToUTF8(data.subspan(2), data[0] == 0xFE);
        text = converted;
    } else if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return Reader(text, limits).read();
}

std::string writeVCard(const Person& person, std::string_view uid)
{
    // A person read from a card carries its source, and the card is written over that source; any
    // other person is written fresh.
    return person.sourceCard.empty() ? writeFreshVCard(person, uid) : writeEditedVCard(person, uid);
}

VCardImport createPeopleFromVCard(std::span<const std::uint8_t> data)
{
    // People are moved out in the order their cards appear, together with the skip reasons,
    // warnings and number of cards seen.
    VCardReadResult read = readVCards(data);
    VCardImport result;
    result.people.reserve(read.cards.size());
    for (VCardCard& card : read.cards)
        result.people.push_back(std::move(card.person));
    result.skipped = std::move(read.skipped);
    result.warnings = std::move(read.warnings);
    result.cardsSeen = read.cardsSeen;
    return result;
}

std::string vCardRepresentation(std::span<const Person> people)
{
    std::string out;
    // The cards are concatenated, one after another, in the order of people.
    for (const Person& person : people)
        out += writeVCard(person);
    return out;
}

} // namespace orbisend
