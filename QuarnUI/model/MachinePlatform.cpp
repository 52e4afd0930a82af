/*
 * Supplies the desktop side of the machine controllers: the sleep lock, notifications, and the kit
 * of sessions, queues and callbacks a controller is built from. One shared platform hands out
 * queues by purpose and controller, so the two controllers never wait on each other's queues,
 * while the keep-awake, the notifier and the service browser are common to both. The kit holds the
 * sessions strongly and its connect callbacks hold them weakly. A single mutex guards the lazily
 * made members and must not be held while calling another method that takes it.
 */
#include "QuarnUI/model/MachinePlatform.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include "QuarnCore/Buildbotics/BuildboticsConnection.h"
#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Links/TinyHTTP.h"
#include "QuarnCore/Links/WifiGrblLink.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Marlin/MarlinConnection.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/RemoteLaser/LaserServerBrowser.h"
#include "QuarnCore/RemoteLaser/RemoteLaserConnection.h"
#include "QuarnPlatform/Network/AvahiServiceBrowser.h"
#include "QuarnPlatform/Network/CardHTTP.h"
#include "QuarnPlatform/Wifi/NetworkManagerJoiner.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {

namespace {

const LogChannel& keepAwakeLog() {
    static const LogChannel channel("com.quarn.app", "job");
    return channel;
}

} // namespace

// Defined here so that the header needs no D-Bus types, which is also why the constructor and
// destructor are defined in this file.
struct LogindKeepAwake::Lock {
    QDBusUnixFileDescriptor descriptor; // the inhibitor lasts while it is open
};

LogindKeepAwake::LogindKeepAwake() = default;
LogindKeepAwake::~LogindKeepAwake() = default;

// Asks logind and waits for the answer. On failure it returns without touching lock_, so a lock
// taken earlier stays held.
void LogindKeepAwake::begin(const std::string& reason) {
    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           QDBusConnection::systemBus());
    QDBusReply<QDBusUnixFileDescriptor> reply;
    if (manager.isValid())
        reply = manager.call("Inhibit", QStringLiteral("sleep:idle"), QStringLiteral("Tavren"),
                             QString::fromStdString(reason), QStringLiteral("block"));
    // The manager is tested a second time because a reply that was never assigned carries no error
    // and would count as valid.
    if (!manager.isValid() || !reply.isValid()) {
        // Logged once per object: the flag is never cleared, so repeated jobs don't repeat the
        // message.
        if (!reportedMissing_)
            keepAwakeLog().log("Keep awake: logind isn't there to ask, so the computer may sleep during a job");
        reportedMissing_ = true;
        return;
    }
    // The new descriptor is already open when the old one is dropped, so a second begin leaves no
    // gap in the lock.
    lock_ = std::make_unique<Lock>(Lock{reply.value()});
}

// Dropping the descriptor releases the inhibitor. Without a lock this does nothing.
void LogindKeepAwake::end() { lock_.reset(); }

// Calls done exactly once on each path: before returning when there is no service to ask,
// otherwise later from the event loop when the reply or an error arrives. A caller has to cope
// with both.
void DesktopNotifier::post(const std::string& body, std::function<void(Outcome, const std::string&)> done) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The bus is tested first, because interface() is null without a connection.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) {
        done(Outcome::notAllowed, {});
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                          service, QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("com.quarn.app")}};
    // The order and the exact integer types form the D-Bus signature, hence the uint and int
    // casts. Zero replaces no earlier notification, and -1 leaves the expiry to the service.
    message << QStringLiteral("Tavren") << uint(0) << QString() << QStringLiteral("Tavren")
            << QString::fromStdString(body) << QStringList() << hints << int(-1);
    // Sent asynchronously so that a slow notification service can't hold up the caller. The
    // watcher has no parent and deletes itself once the reply has been handled.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            done(Outcome::failed, reply.error().message().toStdString());
        else
            done(Outcome::posted, {});
        w->deleteLater();
    });
}

MachinePlatform::MachinePlatform() = default;

// The object is allocated and never deleted, so its queues are still there for anything that runs
// during static destruction. The static makes creation happen once, even with several threads
// calling.
MachinePlatform& MachinePlatform::shared() {
    // Kept to the end of the process, as the controllers on it are.
    static auto* platform = new MachinePlatform;
    return *platform;
}

// A second call keeps the first notifier, so pointers already handed out stay valid. A kit copies
// the pointer when it is made, so this must run before the first controller is created.
void MachinePlatform::installNotifier() {
    auto& platform = shared();
    std::lock_guard guard(platform.lock_);
    if (!platform.notifier_) platform.notifier_ = std::make_unique<DesktopNotifier>();
}

Notifier* MachinePlatform::notifier() {
    std::lock_guard guard(lock_);
    return notifier_.get();
}

// Returns the queue for one label and one controller, made on first request. For example,
// "com.quarn.grbl" gives the separate keys "com.quarn.grbl/laser" and "com.quarn.grbl/machine".
// Entries are never removed and map nodes don't move, so the reference stays good as long as the
// platform.
TaskQueue& MachinePlatform::queue(const std::string& label, const std::string& noun) {
    std::lock_guard guard(lock_);
    auto& slot = queues_[label + "/" + noun];
    if (!slot) slot = std::make_unique<QtTaskQueue>(label);
    return *slot;
}

// Only the first caller's main queue is used: later calls get the same browser, whatever queue
// they pass.
ServiceBrowser& MachinePlatform::services(TaskQueue& main) {
    std::lock_guard guard(lock_);
    if (!services_) services_ = std::make_unique<AvahiServiceBrowser>(main, QDBusConnection::systemBus());
    return *services_;
}

