#include "info/Appirater.h"

#include <mutex>

namespace orbisend {

namespace {

std::mutex mutex;
Appirater::Configuration& state()
{
    static Appirater::Configuration configuration;
    return configuration;
}

} // namespace

void Appirater::setAppId(const std::string& appId)
{
    const std::lock_guard lock(mutex);
    state().appId = appId;
}

void Appirater::appLaunched(bool)
{
    const std::lock_guard lock(mutex);
    ++state().launches;
}

void Appirater::setUsesUntilPrompt(int uses)
{
    const std::lock_guard lock(mutex);
    state().usesUntilPrompt = uses;
}

void Appirater::setTimeBeforeReminding(double days)
{
    const std::lock_guard lock(mutex);
    state().timeBeforeReminding = days;
}

void Appirater::setDebug(bool debug)
{
    const std::lock_guard lock(mutex);
    state().debug = debug;
}

void Appirater::appEnteredForeground(bool)
{
    const std::lock_guard lock(mutex);
    ++state().foregroundReturns;
}

Appirater::Configuration Appirater::configuration()
{
    const std::lock_guard lock(mutex);
    return state();
}

} // namespace orbisend
