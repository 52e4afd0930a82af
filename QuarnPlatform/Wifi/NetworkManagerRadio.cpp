/*
 * Does the blocking D-Bus work of listing Wi-Fi networks and joining one through NetworkManager.
 * NetworkManagerContext holds the connection, the timing, the cancel flag and a record of device
 * failures, which a signal thread fills while the calling thread is blocked in a call or asleep.
 * NetworkManagerRadio is one join attempt on top of it: its scans remember what they found,
 * associate() and joinAny() hand a network to activate(), and awaitActivation() polls until the
 * connection is up, down or out of time. A failure mark taken before the activation tells its own
 * failure from earlier ones.
 */
#include "QuarnPlatform/Wifi/NetworkManagerRadio.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <map>
#include <thread>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Wifi/NetworkNames.h"
#include "QuarnPlatform/Network/DBusSignalSink.h"

using NMSettings = QMap<QString, QVariantMap>;

namespace quarn {

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString settingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString nmIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString deviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString wirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString accessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString settingsIface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString profileIface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString activeIface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString propertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

// Values of NetworkManager's own enumerations. Device states and active connection states are
// numbered separately, so the failed state is compared with a device's state and the last two with
// an active connection's.
constexpr unsigned deviceTypeWifi = 2;
constexpr unsigned deviceStateFailed = 120;
constexpr unsigned activeActivated = 2;
constexpr unsigned activeDeactivated = 4;

// Qt can put these types into a message, or read settings out of one, only after they are
// registered. Every context asks for it; the once flag makes repeated and concurrent calls
// harmless.
void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<NMSettings>();
        qDBusRegisterMetaType<QList<QByteArray>>();
    });
}

// Blocks the calling thread until the answer, an error or the D-Bus library's default timeout. The
// cancel flag is not looked at in the meantime, so cancelling takes effect after the call returns.
QDBusMessage nmCall(const QDBusConnection& bus, const QString& path, const QString& iface, const QString& method,
                    const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(nmService, path, iface, method);
    m.setArguments(arguments);
    return bus.call(m, QDBus::Block);
}

bool failed(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// Get wraps its answer in a variant, which is taken off here. An error and an empty reply both
// give nothing, so callers cannot tell a vanished object from a refused call.
std::optional<QVariant> property(const QDBusConnection& bus, const QString& path, const QString& iface,
                                 const QString& name) {
    const QDBusMessage reply = nmCall(bus, path, propertiesIface, QStringLiteral("Get"), {iface, name});
    if (failed(reply) || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// A container or structure as it came off the bus, when it has the signature
// asked for. Qt's readers take the caller's word for the type: reading an
// array out of anything else never ends, and whoever holds NetworkManager's
// name may answer with any type.
std::optional<QDBusArgument> wireValue(const QVariant& v, const char* signature) {
    if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String(signature)) return std::nullopt;
    return arg;
}

// Qt may deliver the list already converted or still in wire form, and both are accepted. Any
// other type gives an empty list, which callers treat as nothing found.
QList<QDBusObjectPath> paths(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>()) return v.value<QList<QDBusObjectPath>>();
    QList<QDBusObjectPath> out;
    if (const auto arg = wireValue(v, "ao")) *arg >> out;
    return out;
}

// Callers only compare two readings for equality, so a negative value wrapping to a large unsigned
// one does no harm.
std::optional<std::uint64_t> lastScan(const QDBusConnection& bus, const QString& device) {
    const std::optional<QVariant> v = property(bus, device, wirelessIface, QStringLiteral("LastScan"));
    if (!v) return std::nullopt;
    return v->toLongLong();
}

// The device's (state, reason) pair.
std::optional<std::pair<unsigned, unsigned>> stateReason(const QDBusConnection& bus, const QString& device) {
    const std::optional<QVariant> v = property(bus, device, deviceIface, QStringLiteral("StateReason"));
    if (!v) return std::nullopt;
    const auto arg = wireValue(*v, "(uu)");
    if (!arg) return std::nullopt;
    unsigned state = 0, reason = 0;
    arg->beginStructure();
    *arg >> state >> reason;
    arg->endStructure();
    return std::pair{state, reason};
}

// getpwuid() returns storage that a later call may overwrite, so the name is copied out at once.
std::string userName() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    return qEnvironmentVariable("USER").toStdString();
}

