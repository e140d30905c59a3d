#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbisend {

// The string helpers of the contacts screens. Positions and lengths count characters (code
// points), not bytes, and out-of-range positions are clamped instead of failing.

// Case-insensitive substring test, in any script.
bool containsString(std::string_view text, std::string_view other);
// Whether text holds "null" in any case: the mark of a name made from a missing part.
bool containsNullString(std::string_view text);
// Whether the first character of text, upper case and without accents, is one of alphabet.
bool isLetterInAlphabet(std::string_view text, const std::vector<std::string>& alphabet);
bool isRecordInArray(std::string_view text, const std::vector<std::string>& array);

std::string substringFrom(std::string_view text, long from, long to);
// The character position of needle at or after from, or -1.
long indexOf(std::string_view text, std::string_view needle, long from = 0);
// Without blanks and line ends at both ends.
std::string trim(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
// Percent-escapes in UTF-8 everything but letters, digits and "-._~"; so every character of
// "!*'();:@&=+$,/?%#[]" is escaped too.
std::string urlEncodeCopy(std::string_view text);
// Without "-", " ", "(" and ")".
std::string reformatTelephone(std::string_view text);
// Without any blank: how names are compared when searched and grouped.
std::string withoutBlanks(std::string_view text);

} // namespace orbisend
