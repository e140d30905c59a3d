/*
 * Reads, writes and deletes the one cached login file for a fixed application and server. Fetching
 * treats every failure the same way, as no token: a missing, oversized or unparsable file, a
 * record for another app or server, or one already expired. Writing stamps the app and server into
 * the record, so a later fetch made with different ones ignores it.
 */
#include "social/FBTokenCache.h"

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "foundation/Value.h"

namespace orbisend {

namespace {

// A larger file fails to read and so counts as no cached token.
constexpr std::uintmax_t maximumFileSize = 64 * 1024;

} // namespace

FBTokenCache::FBTokenCache(std::filesystem::path file, std::string appID, std::string graphURL)
    : m_file(std::move(file))
    , m_appID(std::move(appID))
    , m_graphURL(std::move(graphURL))
{ }

std::optional<FBAccessTokenData> FBTokenCache::fetchTokenInformation(double now) const
{
    const Result<Data> bytes = readFile(m_file, maximumFileSize);
    if (!bytes)
        return std::nullopt;
    const Result<Value> parsed
        = Json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) {
        Log::write("the cached login cannot be read: %s", parsed.error().c_str());
        return std::nullopt;
    }
    const Value& root = *parsed;
    const std::string* token = root["access_token"].asString();
    if (token == nullptr || token->empty() || root["app_id"].toString() != m_appID
        || root["graph_url"].toString() != m_graphURL)
        return std::nullopt;
    FBAccessTokenData data {*token, root["expiration_date"].toDouble()};
    // A date of 0 means no lifetime and never expires; any other date equal to now already counts
    // as expired.
    if (data.expirationDate > 0.0 && data.expirationDate <= now)
        return std::nullopt;
    // Permissions that are not strings are skipped; a missing list leaves the token with none.
    if (const Value::Array* permissions = root["permissions"].asArray())
        for (const Value& permission : *permissions)
            if (const std::string* name = permission.asString())
                data.permissions.push_back(*name);
    return data;
}

Status FBTokenCache::cacheTokenInformation(const FBAccessTokenData& token) const
{
    Value::Array permissions;
    for (const std::string& permission : token.permissions)
        permissions.emplace_back(permission);
    const Value root(Value::Dictionary {{"access_token", Value(token.accessToken)},
        {"expiration_date", Value(token.expirationDate)}, {"permissions", Value(std::move(permissions))},
        {"app_id", Value(m_appID)}, {"graph_url", Value(m_graphURL)}});
    return writePrivateFileAtomically(m_file, Json::serialize(root));
}

void FBTokenCache::clearToken() const { removeIfExists(m_file); }

} // namespace orbisend
