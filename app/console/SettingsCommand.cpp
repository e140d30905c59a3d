/*
 * Implements a console subcommand that lists, reads or writes entries of the standard user
 * defaults store, printing each value as one line of text. run picks one of three verbs by its
 * word and its exact argument count. For writes, set chooses the stored type from two fixed key
 * tables, two named keys and the value's own text, stores the value, then synchronizes the store,
 * and that result becomes the exit code.
 */
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/console/CliCommand.h"
#include "foundation/Localization.h"
#include "foundation/Numbers.h"
#include "foundation/UserDefaults.h"
#include "settings/SettingsKeys.h"

namespace orbisend {

namespace {

// Keys always written as booleans by set, whatever their text; the text must then be one of YES,
// NO, true, false, 1 or 0.
const char* const boolKeys[] = {"TovrinTheBest1", "FacebookCacheKey", "eco_regim_key", "AutoremoveKey", "SendMsgKey",
    "ReceiveMsgKey", "SoundKey", "VibrateKey", "StartupSearchKey", "PublishMessage"};
// Keys written as floats; their text must parse as a decimal number, which is narrowed from double
// to float.
const char* const floatKeys[] = {"MaximumZoomScaleKey", "brightness_key"};

// Renders a value as text: booleans as YES or NO, doubles with %g, arrays as their elements
// described recursively and joined by commas without spaces; any other type yields an empty
// string.
std::string describe(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Bool:
        return *value.asBool() ? "YES" : "NO";
    case Value::Type::Integer:
        return std::to_string(*value.asInteger());
    case Value::Type::Double: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", *value.asDouble());
        return buffer;
    }
    case Value::Type::String:
        return *value.asString();
    case Value::Type::Array: {
        std::string joined;
        for (const Value& element : *value.asArray())
            joined += (joined.empty() ? "" : ",") + describe(element);
        return joined;
    }
    default:
        return {};
    }
}

// settings list | get KEY | set KEY VALUE: the home's settings store, typed by key.
class SettingsCommand final : public CliCommand {
public:
    std::optional<int> run(std::vector<std::string> arguments) override
    {
        if (arguments.empty())
            return usageError(localized("settings needs list, get or set"));
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        const std::string verb = arguments.front();
        // Each verb is accepted only with its exact argument count, so get with no key or list
        // with extra words falls through to the usage error.
        if (verb == "list" && arguments.size() == 1) {
            for (const auto& [key, value] : defaults.dictionaryRepresentation())
                std::printf("%s\t%s\n", key.c_str(), describe(value).c_str());
            return exitSuccess;
        }
        if (verb == "get" && arguments.size() == 2) {
            const Value value = defaults.objectForKey(arguments[1]);
            // A missing key fails with exit failure, unlike a key set to an empty string, which
            // prints an empty line.
            if (value.isNull()) {
                std::fprintf(stderr, "%s\n", localizedFormat("error: %@ is not set", {arguments[1]}).c_str());
                return exitFailure;
            }
            std::printf("%s\n", describe(value).c_str());
            return exitSuccess;
        }
        if (verb == "set" && arguments.size() == 3)
            return set(defaults, arguments[1], arguments[2]);
        return usageError("settings list | get KEY | set KEY VALUE");
    }

private:
    // Picks the stored type in this order: bool table, any non-float key whose text is exactly YES
    // or NO, float table, the launch count key as a 64-bit integer, an empty device name as a
    // removal, otherwise a string. So set K YES stores a boolean for an unlisted K, while set K
    // true stores the string true.
    static int set(UserDefaults& defaults, const std::string& key, const std::string& text)
    {
        const bool isBool = std::find(std::begin(boolKeys), std::end(boolKeys), key) != std::end(boolKeys);
        const bool isFloat = std::find(std::begin(floatKeys), std::end(floatKeys), key) != std::end(floatKeys);
        if (isBool || (!isFloat && (text == "YES" || text == "NO"))) {
            if (text != "YES" && text != "NO" && text != "true" && text != "false" && text != "1" && text != "0")
                return usageError(localizedFormat("%@ takes YES or NO", {key}));
            defaults.setBool(text == "YES" || text == "true" || text == "1", key);
        } else if (isFloat) {
            const std::optional<double> number = parseDecimal(text);
            if (!number)
                return usageError(localizedFormat("%@ takes a number", {key}));
            defaults.setFloat(static_cast<float>(*number), key);
        } else if (key == NrLaunchesKeys) {
            const std::optional<std::int64_t> number = parseInteger<std::int64_t>(text);
            if (!number)
                return usageError(localizedFormat("%@ takes a whole number", {key}));
            defaults.setInteger(*number, key);
        } else if (key == DeviceNameKey && text.empty()) {
            defaults.removeObjectForKey(key);
        } else {
            defaults.setObject(Value(text), key);
        }
        // A rejected value returns earlier without writing; after a write the exit code depends
        // only on whether synchronize succeeds.
        return defaults.synchronize() ? exitSuccess : exitFailure;
    }
};

} // namespace

std::unique_ptr<CliCommand> makeSettingsCommand(CliContext&) { return std::make_unique<SettingsCommand>(); }

} // namespace orbisend
