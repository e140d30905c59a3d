/*
 * Implements the header helpers of requests and responses and the process-wide loader slot.
 * Reading a header and replacing one both use the same case-insensitive name comparison.
 * sharedLoader creates the system loader on first use, and setSharedLoader swaps it, both under
 * one mutex.
 */
#include "platform/net/URLLoader.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace orbisend {

namespace {

// Compares the names character by character after tolower, and the lengths must match, so "Accept"
// never equals "Accepts". The cast to unsigned char keeps negative chars out of tolower.
bool sameFieldName(std::string_view left, std::string_view right)
{
    return std::ranges::equal(left, right, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Returns the value of the first matching entry, so a later duplicate is never seen. Gives nothing
// when no name matches.
std::optional<std::string> findField(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view field)
{
    for (const auto& [name, value] : headers) {
        if (sameFieldName(name, field))
            return value;
    }
    return std::nullopt;
}

std::mutex sharedMutex;
std::shared_ptr<URLLoader> sharedInstance;

} // namespace

URLRequest URLRequest::requestWithURL(std::string url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
{
    URLRequest request;
    request.url = std::move(url);
    request.cachePolicy = cachePolicy;
    request.timeoutInterval = timeoutInterval;
    return request;
}

void URLRequest::setValue(std::string value, std::string_view forHTTPHeaderField)
{
    // Removes every entry of that name, in any case, before appending. At most one remains
    // afterwards, spelled as given here and moved to the end of the list.
    std::erase_if(headers, [&](const auto& header) { return sameFieldName(header.first, forHTTPHeaderField); });
    headers.emplace_back(std::string(forHTTPHeaderField), std::move(value));
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const
{
    return findField(headers, field);
}

std::optional<std::string> URLResponse::valueForHTTPHeaderField(std::string_view field) const
{
    return findField(headers, field);
}

URLLoader& URLLoader::sharedLoader()
{
    std::lock_guard lock(sharedMutex);
    // Created only when the slot is empty, while the lock is held, so concurrent first callers
    // share one instance.
    if (!sharedInstance)
        sharedInstance = makeSystemURLLoader();
    return *sharedInstance;
}

void URLLoader::setSharedLoader(std::shared_ptr<URLLoader> loader)
{
    std::lock_guard lock(sharedMutex);
    sharedInstance = std::move(loader);
}

} // namespace orbisend
