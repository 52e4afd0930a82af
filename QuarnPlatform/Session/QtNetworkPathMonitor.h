#pragma once

#include <map>

#include <QObject>

#include "QuarnCore/Platform/NetworkPathMonitor.h"

namespace quarn {

// The network path as Qt's network information backend (NetworkManager on
// Linux) reports it: reachable online or to a site is usable, the transport
// medium stands for the interface list. Without a backend, or while the
// backend knows nothing yet, the path is usable. Main thread.
class QtNetworkPathMonitor final : public QObject, public NetworkPathMonitor {
    Q_OBJECT
  public:
    explicit QtNetworkPathMonitor(QObject* parent = nullptr);

    Watch watch(Handler handler) override;
    void unwatch(Watch watch) override;

    const NetworkPathStatus& current() const { return current_; }
    bool hasBackend() const { return backend_; }

  private:
    void update();

    bool backend_ = false;
    NetworkPathStatus current_;
    std::map<Watch, Handler> handlers_;
    Watch next_ = 1;
};

} // namespace quarn
