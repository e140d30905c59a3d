/*
 * Holds settings in a dictionary guarded by m_mutex. The constructor loads it from the
 * property-list file, and it is written back only by synchronize(). Typed getters go through
 * objectForKey and Value's neutral conversions. Every setter and removal goes through store(),
 * which edits under the lock and then posts the change notice; from a thread other than the main
 * loop's, when a main loop exists, it posts there instead. The shared instance is created lazily
 * and can be dropped so that the next access rereads the file.
 */
#include "foundation/UserDefaults.h"

#include <memory>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"

namespace orbisend {

namespace {

// This mutex guards only the creation and reset of the shared store; access to that store's
// contents uses its own m_mutex.
std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardStore;

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file, NotificationCenter& center)
    : m_file(std::move(file))
    , m_center(center)
{
    // The error_code form makes an unreachable path read as absent instead of throwing, and the
    // store starts empty.
    std::error_code code;
    if (!std::filesystem::exists(m_file, code))
        return;
    Result<Value> loaded = PropertyList::read(m_file);
    if (!loaded) {
        Log::write("settings file %s unreadable, starting empty: %s", m_file.c_str(), loaded.error().c_str());
        return;
    }
    // A readable file whose top level is not a dictionary, for example an array, is discarded.
    if (Value::Dictionary* dictionary = loaded->asDictionary())
        m_values = std::move(*dictionary);
    else
        Log::write("settings file %s is not a dictionary, starting empty", m_file.c_str());
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    const std::lock_guard lock(standardMutex);
    if (!standardStore)
        standardStore = std::make_unique<UserDefaults>(Paths::preferencesFile());
    return *standardStore;
}

void UserDefaults::resetStandardUserDefaults()
{
    const std::lock_guard lock(standardMutex);
    standardStore.reset();
}

Value UserDefaults::objectForKey(std::string_view key) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    // Returns a copy, so the caller holds nothing that is guarded by the lock.
    return found == m_values.end() ? Value() : found->second;
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).toBool(); }
std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).toInteger(); }
float UserDefaults::floatForKey(std::string_view key) const { return static_cast<float>(objectForKey(key).toDouble()); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).toDouble(); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    const Value value = objectForKey(key);
    switch (value.type()) {
    case Value::Type::String:
    case Value::Type::Integer:
    case Value::Type::Double:
        // A Double is formatted by std::to_string with six decimals (1.5 gives "1.500000"). Bool,
        // Data, Date, containers and absent keys give nothing, although Value::toString would give
        // "YES" or "NO" for a Bool.
        return value.type() == Value::Type::Double ? std::to_string(*value.asDouble()) : value.toString();
    default:
        return std::nullopt;
    }
}

void UserDefaults::setBool(bool value, std::string_view forKey) { store(forKey, Value(value)); }
void UserDefaults::setInteger(std::int64_t value, std::string_view forKey) { store(forKey, Value(value)); }
// Stored widened to double, so floatForKey narrows it back.
void UserDefaults::setFloat(float value, std::string_view forKey) { store(forKey, Value(value)); }
void UserDefaults::setDouble(double value, std::string_view forKey) { store(forKey, Value(value)); }

void UserDefaults::setObject(Value value, std::string_view forKey)
{
    // Storing nothing is how the store removes a key.
    if (value.isNull())
        store(forKey, std::nullopt);
    else
        store(forKey, std::move(value));
}

void UserDefaults::removeObjectForKey(std::string_view key) { store(key, std::nullopt); }

void UserDefaults::store(std::string_view key, std::optional<Value> value)
{
    {
        // The lock is released before posting, so observers that read the store from the
        // notification do not block on this non-recursive mutex. Removing an absent key still
        // posts.
        const std::lock_guard lock(m_mutex);
        if (value)
            m_values.insert_or_assign(std::string(key), std::move(*value));
        else if (const auto found = m_values.find(key); found != m_values.end())
            m_values.erase(found);
    }
    // Observers are screens and engines of the main loop: a change made on a worker thread (the
    // rating counter's, say) reaches them there, never on the worker.
    if (RunLoop::hasMain() && !RunLoop::onMainThread()) {
        // The task holds only a weak pointer to m_alive; if the store is destroyed before the main
        // loop runs it, lock() fails and nothing is posted.
        RunLoop::main().post([this, alive = std::weak_ptr(m_alive)] {
            if (alive.lock())
                m_center.post(NSUserDefaultsDidChangeNotification, {}, this);
        });
        return;
    }
    m_center.post(NSUserDefaultsDidChangeNotification, {}, this);
}

bool UserDefaults::synchronize()
{
    Value snapshot;
    {
        const std::lock_guard lock(m_mutex);
        // The dictionary is copied under the lock and written outside it, so file I/O does not
        // block readers or writers.
        snapshot = Value(m_values);
    }
    const Status written = PropertyList::write(m_file, snapshot);
    if (!written)
        Log::write("settings not saved: %s", written.error().c_str());
    return written.ok();
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const
{
    const std::lock_guard lock(m_mutex);
    return m_values;
}

} // namespace orbisend
