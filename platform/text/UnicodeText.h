#pragma once

#include <string>
#include <string_view>

namespace orbisend {

// Case and accent handling for names in any script, where ASCII rules would leave "émile" apart
// from "Emile". Safe on any thread. Invalid UTF-8 is read as U+FFFD.

std::string uppercasedText(std::string_view text);
std::string lowercasedText(std::string_view text);
// Lower case without diacritics ("Émile Zoë" gives "emile zoe"): the form names are searched
// and ordered by.
std::string foldedText(std::string_view text);
// The first character of text, upper case without diacritics ("é" gives "E"); empty for empty text.
std::string initialLetter(std::string_view text);

} // namespace orbisend
