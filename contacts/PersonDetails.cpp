/*
 * Derives the detail view's content from a person record. personHeader picks the header names.
 * personSections builds one section per kind of value, formatting each label and calling the
 * matching URL builder. The URL builders escape or reject values themselves and return none when a
 * value makes no usable address, so a row can be shown without a link.
 */
#include "contacts/PersonDetails.h"

#include <algorithm>

#include "contacts/StringAdditions.h"
#include "foundation/AsciiText.h"
#include "platform/text/UnicodeText.h"

namespace orbisend {

namespace {

constexpr std::string_view labelOpening = "_$!<";
constexpr std::string_view labelClosing = ">!$_";

// Bytes up to space and DEL count; UTF-8 bytes above 0x7F pass.
bool isControlOrBlank(char character)
{
    const auto byte = static_cast<unsigned char>(character);
    return byte <= 0x20 || byte == 0x7F;
}

bool isHTTP(std::string_view url)
{
    return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

} // namespace

bool isOrganizationCard(const Person& person)
{
    return person.kind == Person::Kind::Organization
        || (person.firstName.empty() && person.middleName.empty() && person.lastName.empty()
            && !person.organization.empty());
}

PersonHeader personHeader(const Person& person)
{
    PersonHeader header;
    header.organization = isOrganizationCard(person);
    // Non-empty name parts are joined with single blanks, so an empty middle name leaves no double
    // blank.
    for (const std::string* part :
        {&person.prefix, &person.firstName, &person.middleName, &person.lastName, &person.suffix}) {
        if (part->empty())
            continue;
        if (!header.personName.empty())
            header.personName += ' ';
        header.personName += *part;
    }
    header.organizationName = person.organization;
    // A company card, or one with no person's name, shows the organization as the main name and
    // clears the second line so the name is not shown twice.
    if (header.organization || header.personName.empty()) {
        header.personName = person.organization;
        header.organizationName.clear();
    }
    return header;
}

std::string formatLabel(std::string_view label)
{
    // The markers are stripped only when the text is longer than both of them together plus one
    // character.
    if (label.size() > 9 && label.starts_with(labelOpening) && label.ends_with(labelClosing))
        label = label.substr(labelOpening.size(), label.size() - labelOpening.size() - labelClosing.size());
    if (label == PersonLabel::iPhone)
        return std::string(label);
    return lowercasedText(label);
}

std::optional<std::string> telephoneURL(std::string_view number)
{
    const std::string digits = trim(reformatTelephone(number));
    if (digits.empty())
        return std::nullopt;
    std::string url = "tel://";
    for (const char character : digits) {
        const auto byte = static_cast<unsigned char>(character);
        const bool dialling = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')
            || (byte >= 'a' && byte <= 'z') || byte == '+' || byte == '*' || byte == ',' || byte == ';' || byte == '.'
            || byte == '=';
        url += dialling ? std::string(1, character) : urlEncodeCopy(std::string_view(&character, 1));
    }
    return url;
}

std::optional<std::string> mailURL(std::string_view address)
{
    const std::string trimmed = trim(address);
    if (trimmed.empty())
        return std::nullopt;
    // Escaped whole but for the "@": a "?" or "&" in a received address must not become the
    // mail's headers or attachments.
    std::string escaped = urlEncodeCopy(trimmed);
    // urlEncodeCopy turns "@" into "%40" like any other reserved byte; each one is turned back, so
    // "a+b@host" gives "mailto:a%2Bb@host".
    for (std::size_t at = escaped.find("%40"); at != std::string::npos; at = escaped.find("%40", at + 1))
        escaped.replace(at, 3, "@");
    return "mailto:" + escaped;
}

std::optional<std::string> webURL(std::string_view value)
{
    const std::string url = trim(value);
    if (url.empty() || std::any_of(url.begin(), url.end(), isControlOrBlank))
        return std::nullopt;
    if (isHTTP(url))
        return url;
    const std::size_t colon = url.find(':');
    // A slash before the first colon means the colon lies in a path, as in "host/a:b". Text
    // starting with "/" or "." is a path, not a host, and gets none.
    const std::size_t slash = url.find('/');
    // No scheme at all ("www.example.org/page"): a web address written short.
    if (colon == std::string::npos || (slash != std::string::npos && slash < colon))
        return url.front() == '/' || url.front() == '.' ? std::nullopt : std::optional<std::string>("http://" + url);
    // Anything with a colon before any slash, such as "mailto:x" or "host:8080", is taken as a
    // scheme other than http(s).
    return std::nullopt;
}

std::string addressText(const PostalAddress& address)
{
    std::string text = address.street;
    // Each non-empty part goes after a blank or a line end, and empty parts are skipped, so no
    // blank lines appear. A full address gives "1 Main St\nSpringfield IL 62701\nUSA".
    const auto add = [&text](const std::string& part, bool onSameLine) {
        if (part.empty())
            return;
        if (!text.empty())
            text += onSameLine ? " " : "\n";
        text += part;
    };
    add(address.city, false);
    add(address.state, !address.city.empty());
    add(address.zip, !address.city.empty() || !address.state.empty());
    add(address.country, false);
    return text;
}

std::optional<std::string> mapSearchURL(std::string_view host, std::string_view text)
{
    std::string base = trim(host);
    if (!isHTTP(base) || std::any_of(base.begin(), base.end(), isControlOrBlank) || trim(text).empty())
        return std::nullopt;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/maps?q=" + urlEncodeCopy(text);
}

std::vector<std::vector<PersonRow>> personSections(const Person& person, std::string_view mapHost)
{
    std::vector<std::vector<PersonRow>> sections;
    const auto addLabeled
        = [&sections](const std::vector<LabeledValue>& values, PersonProperty property, auto makeURL) {
              if (values.empty())
                  return;
              std::vector<PersonRow>& rows = sections.emplace_back();
              for (const LabeledValue& value : values)
                  rows.push_back({formatLabel(value.label), value.value, makeURL(value.value), property});
          };
    addLabeled(person.phones, PersonProperty::Phone, telephoneURL);
    addLabeled(person.emails, PersonProperty::Email, mailURL);
    addLabeled(person.urls, PersonProperty::URL, webURL);
    if (!person.addresses.empty()) {
        std::vector<PersonRow>& rows = sections.emplace_back();
        for (const PostalAddress& address : person.addresses) {
            std::string text = addressText(address);
            std::optional<std::string> url = mapSearchURL(mapHost, text);
            rows.push_back({formatLabel(address.label), std::move(text), std::move(url), PersonProperty::Address});
        }
    }
    // Note rows carry the fixed label "notes" and no address.
    if (!person.note.empty())
        sections.push_back({{"notes", person.note, std::nullopt, PersonProperty::Note}});
    // An empty section keeps the view at one section at least when the card has nothing to list.
    if (sections.empty())
        sections.emplace_back();
    return sections;
}

} // namespace orbisend
