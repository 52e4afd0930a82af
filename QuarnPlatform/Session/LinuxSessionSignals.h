#pragma once

#include <map>

#include <QDBusConnection>
#include <QObject>

#include "QuarnCore/Platform/SessionSignals.h"

namespace quarn {

// The desktop session on Linux: the application's own state for coming to the
// front, the screen savers' ActiveChanged (freedesktop and GNOME) on the
// session bus for locking, logind's PrepareForSleep(false) on the system bus
// for waking. Main thread.
class LinuxSessionSignals final : public QObject, public SessionSignals {
    Q_OBJECT
  public:
    explicit LinuxSessionSignals(QDBusConnection system = QDBusConnection::systemBus(),
                                 QDBusConnection session = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    Watch watch(Handler handler) override;
    void unwatch(Watch watch) override;
    bool windowsAway() const override { return windowsAwayNow(); }
    // Without a window system there is nothing to be away from: false.
    static bool windowsAwayNow();

  private Q_SLOTS:
    void prepareForSleep(bool starting);
    void screenSaverActive(bool active);

  private:
    void send(SessionEvent event);

    std::map<Watch, Handler> handlers_;
    Watch next_ = 1;
    bool active_ = false;
};

} // namespace quarn
