/*
 * Finds and resolves DNS-SD services by asynchronous calls to the Avahi daemon. Each browse or
 * resolve returns a handle that shares an `alive` flag with its callbacks; destroying the handle
 * clears the flag, and replies that come later are dropped. A browse prepares a browser object at
 * the daemon, connects to its signals, then starts it and reports the set of names after each
 * change. A resolve asks for an IPv4 address and, failing that, for any. The flag has no lock, so
 * handles must be destroyed on the main thread, where the replies arrive.
 */
#include "QuarnPlatform/Network/AvahiServiceBrowser.h"

#include <net/if.h>

#include <map>
#include <set>
#include <tuple>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnPlatform/Network/DBusSignalSink.h"

namespace quarn {

namespace {

const QString avahi = QStringLiteral("org.freedesktop.Avahi");
const QString serverIface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString browserIface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

// These are Avahi's own codes: -1 leaves the interface or protocol open, 0 is IPv4 and 1 is IPv6.
constexpr qint32 anyInterface = -1;
constexpr qint32 anyProtocol = -1;
constexpr qint32 protocolIPv4 = 0;
constexpr qint32 protocolIPv6 = 1;
constexpr int resolveTimeoutMs = 10000; // the caller's own limit is shorter

// Calls a method of the Avahi server; `answered` runs on the main thread with the reply, unless `alive` went.
void callServer(QDBusConnection& bus, const QString& method, const QVariantList& args,
                const std::shared_ptr<bool>& alive, std::function<void(const QDBusMessage&)> answered,
                int timeoutMs = -1) {
    QDBusMessage m = QDBusMessage::createMethodCall(avahi, QStringLiteral("/"), serverIface, method);
    m.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, alive, answered = std::move(answered)] {
                         // The watcher owns itself. deleteLater waits for the event loop, so the
                         // reply can still be read below.
                         watcher->deleteLater();
                         if (*alive) answered(watcher->reply());
                     });
}

// One running browse: the daemon's browser object at `path`, the sink for its signals and what has
// been announced so far.
struct AvahiBrowse final : ServiceBrowser::Handle {
    QDBusConnection bus;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    DBusSignalSink signals;
    QString path;
    // One entry per interface and protocol an instance is announced on.
    std::set<std::tuple<qint32, qint32, std::string, std::string>> items;

    explicit AvahiBrowse(QDBusConnection b) : bus(std::move(b)) {}
    ~AvahiBrowse() override {
        *alive = false;
        // The path stays empty until the daemon has answered the prepare call, so before that
        // there is nothing to disconnect or free.
        if (path.isEmpty()) return;
        for (const char* name : {"ItemNew", "ItemRemove"})
            bus.disconnect(avahi, path, browserIface, QString::fromLatin1(name), &signals,
                           SLOT(deliver(QDBusMessage)));
        // The daemon keeps a browser object until its client frees it or leaves the bus.
        bus.asyncCall(QDBusMessage::createMethodCall(avahi, path, browserIface, QStringLiteral("Free")));
    }

    // Names are gathered in a set, so a service seen on two interfaces over IPv4 and IPv6 has four
    // items but is listed once, and the list comes out sorted.
    ServiceBrowser::Browse current() const {
        std::set<std::string> names;
        for (const auto& item : items) names.insert(std::get<2>(item));
        return {std::vector<std::string>(names.begin(), names.end()), false};
    }
};

// Holds nothing but the flag: dropping it silences the answer, while the call at the daemon runs
// on.
struct AvahiResolve final : ServiceBrowser::Handle {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~AvahiResolve() override { *alive = false; }
};

} // namespace

std::optional<ServiceBrowser::Endpoint> AvahiServiceBrowser::resolvedEndpoint(const QDBusMessage& reply) {
    const QVariantList a = reply.arguments();
    // The fields used are 0 the interface index, 6 the address protocol, 7 the address and 8 the
    // port, hence at least nine.
    if (reply.type() != QDBusMessage::ReplyMessage || a.size() < 9) return std::nullopt;
    std::string host = a[7].toString().toStdString();
    if (host.empty()) return std::nullopt;
    // A link-local address means nothing without its interface. fe80::1 found on the interface
    // named wlan0 becomes fe80::1%wlan0; an address that already carries a zone is kept as it is.
    if (a[6].toInt() == protocolIPv6 && ServiceBrowser::isLinkLocalIPv6(host) && host.find('%') == std::string::npos) {
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(unsigned(a[0].toInt()), name)) host += std::string("%") + name;
    }
    return ServiceBrowser::Endpoint{host, quint16(a[8].toUInt())};
}

