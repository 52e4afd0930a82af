/*
 * Turns system, desktop and application changes into session events and passes them to the
 * watching handlers. Sleep and screen-lock news arrives as D-Bus signals on the connections given
 * to the constructor, activation comes from Qt, and all of it goes out through send.
 * windowsAwayNow stands apart: it reads Qt's present state on demand.
 */
#include "QuarnPlatform/Session/LinuxSessionSignals.h"

#include <QGuiApplication>
#include <QWindow>

namespace quarn {

LinuxSessionSignals::LinuxSessionSignals(QDBusConnection system, QDBusConnection session, QObject* parent)
    : QObject(parent) {
    // The empty service name accepts the signal from any sender.
    system.connect({}, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // KDE and others publish the freedesktop interface at two paths; GNOME has its own.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"})
        session.connect({}, QString::fromLatin1(path), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
    session.connect({}, QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                    QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
    // Without a GUI application, activation is not followed. The state is read first so that the
    // first change is compared with the real one.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            const bool active = state == Qt::ApplicationActive;
            // Inactive, then hidden, is one resignation.
            if (active == active_) return;
            active_ = active;
            send(active ? SessionEvent::becameActive : SessionEvent::resignedActive);
        });
    }
}

SessionSignals::Watch LinuxSessionSignals::watch(Handler handler) {
    handlers_[next_] = std::move(handler);
    // Ids count up and are not reused after unwatch, so an old one does not name a later handler.
    return next_++;
}

void LinuxSessionSignals::unwatch(Watch watch) { handlers_.erase(watch); }

// With no ordinary window open this is true; dialogs and tool windows are not counted.
bool LinuxSessionSignals::windowsAwayNow() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    if (QGuiApplication::applicationState() == Qt::ApplicationHidden) return true;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Window || !window->isVisible()) continue;
        if (window->windowStates() & Qt::WindowMinimized) continue;
        return false;
    }
    return true;
}

void LinuxSessionSignals::prepareForSleep(bool starting) {
    // logind sends true before sleep and false after waking; just the second is passed on.
    if (!starting) send(SessionEvent::woke);
}

void LinuxSessionSignals::screenSaverActive(bool active) {
    send(active ? SessionEvent::screenLocked : SessionEvent::screenUnlocked);
}

void LinuxSessionSignals::send(SessionEvent event) {
    // Iterates over a copy, so a handler may call watch or unwatch; one removed meanwhile still
    // gets this event.
    auto handlers = handlers_;
    for (auto& [id, handler] : handlers) handler(event);
}

} // namespace quarn
