#pragma once

#include <memory>
#include <string>

namespace orbisend {

// Keeps the desktop session from idling into suspend or screen lock while it is held, so a long
// transfer does not die with the machine. Both calls return at once; the desktop answers later.
// Where no desktop answers, a log line says so and nothing else happens. Main thread only.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Holds the session awake, saying reason to whoever asks why; while held, does nothing.
    virtual void inhibit(const std::string& reason) = 0;
    // Lets the session sleep again; also when the desktop has not answered yet.
    virtual void release() = 0;

    // The desktop's inhibit interfaces on D-Bus: the portal, else the screen saver's on the
    // session bus, else login1's on the system bus. The buses are reached on the first inhibit().
    static std::unique_ptr<SleepInhibitor> desktopInhibitor(std::string applicationName);
};

} // namespace orbisend
