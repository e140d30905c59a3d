#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace orbisend {

// An access token with what the session needs to know of it.
struct FBAccessTokenData {
    std::string accessToken;
    // Seconds since 1970; 0 when the server gave no lifetime.
    double expirationDate = 0.0;
    std::vector<std::string> permissions;

    bool operator==(const FBAccessTokenData&) const = default;
};

// The login kept between runs: one JSON file in the Library folder, readable by its owner
// only. A token belongs to one application at one server; a file written for another, expired,
// damaged or too large reads as no token.
class FBTokenCache {
public:
    static constexpr std::string_view fileName = "FBTokenCache.json";

    FBTokenCache(std::filesystem::path file, std::string appID, std::string graphURL);

    std::optional<FBAccessTokenData> fetchTokenInformation(double now) const;
    [[nodiscard]] Status cacheTokenInformation(const FBAccessTokenData& token) const;
    void clearToken() const;

private:
    std::filesystem::path m_file;
    std::string m_appID;
    std::string m_graphURL;
};

} // namespace orbisend
