#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbisend {

// Puts a notification on the desktop (org.freedesktop.Notifications on the session bus), for a
// question asked while the window is behind others. Buttons are offered only where the server
// says it shows actions; a click on one is handed back on the main run loop. Where no server
// answers, a log line says so and nothing else happens. Main thread only.
class DesktopNotifier {
public:
    struct Action {
        std::string key;
        std::string label;
    };
    // The key of the button the user clicked ("default" for the notification itself).
    using ActionHandler = std::function<void(const std::string& key)>;

    virtual ~DesktopNotifier() = default;
    // Shows summary and body, replacing the notification this object showed before; actions
    // become buttons where the server has them.
    virtual void notify(
        const std::string& summary, const std::string& body, std::vector<Action> actions, ActionHandler handler)
        = 0;
    // Takes the notification shown last off the desktop, if it is still there.
    virtual void withdraw() = 0;

    static std::unique_ptr<DesktopNotifier> sessionNotifier(std::string applicationName);
};

} // namespace orbisend
