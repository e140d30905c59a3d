#pragma once

#include <string>

namespace orbisend {

// The microblog's web pages that take a post's text and link, or follow an account; the desktop
// has no share sheet, so the information screen and the preview open these.
std::string tweetPageURL(const std::string& text, const std::string& link);
std::string followPageURL(const std::string& screenName);

} // namespace orbisend