// Builds fresh sessions on each call, while the queues are reused for the same noun. The lock is
// not held across the function because queue() and services() take it themselves.
ControllerKit MachinePlatform::kit(const std::string& noun, TaskQueue& main, SettingsStore& settings) {
    ControllerKit kit;
    auto grbl = GrblConnection::make(queue("com.quarn.grbl", noun), SerialPort::factory());
    auto relay = RemoteLaserConnection::make(queue(RemoteLaserConnection::queueLabel, noun),
                                             PosixNetworkConnector::shared(),
                                             LaserServerBrowser::resolver(services(main), main));
    auto marlin = MarlinConnection::make(queue("com.quarn.marlin", noun), SerialPort::factory());
    marlin->use(noun);
    auto buildbotics = BuildboticsConnection::make(queue("com.quarn.buildbotics", noun), PosixNetworkConnector::shared(),
                                                   QtWebSocketTransport::factory());
    buildbotics->use(noun);
    // These are the strong references that keep the sessions alive, as the callbacks below hold
    // weak ones.
    kit.sessions = {grbl, relay, marlin, buildbotics};

    kit.deviceFolder = "/dev";
    ControllerServices& s = kit.services;
    // Stored as plain addresses, so the main queue and the settings must outlive whatever uses the
    // kit.
    s.main = &main;
    s.settings = &settings;
    s.serialPorts = [] { return SerialPort::available(); };
    s.usbVendor = [](const std::string& path) { return SerialPort::usbVendor(path); };
    s.resumeQueue = &queue("com.quarn.resume", noun);
    s.macroQueue = &queue("com.quarn.macro", noun);
    s.background = &queue("com.quarn.estimate", noun);
    // Card uploads block their worker for minutes; they get a queue of their own.
    s.card = &queue("com.quarn.card", noun);
    s.cardExchange = std::make_shared<PosixCardExchange>();
    s.keepAwake = &keepAwake_;
    {
        // Held for this read alone: the mutex is not recursive, and the queue() and services()
        // calls further down would deadlock under it.
        std::lock_guard guard(lock_);
        s.notifier = notifier_.get();
    }
    // With a weak reference, a connect request that arrives after the session has gone is simply
    // dropped.
    std::weak_ptr<GrblConnection> weakGrbl = grbl;
    s.connect.grbl = [weakGrbl](const std::string& path, int baud, GrblFlavor flavor,
                                std::optional<ControllerModel> model) {
        if (auto session = weakGrbl.lock()) session->connect(path, baud, flavor, model);
    };
    // Wi-Fi uses the same GRBL session as USB. Only the link differs: the session is given a
    // ready-made WifiGrblLink in place of a device path.
    s.connect.wifi = [weakGrbl, noun](const WifiLinkRequest& request) {
        auto session = weakGrbl.lock();
        if (!session) return;
        auto network = PosixNetworkConnector::shared();
        WifiGrblLink::Options o;
        o.host = request.host;
        o.port = request.port;
        o.hint = request.hint;
        o.noun = noun;
        o.noAnswerMessage = request.noAnswerMessage;
        o.finder.fallbackPorts = request.fallbackPorts;
        o.finder.fetchSettings = request.fetchSettings;
        o.log = request.log;
        o.onPortFound = request.onPortFound;
        session->connect(std::make_shared<WifiGrblLink>(network, o), request.baudRate, request.flavor, request.model);
    };
    s.wifiQueue = &queue("com.quarn.wifi", noun);
    s.relayServices = &services(main);
    // NetworkManager joins the laser's own network; without it the user is asked to join by hand.
    s.joiner = std::shared_ptr<WifiNetworkJoiner>(makeWifiJoiner(main, QDBusConnection::systemBus()));
    s.reachable = [](const std::string& host, std::uint16_t port, double timeout) {
        try {
            ::close(CardHTTP::openSocket(host, port, timeout));
            return true;
        } catch (const CardHTTPError&) {
            return false;
        }
    };
    s.fetchBoardSettings = [](const std::string& host) -> std::optional<std::string> {
        return TinyHTTP::get(*PosixNetworkConnector::shared(), host, GrblPortFinder::webPort,
                             GrblPortFinder::settingsPath, GrblPortFinder::settingsTimeout);
    };
    std::weak_ptr<RemoteLaserConnection> weakRelay = relay;
    s.connect.relay = [weakRelay](const RelayEndpoint& endpoint, const std::string& name, GrblFlavor flavor) {
        if (auto session = weakRelay.lock()) session->connect(endpoint, name, flavor);
    };
    std::weak_ptr<MarlinConnection> weakMarlin = marlin;
    s.connect.marlin = [weakMarlin](const std::vector<int>& bauds, const std::string& path) {
        auto session = weakMarlin.lock();
        if (!session) return;
        const SerialPortFactory ports = SerialPort::factory();
        // The path is bound into a factory without arguments, so the session receives a way to
        // open the port, not a port that is already open, along with the baud rates to use.
        session->connect([ports, path] { return ports(path); }, bauds);
    };
    std::weak_ptr<BuildboticsConnection> weakBuildbotics = buildbotics;
    s.connect.buildbotics = [weakBuildbotics](const std::string& address, const std::string& user,
                                              const std::string& password) {
        if (auto session = weakBuildbotics.lock()) session->connect(address, user, password);
    };
    return kit;
}

} // namespace quarn
