/*
 * Builds and parses the short text control messages peers exchange, and tells them apart from item
 * bytes. returnMessageFromData first requires valid UTF-8, then checks the free-text prefixes,
 * then the count and first field of the "/"-separated components, and last the whole-text messages
 * in wholeTexts; anything unmatched is item bytes. Builders format fields with stringWithFormat or
 * concatenation. Each parser reverses one builder and returns empty or nothing for malformed
 * input. readInteger gives numeric fields a lenient reading that clamps.
 */
#include "transfer/TransferMessages.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "foundation/Format.h"
#include "foundation/Numbers.h"
#include "foundation/TextEncoding.h"

namespace orbisend::TransferMessages {

namespace {

// Pairs a message that counts only as the entire text with its code.
struct WholeText {
    std::string_view text;
    MessageCode code;
};

constexpr WholeText wholeTexts[] = {
    {accept, MessageCode::Accept},
    {decline, MessageCode::Decline},
    {itemFinished, MessageCode::ItemFinished},
    {listFinished, MessageCode::ListFinished},
    {itemStored, MessageCode::ItemStored},
    {goOn, MessageCode::GoOn},
    {pause, MessageCode::Pause},
    {cancel, MessageCode::Cancel},
    {thumbnailRequest, MessageCode::ThumbnailRequest},
    {busy, MessageCode::Busy},
    {damaged, MessageCode::Damaged},
};

// Each token is added here once its behaviour is built on both sides.
constexpr std::string_view spokenFeatures[] = {Feature::cancel, Feature::resume, Feature::names, Feature::thumbs};

// Skips leading blanks and reads an optional sign, then digits until the first non-digit: "12abc"
// reads 12. Once the value would leave the type's range it is pinned at the bound, and the
// remaining digits are consumed and ignored.
template <typename Integer> Integer readInteger(std::string_view field)
{
    std::size_t index = 0;
    while (index < field.size() && std::isspace(static_cast<unsigned char>(field[index])))
        ++index;
    bool negative = false;
    if (index < field.size() && (field[index] == '+' || field[index] == '-')) {
        negative = field[index] == '-';
        ++index;
    }
    constexpr Integer maximum = std::numeric_limits<Integer>::max();
    constexpr Integer minimum = std::numeric_limits<Integer>::min();
    Integer value = 0;
    bool clamped = false;
    for (; index < field.size() && std::isdigit(static_cast<unsigned char>(field[index])); ++index) {
        const int digit = field[index] - '0';
        if (clamped)
            continue;
        if (!negative) {
            // Overflow is tested before each step: for int32, "2147483648" has 214748364 so far,
            // and (2147483647 - 8) / 10 is 214748363, so the value clamps to the maximum.
            if (value > (maximum - digit) / 10) {
                value = maximum;
                clamped = true;
            } else {
                value = static_cast<Integer>(value * 10 + digit);
            }
        } else {
            // Negative values are built downward from 0 so the minimum itself is reachable: for
            // "-2147483648", (minimum + 8) / 10 equals -214748364, the value so far, so the last
            // step proceeds.
            if (value < (minimum + digit) / 10) {
                value = minimum;
                clamped = true;
            } else {
                value = static_cast<Integer>(value * 10 - digit);
            }
        }
    }
    return value;
}

} // namespace

bool decodeUTF8(std::span<const std::uint8_t> data, std::string& text)
{
    if (!isValidUTF8(data))
        return false;
    text.assign(reinterpret_cast<const char*>(data.data()), data.size());
    return true;
}

std::vector<std::string> pathComponents(std::string_view text)
{
    std::vector<std::string> components;
    if (text.empty())
        return components;
    // "/a//b/" gives "/", "a", "b", "/"; a lone "/" gives only "/", since the size test below
    // stops a second one.
    if (text.front() == '/')
        components.emplace_back("/");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start)
            components.emplace_back(text.substr(start, end - start));
        // After the last slash, find returns npos, end becomes the text's size, and start = size +
        // 1 ends the loop.
        start = end + 1;
    }
    if (text.size() > 1 && text.back() == '/')
        components.emplace_back("/");
    return components;
}

