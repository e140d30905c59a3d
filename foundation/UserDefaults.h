#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"

namespace orbisend {

inline constexpr std::string_view NSUserDefaultsDidChangeNotification = "NSUserDefaultsDidChangeNotification";

// The settings store: a flat key-value dictionary that survives restarts. Absent keys read as
// the neutral value (NO, 0, 0.0, nothing). Every write posts the change notification on the
// writing thread; synchronize() writes the file atomically. A damaged file is logged and read
// as empty: it never stops the app, and the next synchronize() writes a valid file.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file, NotificationCenter& center = NotificationCenter::defaultCenter());

    // The store in the home's preferences file, created on first use.
    static UserDefaults& standardUserDefaults();
    // Drops the shared store so the next call reads the current home's file again.
    static void resetStandardUserDefaults();

    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    // A null value when absent.
    Value objectForKey(std::string_view key) const;

    void setBool(bool value, std::string_view forKey);
    void setInteger(std::int64_t value, std::string_view forKey);
    void setFloat(float value, std::string_view forKey);
    void setDouble(double value, std::string_view forKey);
    void setObject(Value value, std::string_view forKey);
    void removeObjectForKey(std::string_view key);
    bool synchronize();

    Value::Dictionary dictionaryRepresentation() const;
    const std::filesystem::path& file() const { return m_file; }
    // Where the change notification is posted.
    NotificationCenter& center() const { return m_center; }

private:
    void store(std::string_view key, std::optional<Value> value);

    std::filesystem::path m_file;
    NotificationCenter& m_center;
    mutable std::mutex m_mutex;
    Value::Dictionary m_values;
    // Outlived by the change notices posted to the main loop, which must not reach a store that is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orbisend