WifiJoinError callError(const QDBusMessage& reply) {
    return WifiText::callFailure(reply.errorName().toStdString(), reply.errorMessage().toStdString());
}

// An empty password leaves out the security section, which describes an open network. The hidden
// flag makes NetworkManager probe for the name, without which a network that does not broadcast it
// is not found. The SSID goes in as bytes, since it need not be valid text.
NMSettings profileSettings(const std::string& ssid, const std::string& password, bool hidden) {
    QVariantMap connection{
        {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
        {QStringLiteral("id"), QString::fromStdString(NetworkManagerRadio::profileName(ssid))},
        // Joined on request only: a machine's network must never take over the computer's Wi-Fi by itself.
        {QStringLiteral("autoconnect"), false},
        // Private to this user; the password stays with NetworkManager.
        {QStringLiteral("permissions"), QStringList{QString::fromStdString("user:" + userName())}},
    };
    QVariantMap wireless{
        {QStringLiteral("ssid"), QByteArray::fromStdString(ssid)},
        {QStringLiteral("mode"), QStringLiteral("infrastructure")},
    };
    if (hidden) wireless.insert(QStringLiteral("hidden"), true);
    NMSettings s{{QStringLiteral("connection"), connection}, {QStringLiteral("802-11-wireless"), wireless}};
    if (!password.empty())
        s.insert(QStringLiteral("802-11-wireless-security"),
                 QVariantMap{{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
                             {QStringLiteral("psk"), QString::fromStdString(password)}});
    return s;
}

// The profile this application made for the network before, with its uuid.
std::optional<std::pair<QString, QString>> existingProfile(const QDBusConnection& bus, const std::string& ssid) {
    const QDBusMessage list = nmCall(bus, settingsPath, settingsIface, QStringLiteral("ListConnections"));
    if (failed(list) || list.arguments().isEmpty()) return std::nullopt;
    const QString id = QString::fromStdString(NetworkManagerRadio::profileName(ssid));
    for (const QDBusObjectPath& p : paths(list.arguments().first())) {
        const QDBusMessage reply = nmCall(bus, p.path(), profileIface, QStringLiteral("GetSettings"));
        // A profile that cannot be read, or was removed since the list was made, is passed over so
        // that the search can go on.
        if (failed(reply) || reply.arguments().isEmpty()) continue;
        const auto arg = wireValue(reply.arguments().first(), "a{sa{sv}}");
        if (!arg) continue;
        NMSettings s;
        *arg >> s;
        const QVariantMap c = s.value(QStringLiteral("connection"));
        if (c.value(QStringLiteral("id")).toString() != id) continue;
        // The id is display text made from the SSID, so the raw bytes are compared too before the
        // profile is taken for this network's.
        if (s.value(QStringLiteral("802-11-wireless")).value(QStringLiteral("ssid")).toByteArray() !=
            QByteArray::fromStdString(ssid))
            continue;
        return std::pair{p.path(), c.value(QStringLiteral("uuid")).toString()};
    }
    return std::nullopt;
}

class SteadyClock final : public NetworkManagerTiming::Clock {
  public:
    // The steady clock does not jump when the system time is set, which keeps the deadlines
    // computed from it valid.
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

} // namespace

// Filled on the signal thread and read on the thread that joins, so count and last are touched
// only under the mutex. One entry is kept per device, its latest failure, stamped with the value
// of count at that moment.
struct NetworkManagerContext::Failures {
    mutable std::mutex mutex;
    std::uint64_t count = 0;
    std::map<QString, std::pair<std::uint64_t, unsigned>> last; // device → (mark, reason)
    QThread thread;
    DBusSignalSink sink; // destroyed before its thread object
};

NetworkManagerContext::NetworkManagerContext(QDBusConnection bus_, NetworkManagerTiming timing_)
    : bus(std::move(bus_)), timing(std::move(timing_)), failures_(std::make_unique<Failures>()) {
    registerTypes();
    // now() and sleep() use the clock without a test, so one has to be in place from here on.
    if (!timing.clock) timing.clock = std::make_shared<SteadyClock>();
    // The handler keeps a plain pointer. The record sits on the heap at a fixed address, and the
    // destructor stops the signal thread before the record goes.
    Failures* f = failures_.get();
    f->sink.handler = [f](const QDBusMessage& m) {
        const QVariantList a = m.arguments(); // new state, old state, reason
        // Only a change into the failed state is recorded. A signal with fewer than three
        // arguments is dropped before the indexing that relies on them.
        if (a.size() < 3 || a[0].toUInt() != deviceStateFailed) return;
        std::lock_guard lock(f->mutex);
        f->last[m.path()] = {++f->count, a[2].toUInt()};
    };
    f->thread.setObjectName(QStringLiteral("com.quarn.wifi-signals"));
    f->thread.start();
    // The sink gets a thread with its own event loop because the thread that joins is mostly
    // blocked and would not deliver signals to itself. Handler and thread are both in place before
    // the subscription, so the first signal finds them ready.
    f->sink.moveToThread(&f->thread);
    // The empty path subscribes to every device object; the handler tells them apart by the
    // message's path.
    bus.connect(nmService, QString(), deviceIface, QStringLiteral("StateChanged"), &f->sink,
                SLOT(deliver(QDBusMessage)));
}

// The subscription ends first, then the event loop is stopped and waited for, so no handler is
// running when the record is destroyed. A QThread must also have finished before its object goes.
NetworkManagerContext::~NetworkManagerContext() {
    bus.disconnect(nmService, QString(), deviceIface, QStringLiteral("StateChanged"), &failures_->sink,
                   SLOT(deliver(QDBusMessage)));
    failures_->thread.quit();
    failures_->thread.wait();
}

// The number of failures seen so far, for all devices together. Taken before an attempt and handed
// to failureSince(), it excludes what happened earlier.
std::uint64_t NetworkManagerContext::failureMark() const {
    std::lock_guard lock(failures_->mutex);
    return failures_->count;
}

std::optional<unsigned> NetworkManagerContext::failureSince(const QString& device, std::uint64_t mark) const {
    std::lock_guard lock(failures_->mutex);
    const auto it = failures_->last.find(device);
    // With a mark of 4, an entry stamped 4 or lower is an old failure and is ignored; the next
    // failure is stamped 5 and counts.
    if (it == failures_->last.end() || it->second.first <= mark) return std::nullopt;
    return it->second.second;
}

std::optional<unsigned> NetworkManagerContext::settledFailureSince(const QString& device, std::uint64_t mark) const {
    if (auto r = failureSince(device, mark)) return r;
    // A round trip to NetworkManager: its earlier signals have reached the
    // connection by the time the answer does, and only the hand-over to the
    // signal thread is left.
    nmCall(bus, nmPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Gives the signal thread up to 100 looks, at least a millisecond apart, to file the failure.
    // An empty result means no failure signal was seen in that time, not that the attempt
    // succeeded.
    for (int i = 0; i < 100; ++i) {
        if (auto r = failureSince(device, mark)) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

double NetworkManagerContext::now() const { return timing.clock->now(); }

void NetworkManagerContext::sleep(double seconds) const { timing.clock->sleep(seconds); }

// The first Wi-Fi device in NetworkManager's list is taken, so with several adapters the others
// are not used. A failed call and a computer without Wi-Fi both give nothing.
std::optional<QString> NetworkManagerContext::wirelessDevice() const {
    const QDBusMessage reply = nmCall(bus, nmPath, nmIface, QStringLiteral("GetDevices"));
    if (failed(reply) || reply.arguments().isEmpty()) return std::nullopt;
    for (const QDBusObjectPath& p : paths(reply.arguments().first())) {
        const std::optional<QVariant> type = property(bus, p.path(), deviceIface, QStringLiteral("DeviceType"));
        if (type && type->toUInt() == deviceTypeWifi) return p.path();
    }
    return std::nullopt;
}

std::optional<std::string> NetworkManagerContext::currentSSID(const QString& device) const {
    const std::optional<QVariant> ap = property(bus, device, wirelessIface, QStringLiteral("ActiveAccessPoint"));
    if (!ap) return std::nullopt;
    const QString path = ap->value<QDBusObjectPath>().path();
    // D-Bus has no null object path; NetworkManager answers "/" when there is no access point.
    if (path.isEmpty() || path == QLatin1String("/")) return std::nullopt;
    const std::optional<QVariant> ssid = property(bus, path, accessPointIface, QStringLiteral("Ssid"));
    if (!ssid || ssid->toByteArray().isEmpty()) return std::nullopt;
    return ssid->toByteArray().toStdString();
}

// Asks for a new scan, waits for LastScan to change and then reads the list. An empty result comes
// with the reason in error, while an empty vector means the call worked and nothing was found. The
// same name can occur several times, once for each access point.
std::optional<std::vector<NetworkManagerContext::AccessPoint>>
NetworkManagerContext::scan(const QString& device, const std::vector<std::string>& ssids, double deadline,
                            std::string& error) const {
    // Read before the request: a scan that finished before a later reading would leave nothing to
    // compare with, and the loop would wait out its limit.
    const std::optional<std::uint64_t> before = lastScan(bus, device);
    QVariantMap options;
    if (!ssids.empty()) {
        QList<QByteArray> names;
        for (const std::string& s : ssids) names.push_back(QByteArray::fromStdString(s));
        options.insert(QStringLiteral("ssids"), QVariant::fromValue(names));
    }
    const QDBusMessage request = nmCall(bus, device, wirelessIface, QStringLiteral("RequestScan"), {options});
    // A refused request (too soon after the last scan, most often) still leaves the cached list worth reading.
    if (!failed(request) && before) {
        // Whichever comes first: with 10 s allowed for a scan and 4 s left to the deadline, the
        // wait is 4 s. Running out is no error, the list is read all the same.
        const double limit = std::min(now() + timing.scanLimit, deadline);
        while (!cancelled && now() < limit) {
            sleep(timing.pollInterval);
            // A reading that fails also differs from the earlier value and ends the wait.
            if (lastScan(bus, device) != before) break;
        }
    }
    QDBusMessage list = nmCall(bus, device, wirelessIface, QStringLiteral("GetAllAccessPoints"));
    // The older call serves as a fallback; it may leave out hidden access points.
    if (failed(list)) list = nmCall(bus, device, wirelessIface, QStringLiteral("GetAccessPoints"));
    if (failed(list) || list.arguments().isEmpty()) {
        error = list.errorMessage().isEmpty() ? list.errorName().toStdString() : list.errorMessage().toStdString();
        return std::nullopt;
    }
    std::vector<AccessPoint> found;
    for (const QDBusObjectPath& p : paths(list.arguments().first())) {
        const std::optional<QVariant> ssid = property(bus, p.path(), accessPointIface, QStringLiteral("Ssid"));
        if (!ssid) continue; // gone since the list was made
        // The strength is only informative, so an access point without one is kept and shows 0.
        const std::optional<QVariant> strength = property(bus, p.path(), accessPointIface, QStringLiteral("Strength"));
        found.push_back({p.path(), ssid->toByteArray().toStdString(), strength ? int(strength->toUInt()) : 0});
    }
    return found;
}

// The deadline is fixed here and shared by all scans and joins of this radio; time spent scanning
// leaves less for activating.
NetworkManagerRadio::NetworkManagerRadio(std::shared_ptr<NetworkManagerContext> context, QString device)
    : context_(std::move(context)), device_(std::move(device)),
      deadline_(context_->now() + context_->timing.sequenceLimit) {}

std::string NetworkManagerRadio::profileName(const std::string& ssid) {
    // Profile names are text: a name that is not UTF-8 is shown, not stored, as it is.
    return std::string(ProductNames::app) + ": " + WifiText::displaySSID(ssid);
}

std::string NetworkManagerRadio::associateMethod(const ScannedNetwork& network) const {
    const std::string strength = std::to_string(network.strength) + "%";
    if (!network.ssid || network.ssid->empty()) return "NetworkManager join (name hidden, " + strength + ")";
    return "NetworkManager join (" + strength + ")";
}

// Always holds an error, which is why scanFor() can dereference it; the optional suits the methods
// that return it directly. The message names the limit that applied: the whole sequence's once the
// deadline has passed, otherwise that of a single activation.
std::optional<WifiJoinError> NetworkManagerRadio::timedOut(const std::string& what) const {
    const double limit = context_->now() >= deadline_ ? context_->timing.sequenceLimit : context_->timing.activationLimit;
    return WifiJoinError("NetworkManager took too long " + what + ".",
                         "timed out after " + std::to_string(int(limit)) + " s", WifiJoinError::Kind::other);
}

std::optional<std::string> NetworkManagerRadio::currentSSID() { return context_->currentSSID(device_); }

WifiRadio::Scan NetworkManagerRadio::scanAll() { return scanFor({}, false, {}); }

WifiRadio::Scan NetworkManagerRadio::scanDirected(const std::string& name) { return scanFor({name}, true, name); }

WifiRadio::Scan NetworkManagerRadio::scanFor(const std::vector<std::string>& ssids, bool directed,
                                             const std::string& name) {
    // Cleared before the first early return, so after a directed scan that fails, associate()
    // finds no stale entries and reports the network as gone.
    if (directed) directed_.clear();
    if (context_->cancelled || context_->now() >= deadline_) return *timedOut("to scan");
    std::string error;
    auto found = context_->scan(device_, ssids, deadline_, error);
    if (!found) return WifiJoinError("Couldn't look for networks (" + error + ").", error);
    std::vector<ScannedNetwork> out;
    for (const auto& ap : *found) {
        // Names from all scans add up, duplicates included; joinAny() only asks whether a name
        // occurs among them.
        if (!ap.ssid.empty()) seen_.push_back(ap.ssid);
        // NetworkManager lists every access point: a directed scan keeps those
        // that may be the one asked for, the nameless ones included.
        if (directed && !ap.ssid.empty() && !characters::equalIgnoringCase(ap.ssid, name)) continue;
        // directed_ and the returned list grow together, so an index into the one fits the other.
        // Asked for "Laser" with "Home", a nameless one and "laser" in range, both hold the
        // nameless one at 0 and "laser" at 1.
        if (directed) directed_.push_back(ap);
        out.push_back({ap.ssid.empty() ? std::nullopt : std::optional<std::string>(ap.ssid), ap.strength});
    }
    if (directed) directedName_ = name;
    return out;
}

// The index refers to the latest directed scan. A nameless access point is joined under the name
// that scan asked for. A named one is joined under its own spelling, since the match ignored case
// but an SSID does not: asked for "laser", it joins "Laser".
std::optional<WifiJoinError> NetworkManagerRadio::associate(std::size_t index, const std::string& password) {
    if (index >= directed_.size())
        return WifiJoinError("That network has gone.", std::nullopt, WifiJoinError::Kind::notFound);
    const auto& ap = directed_[index];
    const bool hidden = ap.ssid.empty();
    return activate(hidden ? directedName_ : ap.ssid, password, ap.path, hidden);
}

// Joins by name without a particular access point: the path "/" leaves the choice to
// NetworkManager. A name that no scan of this radio has shown, compared byte for byte, is treated
// as hidden so that it is probed for.
std::optional<WifiJoinError> NetworkManagerRadio::joinAny(const std::string& ssid, const std::string& password) {
    const bool hidden = std::find(seen_.begin(), seen_.end(), ssid) == seen_.end();
    return activate(ssid, password, QStringLiteral("/"), hidden);
}

// Reuses this application's profile for the network if there is one and creates it otherwise, so
// repeated joins do not pile up profiles. Both ways end in awaitActivation() with the path of the
// active connection.
std::optional<WifiJoinError> NetworkManagerRadio::activate(const std::string& ssid, const std::string& password,
                                                           const QString& accessPoint, bool hidden) {
    if (context_->cancelled || context_->now() >= deadline_) return timedOut("to join");
    const QDBusConnection& bus = context_->bus;
    NMSettings settings = profileSettings(ssid, password, hidden);
    const QVariant device = QVariant::fromValue(QDBusObjectPath(device_));
    const QVariant specific = QVariant::fromValue(QDBusObjectPath(accessPoint));
    // Taken before any request goes out: a failure that arrives before the waiting starts then
    // still counts as this attempt's.
    const std::uint64_t mark = context_->failureMark();
    QDBusMessage reply;
    QString active;
    if (const auto profile = existingProfile(bus, ssid)) {
        QVariantMap connection = settings.value(QStringLiteral("connection"));
        // Update replaces the profile's settings as a whole, so the new ones must carry the
        // existing uuid to remain the same profile.
        connection.insert(QStringLiteral("uuid"), profile->second);
        settings.insert(QStringLiteral("connection"), connection);
        reply = nmCall(bus, profile->first, profileIface, QStringLiteral("Update"), {QVariant::fromValue(settings)});
        if (failed(reply)) return callError(reply);
        reply = nmCall(bus, nmPath, nmIface, QStringLiteral("ActivateConnection"),
                       {QVariant::fromValue(QDBusObjectPath(profile->first)), device, specific});
        if (failed(reply) || reply.arguments().isEmpty()) return callError(reply);
        active = reply.arguments().at(0).value<QDBusObjectPath>().path();
    } else {
        reply = nmCall(bus, nmPath, nmIface, QStringLiteral("AddAndActivateConnection"),
                       {QVariant::fromValue(settings), device, specific});
        if (failed(reply) || reply.arguments().size() < 2) return callError(reply);
        // This call returns the new profile first and the active connection second, whereas
        // ActivateConnection above returns the active connection alone.
        active = reply.arguments().at(1).value<QDBusObjectPath>().path();
    }
    return awaitActivation(active, mark, !password.empty());
}

// Polls the active connection's state; an empty result means it is up.
std::optional<WifiJoinError> NetworkManagerRadio::awaitActivation(const QString& active, std::uint64_t mark,
                                                                   bool withPassword) {
    const QDBusConnection& bus = context_->bus;
    // With 45 s allowed for an activation but 10 s left to the deadline, the wait ends after 10 s.
    const double limit = std::min(context_->now() + context_->timing.activationLimit, deadline_);
    for (;;) {
        const std::optional<QVariant> state = property(bus, active, activeIface, QStringLiteral("State"));
        // NetworkManager drops an active connection once it is deactivated.
        const unsigned s = state ? state->toUInt() : activeDeactivated;
        if (s == activeActivated) return std::nullopt;
        if (s == activeDeactivated) {
            // The state can be seen here before the failure signal has been filed, so this waits
            // briefly for it. It runs before the device's state is read, because the signal's
            // reason takes precedence and the device may already have left the failed state.
            std::optional<unsigned> reason = context_->settledFailureSince(device_, mark);
            // Without the signal, a device still in "failed" holds its reason.
            if (const auto device = stateReason(bus, device_); !reason && device && device->first == deviceStateFailed)
                reason = device->second;
            // Zero is passed when neither the signal nor the device gave a reason. Whether a
            // password was used is passed along for the wording of the failure.
            return WifiText::activationFailure(reason.value_or(0), withPassword);
        }
        // The state is looked at before the limit, so a connection that came up during the last
        // sleep still counts as joined.
        if (context_->cancelled || context_->now() >= limit) {
            // Give up on it too, so it does not come up later behind the user's back.
            nmCall(bus, nmPath, nmIface, QStringLiteral("DeactivateConnection"),
                   {QVariant::fromValue(QDBusObjectPath(active))});
            return timedOut("to join");
        }
        context_->sleep(context_->timing.pollInterval);
    }
}

} // namespace quarn
