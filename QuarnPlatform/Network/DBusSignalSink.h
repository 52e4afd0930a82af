#pragma once

#include <functional>

#include <QDBusMessage>
#include <QObject>

namespace quarn {

// Receives D-Bus signals for code without a QObject of its own, in the
// thread the sink lives in.
class DBusSignalSink final : public QObject {
    Q_OBJECT
  public:
    std::function<void(const QDBusMessage&)> handler;

  public Q_SLOTS:
    void deliver(const QDBusMessage& message);
};

} // namespace quarn
