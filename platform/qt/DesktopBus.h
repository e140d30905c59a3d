#pragma once

#include <QDBusConnection>
#include <QString>

namespace orbisend {

// Whether a session bus is there to be asked: its address is in the environment, or the user's
// runtime folder holds one. Without either, the D-Bus library would start a bus of its own (one
// more daemon per start on a machine without a desktop).
bool sessionBusIsAvailable();

// A private connection called name to the session or the system bus, found at the address the
// environment names now: the D-Bus library reads it once per process, which would keep a program
// (or a test) on a bus that has gone.
QDBusConnection connectToSessionBus(const QString& name);
QDBusConnection connectToSystemBus(const QString& name);

} // namespace orbisend
