/*
 * Hands each D-Bus signal to `handler`, or drops it when unset.
 */
#include "QuarnPlatform/Network/DBusSignalSink.h"

namespace quarn {

void DBusSignalSink::deliver(const QDBusMessage& message) {
    if (handler) handler(message);
}

} // namespace quarn