AvahiServiceBrowser::AvahiServiceBrowser(TaskQueue& main, QDBusConnection systemBus)
    : main_(main), bus_(std::move(systemBus)) {}

std::unique_ptr<ServiceBrowser::Handle> AvahiServiceBrowser::browse(const std::string& type, BrowseHandler onChange) {
    auto b = std::make_unique<AvahiBrowse>(bus_);
    const std::shared_ptr<bool> alive = b->alive;
    // Posted rather than called, so the caller holds the returned handle before onChange runs.
    auto unavailable = [this, alive, onChange] {
        main_.post([alive, onChange] {
            if (*alive) onChange({{}, true});
        });
    };
    if (!bus_.isConnected()) {
        unavailable();
        return b;
    }
    // The callbacks may use the bare pointer: callServer checks `alive` before it runs them, and
    // the signal handler lives inside the object itself.
    AvahiBrowse* raw = b.get();
    // Prepared, not started: no announcement can come before the signals are connected.
    callServer(bus_, QStringLiteral("ServiceBrowserPrepare"),
               {anyInterface, anyProtocol, QString::fromStdString(type), QString(), 0u}, alive,
               [raw, onChange, unavailable](const QDBusMessage& reply) {
                   if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                       unavailable();
                       return;
                   }
                   raw->path = reply.arguments().first().value<QDBusObjectPath>().path();
                   raw->signals.handler = [raw, onChange](const QDBusMessage& m) {
                       const QVariantList a = m.arguments();
                       if (a.size() < 5) return;
                       // The key is interface, protocol, name and domain, so losing a service on
                       // one interface keeps it listed while another still has it.
                       const auto item = std::tuple{a[0].toInt(), a[1].toInt(), a[2].toString().toStdString(),
                                                    a[4].toString().toStdString()};
                       // A repeated ItemNew or an ItemRemove for an unknown item changes nothing
                       // and isn't reported. A second interface for a known name does count as a
                       // change, so onChange can get the same names again.
                       const bool changed =
                           m.member() == QLatin1String("ItemNew") ? raw->items.insert(item).second
                                                                  : raw->items.erase(item) > 0;
                       if (changed) onChange(raw->current());
                   };
                   for (const char* name : {"ItemNew", "ItemRemove"})
                       raw->bus.connect(avahi, raw->path, browserIface, QString::fromLatin1(name), &raw->signals,
                                        SLOT(deliver(QDBusMessage)));
                   // Start comes last, after the handler is set and both signals are connected.
                   raw->bus.asyncCall(
                       QDBusMessage::createMethodCall(avahi, raw->path, browserIface, QStringLiteral("Start")));
               });
    return b;
}

std::unique_ptr<ServiceBrowser::Handle> AvahiServiceBrowser::resolve(const std::string& name, const std::string& type,
                                                                     ResolveHandler done) {
    auto r = std::make_unique<AvahiResolve>();
    const std::shared_ptr<bool> alive = r->alive;
    if (!bus_.isConnected()) {
        main_.post([alive, done] {
            if (*alive) done(std::nullopt);
        });
        return r;
    }
    // The varying protocol is that of the address wanted. The announcement itself may have come
    // over any interface and protocol.
    const auto ask = [this, name, type, alive](qint32 protocol, std::function<void(const QDBusMessage&)> answered) {
        callServer(bus_, QStringLiteral("ResolveService"),
                   {anyInterface, anyProtocol, QString::fromStdString(name), QString::fromStdString(type),
                    QStringLiteral("local"), protocol, 0u},
                   alive, std::move(answered), resolveTimeoutMs);
    };
    // The second question is asked only when the first gave no endpoint, so with no answer at all
    // `done` comes after up to two time limits, 20 seconds together.
    ask(protocolIPv4, [ask, done](const QDBusMessage& reply) {
        if (auto e = resolvedEndpoint(reply)) return done(std::move(e));
        ask(anyProtocol, [done](const QDBusMessage& again) { done(resolvedEndpoint(again)); });
    });
    return r;
}

} // namespace quarn