MessageCode returnMessageFromData(std::span<const std::uint8_t> data, bool& areMedia)
{
    // Item bytes are usually large; a control message is a few dozen bytes at most, but a name
    // field is free text, so only the cheap UTF-8 check bounds the work here.
    std::string text;
    // Bytes that are not valid UTF-8 cannot be a control message.
    if (!decodeUTF8(data, text))
        return MessageCode::ItemBytes;
    // The prefixed messages are tested before the path split because their free-text fields may
    // hold "/" and change the component count; "dev/" with no further "/" falls through them.
    if (text.starts_with(featuresPrefix))
        return MessageCode::Features;
    if (text.starts_with(listSummaryPrefix))
        return MessageCode::ListSummary;
    if (text.starts_with(fileNamePrefix))
        return MessageCode::FileName;
    // A device name is free text: it may hold "/" itself, so it is the rest of the message up to
    // the last "/", which the tablet flag follows.
    if (text.starts_with(deviceNamePrefix) && text.find('/', deviceNamePrefix.size()) != std::string::npos)
        return MessageCode::DeviceName;
    // A leading "/" becomes its own first component, so "/snd/a/1" has four components and matches
    // nothing below.
    const std::vector<std::string> components = pathComponents(text);
    // Only the field count and the first field decide here: "snd/p/abc" is still an Offer.
    if (components.size() == 2) {
        if (components[0] == mediaList) {
            // areMedia is written only for list offers; for other codes it keeps the caller's
            // value.
            areMedia = true;
            return MessageCode::ListOffer;
        }
        if (components[0] == contactList) {
            areMedia = false;
            return MessageCode::ListOffer;
        }
        if (components[0] == digestPrefix)
            return MessageCode::Digest;
    } else if (components.size() == 3) {
        if (components[0] == "snd")
            return MessageCode::Offer;
        if (components[0] == holdingPrefix)
            return MessageCode::Holding;
        if (components[0] == identityPrefix)
            return MessageCode::ItemIdentity;
    } else if (components.size() == 4) {
        if (components[0] == "nmd")
            return MessageCode::ListItemHeader;
    }
    // Reached only when no structured form matched, so texts such as "y" or "svd" count only as
    // the whole message.
    for (const WholeText& whole : wholeTexts) {
        if (text == whole.text)
            return whole.code;
    }
    return MessageCode::ItemBytes;
}

std::int32_t readInt32(std::string_view field) { return readInteger<std::int32_t>(field); }

std::int64_t readInt64(std::string_view field) { return readInteger<std::int64_t>(field); }

bool readFlag(std::string_view field)
{
    std::size_t index = 0;
    while (index < field.size() && std::isspace(static_cast<unsigned char>(field[index])))
        ++index;
    // "  -007" reads true, "000" and "" read false, "Yes" reads true and "no" reads false.
    if (index < field.size() && (field[index] == '+' || field[index] == '-'))
        ++index;
    while (index < field.size() && field[index] == '0')
        ++index;
    if (index >= field.size())
        return false;
    const char first = field[index];
    return (first >= '1' && first <= '9') || first == 'y' || first == 'Y' || first == 't' || first == 'T';
}

std::string offer(std::string_view typeLetter, std::int64_t size)
{
    return stringWithFormat("snd/%@/%lld", {typeLetter, size});
}

std::string listOffer(std::string_view kind, std::int32_t count) { return stringWithFormat("%@/%d", {kind, count}); }

std::string listItemHeader(std::string_view typeLetter, std::int64_t size, std::int32_t count)
{
    return stringWithFormat("%@/%@/%lld/%d", {"nmd", typeLetter, size, count});
}

std::string deviceName(std::string_view name, bool isPad)
{
    return stringWithFormat("dev/%@/%d", {name, isPad ? 1 : 0});
}

std::string deviceNameOf(std::span<const std::uint8_t> message)
{
    const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
    if (!text.starts_with(deviceNamePrefix))
        return {};
    // With a name that holds "/", "dev/a/b/1" yields "a/b"; in "dev/" alone the last "/" lies
    // inside the prefix, so the name is empty.
    const std::size_t flag = text.rfind('/');
    if (flag < deviceNamePrefix.size())
        return {};
    return std::string(text.substr(deviceNamePrefix.size(), flag - deviceNamePrefix.size()));
}

