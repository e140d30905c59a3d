/*
 * Converts a download record to and from JSON; optional fields are left out when unset, so a
 * record round-trips unchanged.
 */
#include "social/KPCacheFileRecord.h"

#include "foundation/Json.h"
#include "foundation/Value.h"

namespace orbisend {

std::string KPCacheFileRecord::serialize() const
{
    Value::Dictionary dictionary {{"URL", Value(URL)}, {"Key", Value(key)}, {"Finished", Value(finished)}};
    // An empty validator and a negative length are both absent from the text, and parse restores
    // their defaults.
    if (!validator.empty())
        dictionary.emplace("Validator", Value(validator));
    if (length >= 0)
        dictionary.emplace("Length", Value(length));
    return Json::serialize(Value(std::move(dictionary)));
}

std::optional<KPCacheFileRecord> KPCacheFileRecord::parse(std::string_view text)
{
    const Result<Value> parsed = Json::parse(text);
    if (!parsed)
        return std::nullopt;
    const Value& root = *parsed;
    const std::string* url = root["URL"].asString();
    const std::string* key = root["Key"].asString();
    const bool* finished = root["Finished"].asBool();
    // A record needs a non-empty address, a string key and a boolean state; anything else is not
    // one.
    if (url == nullptr || key == nullptr || finished == nullptr || url->empty())
        return std::nullopt;
    KPCacheFileRecord record {*url, *key, *finished};
    if (const std::string* validator = root["Validator"].asString())
        record.validator = *validator;
    if (const std::int64_t* length = root["Length"].asInteger(); length != nullptr && *length >= 0)
        record.length = *length;
    return record;
}

} // namespace orbisend
