#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

// The small pieces of URL and form encoding the social client needs.
using FBQueryItems = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes everything but RFC 3986's unreserved characters.
std::string FBPercentEncode(std::string_view text);
// "a=1&b=2", each side percent-encoded; also the body of an
// "application/x-www-form-urlencoded" post.
std::string FBQueryString(const FBQueryItems& items);
// The parameters of an address's query and fragment, decoded ("+" is a space); the last of a
// repeated name wins. Names and values that do not decode are skipped.
std::map<std::string, std::string, std::less<>> FBQueryParameters(std::string_view url);

// A "multipart/form-data" body: strings as fields, data as files.
struct FBMultipartBody {
    std::string contentType;
    Data body;
    static FBMultipartBody make(const Value::Dictionary& parameters);
};

} // namespace orbisend
