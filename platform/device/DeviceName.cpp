/*
 * Returns the name chosen through setDeviceName(), or else the host name, or else "Orbisend". A
 * mutex guards the chosen name; setting an empty name restores the host name.
 */
#include "platform/device/DeviceName.h"

#include <mutex>
#include <unistd.h>

namespace orbisend {

namespace {

std::mutex& nameMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& chosenName()
{
    static std::string name;
    return name;
}

} // namespace

std::string deviceName()
{
    {
        const std::lock_guard lock(nameMutex());
        if (!chosenName().empty())
            return chosenName();
    }
    char buffer[256] = {};
    // Passing one byte less than the buffer size keeps the last byte zero even when a long host
    // name is truncated.
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "Orbisend";
    return buffer;
}

void setDeviceName(const std::string& name)
{
    const std::lock_guard lock(nameMutex());
    chosenName() = name;
}

} // namespace orbisend