std::string listSummary(const ListSummary& summary)
{
    // The count field is derived from items(), so a summary built here passes the count check in
    // listSummaryOf.
    return std::string(listSummaryPrefix) + std::to_string(summary.bytes) + "/" + std::to_string(summary.items()) + "/"
        + std::to_string(summary.photos) + "/" + std::to_string(summary.videos) + "/"
        + std::to_string(summary.contacts);
}

std::optional<ListSummary> listSummaryOf(std::string_view message)
{
    if (!message.starts_with(listSummaryPrefix))
        return std::nullopt;
    const std::vector<std::string> fields = pathComponents(message);
    // Six fields: "tot" and the five numbers. An empty field is dropped by pathComponents, so the
    // count no longer matches and the message is rejected.
    if (fields.size() != 6)
        return std::nullopt;
    const std::optional<std::uint64_t> bytes = parseInteger<std::uint64_t>(fields[1]);
    const std::optional<std::int32_t> count = parseInteger<std::int32_t>(fields[2]);
    const std::optional<std::int32_t> photos = parseInteger<std::int32_t>(fields[3]);
    const std::optional<std::int32_t> videos = parseInteger<std::int32_t>(fields[4]);
    const std::optional<std::int32_t> contacts = parseInteger<std::int32_t>(fields[5]);
    if (!bytes || !count || !photos || !videos || !contacts || *photos < 0 || *videos < 0 || *contacts < 0)
        return std::nullopt;
    const ListSummary summary {*bytes, *photos, *videos, *contacts};
    // Rejects a count that differs from the sum of the kinds: "tot/9/3/1/1/0" says 3 items but
    // lists 2.
    if (summary.items() != *count)
        return std::nullopt;
    return summary;
}

std::string holding(std::string_view identity, std::uint64_t held, bool stored)
{
    // A stored item sends "svd" in place of the byte count.
    if (stored)
        return stringWithFormat("%@/%@/%@", {holdingPrefix, identity, storedHolding});
    return stringWithFormat("%@/%@/%llu", {holdingPrefix, identity, static_cast<unsigned long long>(held)});
}

std::string itemIdentity(std::string_view identity, std::uint64_t offset)
{
    return stringWithFormat("%@/%@/%llu", {identityPrefix, identity, static_cast<unsigned long long>(offset)});
}

std::string storedItemIdentity(std::string_view identity)
{
    return stringWithFormat("%@/%@/%@", {identityPrefix, identity, storedHolding});
}

std::string digest(std::string_view hex) { return stringWithFormat("%@/%@", {digestPrefix, hex}); }

std::optional<std::string> fileName(std::string_view name)
{
    // The limit is in bytes, not characters, and the name travels as given, "/" included.
    if (name.empty() || name.size() > longestFileName || !isValidUTF8(name))
        return std::nullopt;
    return std::string(fileNamePrefix) + std::string(name);
}

std::optional<std::string> fileNameOf(std::span<const std::uint8_t> message)
{
    std::string text;
    if (!decodeUTF8(message, text) || !text.starts_with(fileNamePrefix))
        return std::nullopt;
    // The same bounds as fileName apply, checked on the text after the prefix.
    text.erase(0, fileNamePrefix.size());
    if (text.empty() || text.size() > longestFileName)
        return std::nullopt;
    return text;
}

std::string features()
{
    std::string message(featuresPrefix);
    for (const std::string_view feature : spokenFeatures) {
        // Empty tokens are skipped, and commas go only between tokens, giving
        // "ftr/cancel,resume,names,thumbs".
        if (feature.empty())
            continue;
        if (message.size() > featuresPrefix.size())
            message += ',';
        message += feature;
    }
    return message;
}

std::vector<std::string> featuresOf(std::string_view message)
{
    std::vector<std::string> tokens;
    if (!message.starts_with(featuresPrefix))
        return tokens;
    std::string_view rest = message.substr(featuresPrefix.size());
    // Only kept tokens count toward mostFeatures. Empty or overlong tokens are skipped and the
    // scan goes on, so "ftr/a,,b" gives a and b.
    while (!rest.empty() && tokens.size() < mostFeatures) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::string_view token = rest.substr(0, comma);
        if (!token.empty() && token.size() <= longestFeature)
            tokens.emplace_back(token);
        // The last token has no comma after it; min keeps remove_prefix within the text and
        // empties it.
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return tokens;
}

Data toData(std::string_view text) { return Data(text.begin(), text.end()); }

} // namespace orbisend::TransferMessages
