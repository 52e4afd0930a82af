#pragma once

#include <functional>

#include <QDBusMessage>
#include <QObject>

namespace quarn {

// Receives a D-Bus signal for code without a QObject of its own.
class AvahiSignals final : public QObject {
    Q_OBJECT
  public:
    std::function<void(const QDBusMessage&)> handler;

  public Q_SLOTS:
    void deliver(const QDBusMessage& message);
};

} // namespace quarn
