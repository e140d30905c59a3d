/*
 * Builds the microblog's web intent addresses with parameters encoded by FBQueryString; a tweet
 * address leaves out the url parameter when the link is empty.
 */
#include "info/SharePages.h"

#include "social/FBURLEncoding.h"

namespace orbisend {

namespace {

constexpr const char* twitterAddress = "https://twitter.com";

} // namespace

std::string tweetPageURL(const std::string& text, const std::string& link)
{
    if (link.empty())
        return std::string(twitterAddress) + "/intent/tweet?" + FBQueryString({{"text", text}});
    return std::string(twitterAddress) + "/intent/tweet?" + FBQueryString({{"text", text}, {"url", link}});
}

std::string followPageURL(const std::string& screenName)
{
    return std::string(twitterAddress) + "/intent/follow?" + FBQueryString({{"screen_name", screenName}});
}

} // namespace orbisend
