#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/AddressBook.h"

namespace orbisend {

// Bounds that keep reading outside vCard data within memory proportional to what is useful.
struct VCardLimits {
    std::size_t maxCards = 100000;
    // A card's text without its picture; a larger card is left out. Any one property may be as
    // long as this. Cards under it, with their picture, stay well under what the address book
    // loads back (maxContactFileBytes), so nothing imported vanishes at the next start.
    std::size_t maxCardBytes = 16u << 20;
    // Phones and mail clients write tens; more is not a person, and would cost memory per value.
    std::size_t maxPropertiesPerCard = 5000;
    // A decoded picture; a larger one is dropped and the card kept without it.
    std::size_t maxPhotoBytes = 10u << 20;
};

// One card as read: the person and the card's UID property (empty when it has none).
struct VCardCard {
    Person person;
    std::string uid;
};

struct VCardReadResult {
    std::vector<VCardCard> cards;
    // One reason per card left out, e.g. "card 3: no name and no organization".
    std::vector<std::string> skipped;
    // Cards read in spite of something, e.g. "card 2: unknown VERSION 5.0, read as 3.0".
    std::vector<std::string> warnings;
    std::size_t cardsSeen = 0;
};

// Reads vCard 2.1, 3.0 and 4.0 as phones and mail clients export them. Never fails as a whole:
// the valid cards come back and every card left out has a reason, also written to the log.
VCardReadResult readVCards(std::span<const std::uint8_t> data, const VCardLimits& limits = {});

// One vCard 3.0 card, CRLF line ends, lines folded at 75 bytes without splitting a character.
// The UID property is written when uid is not empty.
std::string writeVCard(const Person& person, std::string_view uid = {});

} // namespace orbisend
