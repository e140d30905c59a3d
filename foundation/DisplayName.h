#pragma once

#include <string>
#include <string_view>

namespace orbisend {

// The longest display name a device shows or announces, in UTF-8 bytes.
inline constexpr std::size_t displayNameLimit = 63;

// A device's display name made safe to show, store and send: invalid UTF-8, control characters
// (C0, DEL, C1), line and paragraph separators and the marks that reorder text (bidirectional
// overrides, embeddings, isolates) become U+FFFD, and the name is cut at a character boundary to
// at most displayNameLimit bytes.
std::string sanitizedDisplayName(std::string_view name);

// What a name looks like to a person: invisible characters and blanks at either end dropped, runs
// of blanks as one, letters of other scripts that look like Latin ones as those, and case folded.
// Two names with the same skeleton are told apart by their keys, not by their looks.
std::string nameSkeleton(std::string_view name);

// Text for a terminal: control characters other than the line break (escape sequences among
// them) become "?", so nothing a peer sends can move the cursor or clear the screen.
std::string terminalSafe(std::string_view text);

} // namespace orbisend
