/*
 * Hands each D-Bus signal to `handler`, or drops it when unset.
 */
#include "QuarnPlatform/Network/AvahiSignals.h"

namespace quarn {

void AvahiSignals::deliver(const QDBusMessage& message) {
    if (handler) handler(message);
}

} // namespace quarn
