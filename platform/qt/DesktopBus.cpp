/*
 * Opens D-Bus connections at the bus address the environment holds when the call is made, and
 * checks for a reachable session bus without causing one to be started. An unset or empty address
 * variable hands the lookup back to Qt's own bus discovery.
 */
#include "platform/qt/DesktopBus.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orbisend {

namespace {

QDBusConnection connect(QDBusConnection::BusType type, const char* variable, const QString& name)
{
    // qgetenv is read on every call, so a changed variable is seen by the next connection; an
    // empty value counts as unset.
    const QByteArray address = qgetenv(variable);
    return address.isEmpty() ? QDBusConnection::connectToBus(type, name)
                             : QDBusConnection::connectToBus(QString::fromUtf8(address), name);
}

} // namespace

bool sessionBusIsAvailable()
{
    // A non-empty address is trusted without probing it; only its absence leads to the
    // runtime-folder check.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return false;
    std::error_code error;
    // The error_code overload makes a missing folder or a stat failure answer false instead of
    // throwing.
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

QDBusConnection connectToSessionBus(const QString& name)
{
    return connect(QDBusConnection::SessionBus, "DBUS_SESSION_BUS_ADDRESS", name);
}

QDBusConnection connectToSystemBus(const QString& name)
{
    return connect(QDBusConnection::SystemBus, "DBUS_SYSTEM_BUS_ADDRESS", name);
}

} // namespace orbisend
