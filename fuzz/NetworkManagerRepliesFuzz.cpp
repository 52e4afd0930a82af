#include "FuzzTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Wifi/NetworkManagerJoiner.h"
#include "QuarnPlatform/tests/Wifi/SleepingClock.h"

// Whatever owns NetworkManager's name answers the Wi-Fi setup over a real
// D-Bus connection, so every reply is read as it comes off the wire: each
// call gets the reply the input scripts (the type the call expects, or any
// other, or an error), and once the input ends every call fails. The devices,
// access points, their names, strengths and scan times, device and connection
// states, stored profiles' settings and the paths a join hands back all come
// from the input. Signals carry no sender on a peer connection, so the join
// never hears the device's failure signal and reads its state reason instead.

namespace {

// A D-Bus structure of the fields given.
template <class... Fields> struct Structure {
    std::tuple<Fields...> fields;
};

template <class... Fields> QDBusArgument& operator<<(QDBusArgument& arg, const Structure<Fields...>& v) {
    arg.beginStructure();
    std::apply([&](const auto&... field) { ((arg << field), ...); }, v.fields);
    arg.endStructure();
    return arg;
}

template <class... Fields> const QDBusArgument& operator>>(const QDBusArgument& arg, Structure<Fields...>& v) {
    arg.beginStructure();
    std::apply([&](auto&... field) { ((arg >> field), ...); }, v.fields);
    arg.endStructure();
    return arg;
}

using Pair = Structure<quint32, quint32>; // a device's state and reason
using Single = Structure<quint32>;
using Texts = Structure<QString, QString>;
using Triple = Structure<quint32, quint32, quint32>;

} // namespace

Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(Single)
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(Triple)

namespace {

using Settings = QMap<QString, QVariantMap>;

// The input, read by the harness first and by the replies after.
class Script {
  public:
    void reset(const std::uint8_t* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        data_ = data;
        size_ = size;
        at_ = 0;
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return at_ >= size_;
    }
    std::uint8_t byte() {
        std::lock_guard lock(mutex_);
        return at_ < size_ ? data_[at_++] : 0;
    }
    std::uint64_t number(int bytes) {
        std::uint64_t n = 0;
        for (int i = 0; i < bytes; ++i) n = n << 8 | byte();
        return n;
    }
    // Mostly short, now and then long: a length byte of 255 is followed by two more.
    QByteArray blob() {
        std::size_t length = byte();
        if (length == 255) length = number(2);
        std::lock_guard lock(mutex_);
        length = std::min(length, size_ - std::min(at_, size_));
        const QByteArray out(reinterpret_cast<const char*>(data_) + at_, qsizetype(length));
        at_ += length;
        return out;
    }
    // D-Bus strings hold no NUL; any other text goes.
    QString text() { return QString::fromUtf8(blob()).remove(QChar(0)); }

  private:
    std::mutex mutex_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
};

Script script;
std::string joinedName; // what the join asks for, for the replies that echo it

QDBusObjectPath path() {
    static const char* const kinds[] = {"/org/freedesktop/NetworkManager/Devices/",
                                        "/org/freedesktop/NetworkManager/AccessPoint/",
                                        "/org/freedesktop/NetworkManager/ActiveConnection/",
                                        "/org/freedesktop/NetworkManager/Settings/"};
    const std::uint8_t kind = script.byte();
    if (kind % 5 == 4) return QDBusObjectPath(QStringLiteral("/"));
    return QDBusObjectPath(QString::fromLatin1(kinds[kind % 5]) + QString::number(script.byte()));
}

QList<QDBusObjectPath> paths() {
    QList<QDBusObjectPath> out;
    for (int n = script.byte() % 6; n > 0; --n) out << path();
    return out;
}

// A name as the join asked for it, or other bytes.
QByteArray ssid() {
    if (script.byte() % 2 == 0) return QByteArray::fromStdString(joinedName);
    return script.blob();
}

QVariant anyValue(int depth = 0);

QVariantMap anyMap(int depth) {
    QVariantMap out;
    for (int n = script.byte() % 4; n > 0; --n) out.insert(script.text(), anyValue(depth + 1));
    return out;
}

Settings settings() {
    Settings s;
    const std::uint8_t shape = script.byte();
    const auto value = [&](QVariant expected) { return script.byte() % 8 == 0 ? anyValue(1) : expected; };
    QVariantMap connection{
        {QStringLiteral("id"), value(shape & 1 ? QString::fromStdString(quarn::NetworkManagerRadio::profileName(joinedName))
                                               : script.text())},
        {QStringLiteral("uuid"), value(script.text())},
        {QStringLiteral("type"), value(QStringLiteral("802-11-wireless"))},
    };
    if (shape & 2) s.insert(QStringLiteral("connection"), connection);
    if (shape & 4) s.insert(QStringLiteral("802-11-wireless"), QVariantMap{{QStringLiteral("ssid"), value(ssid())}});
    if (shape & 8) s.insert(script.text(), anyMap(1));
    return s;
}

QVariant anyValue(int depth) {
    const bool deep = depth < 3;
    switch (script.byte() % 22) {
    case 0: return QVariant::fromValue(uchar(script.byte()));
    case 1: return QVariant(bool(script.byte() & 1));
    case 2: return QVariant::fromValue(qint16(script.number(2)));
    case 3: return QVariant::fromValue(quint16(script.number(2)));
    case 4: return QVariant(qint32(script.number(4)));
    case 5: return QVariant(quint32(script.number(4)));
    case 6: return QVariant(qint64(script.number(8)));
    case 7: return QVariant(quint64(script.number(8)));
    case 8: {
        const std::uint64_t bits = script.number(8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case 9: return QVariant(script.text());
    case 10: return QVariant::fromValue(path());
    case 11: return QVariant::fromValue(QDBusSignature(QStringLiteral("a{sv}")));
    case 12: return QVariant(script.blob());
    case 13: return QVariant(QStringList{script.text(), script.text()});
    case 14: return QVariant::fromValue(paths());
    case 15: return QVariant::fromValue(QDBusVariant(deep ? anyValue(depth + 1) : QVariant(quint32(script.byte()))));
    case 16: return QVariant::fromValue(Pair{{quint32(script.number(4)), quint32(script.number(4))}});
    case 17: return QVariant::fromValue(Single{{quint32(script.number(4))}});
    case 18: return QVariant::fromValue(Texts{{script.text(), script.text()}});
    case 19: return QVariant::fromValue(Triple{{script.byte(), script.byte(), script.byte()}});
    case 20: return deep ? QVariant(anyMap(depth)) : QVariant(QVariantMap{});
    default: return deep ? QVariant::fromValue(settings()) : QVariant::fromValue(Settings{});
    }
}

// A property's value of the type NetworkManager gives it.
QVariant propertyValue(const QString& name) {
    if (name == QLatin1String("DeviceType")) return QVariant(quint32(script.byte() % 4 == 0 ? script.byte() : 2));
    if (name == QLatin1String("LastScan"))
        return QVariant(qint64(script.byte() % 4 == 0 ? script.number(8) : script.byte()));
    if (name == QLatin1String("StateReason")) {
        const std::uint8_t state = script.byte();
        return QVariant::fromValue(Pair{{state % 2 ? 120u : state, script.byte()}});
    }
    if (name == QLatin1String("ActiveAccessPoint")) return QVariant::fromValue(path());
    if (name == QLatin1String("Ssid")) return QVariant(ssid());
    if (name == QLatin1String("Strength")) return QVariant::fromValue(uchar(script.byte()));
    if (name == QLatin1String("State")) return QVariant(quint32(script.byte() % 6));
    return anyValue();
}

// A method's reply arguments of the types NetworkManager gives them.
QVariantList replyArguments(const QDBusMessage& call) {
    const QString method = call.member();
    if (method == QLatin1String("Get")) {
        const QString name = call.arguments().value(1).toString();
        return {QVariant::fromValue(QDBusVariant(script.byte() % 6 == 0 ? anyValue() : propertyValue(name)))};
    }
    if (method == QLatin1String("GetDevices") || method == QLatin1String("GetAllAccessPoints") ||
        method == QLatin1String("GetAccessPoints") || method == QLatin1String("ListConnections"))
        return {QVariant::fromValue(paths())};
    if (method == QLatin1String("GetSettings")) return {QVariant::fromValue(settings())};
    if (method == QLatin1String("AddAndActivateConnection"))
        return {QVariant::fromValue(path()), QVariant::fromValue(path())};
    if (method == QLatin1String("ActivateConnection")) return {QVariant::fromValue(path())};
    return {};
}

QDBusMessage replyTo(const QDBusMessage& call) {
    static const char* const errors[] = {
        "org.freedesktop.NetworkManager.Device.NotAllowed", "org.freedesktop.NetworkManager.PermissionDenied",
        "org.freedesktop.NetworkManager.Settings.InvalidProperty", "org.freedesktop.DBus.Error.AccessDenied",
        "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.NetworkManager.UnknownDevice",
        "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.NetworkManager.Device.InvalidConnection"};
    if (script.ended())
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("gone"));
    const std::uint8_t kind = script.byte();
    switch (kind % 8) {
    case 0: return call.createErrorReply(QString::fromLatin1(errors[kind / 8 % 8]), script.text());
    case 1: {
        QVariantList any;
        for (int n = script.byte() % 3; n > 0; --n) any << anyValue();
        return call.createReply(any);
    }
    default: return call.createReply(replyArguments(call));
    }
}

// NetworkManager, at every path.
class FakeNetworkManager final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
        if (call.type() != QDBusMessage::MethodCallMessage) return false;
        QDBusConnection peer(connection);
        if (!peer.send(replyTo(call))) std::abort(); // a reply that is never sent would stall the run, not test it
        return true;
    }
};

struct Peer {
    QThread thread; // where NetworkManager answers
    FakeNetworkManager fake;
    QDBusServer* server = nullptr;
    std::optional<QDBusConnection> answering;
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<QDBusConnection> client;
};

Peer& peer() {
    static Peer* p = [] {
        static int argc = 1;
        static char name[] = "NetworkManagerRepliesFuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        qDBusRegisterMetaType<Pair>();
        qDBusRegisterMetaType<Single>();
        qDBusRegisterMetaType<Texts>();
        qDBusRegisterMetaType<Triple>();
        qDBusRegisterMetaType<Settings>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        auto* p = new Peer;
        p->thread.start();
        p->fake.moveToThread(&p->thread);
        QMetaObject::invokeMethod(
            &p->fake,
            [p] {
                p->server = new QDBusServer(QStringLiteral("unix:tmpdir=/tmp"));
                QObject::connect(p->server, &QDBusServer::newConnection, &p->fake, [p](const QDBusConnection& c) {
                    QDBusConnection connection(c);
                    connection.registerVirtualObject(QStringLiteral("/"), &p->fake, QDBusConnection::SubPath);
                    std::lock_guard lock(p->mutex);
                    p->answering = connection;
                    p->ready.notify_all();
                });
            },
            Qt::BlockingQueuedConnection);
        if (!p->server->isConnected()) std::abort();
        p->client = QDBusConnection::connectToPeer(p->server->address(), QStringLiteral("networkmanager"));
        std::unique_lock lock(p->mutex);
        if (!p->ready.wait_for(lock, std::chrono::seconds(10), [p] { return p->answering.has_value(); })) std::abort();
        if (!p->client->isConnected()) std::abort();
        return p;
    }();
    return *p;
}

template <class Done> void pumpUntil(quarn::ManualTaskQueue& main, const Done& done) {
    while (!done()) {
        main.runPending();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    main.runPending();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    Peer& p = peer();
    script.reset(data, size);
    const std::uint8_t what = script.byte();
    static const char* const names[] = {"MKS_DLC32_A1B2", "Laser \xC3\xA9tage", "", "laser\xFF"};
    joinedName = what / 4 % 5 == 4 ? script.blob().toStdString() : names[what / 4 % 5];
    const std::string password = what & 0x20 ? "" : "secret-password";

    ManualTaskQueue main;
    NetworkManagerTiming timing;
    timing.clock = std::make_shared<quarn::testing::SleepingClock>();
    NetworkManagerJoiner joiner(main, *p.client, timing);
    switch (what % 3) {
    case 0: {
        std::optional<WifiNetworkJoiner::ScanResult> result;
        joiner.scan([&](WifiNetworkJoiner::ScanResult r) { result = std::move(r); });
        pumpUntil(main, [&] { return result.has_value(); });
        if (const auto* names = std::get_if<std::vector<std::string>>(&*result)) {
            // Listed names are never empty and each comes once.
            for (std::size_t i = 0; i < names->size(); ++i) {
                if ((*names)[i].empty()) __builtin_trap();
                if (i > 0 && (*names)[i] == (*names)[i - 1]) __builtin_trap();
            }
        } else if (std::get<WifiJoinError>(*result).message.empty()) {
            __builtin_trap();
        }
        break;
    }
    case 1: {
        std::optional<std::optional<std::string>> current;
        joiner.currentNetwork([&](std::optional<std::string> c) { current = std::move(c); });
        pumpUntil(main, [&] { return current.has_value(); });
        if (*current && (*current)->empty()) __builtin_trap();
        break;
    }
    default: {
        std::optional<WifiNetworkJoiner::JoinedName> result;
        joiner.joinResolving(joinedName, password, [](const std::string&) {},
                             [&](WifiNetworkJoiner::JoinedName r) { result = std::move(r); });
        pumpUntil(main, [&] { return result.has_value(); });
        if (const auto* e = std::get_if<WifiJoinError>(&*result); e && e->message.empty()) __builtin_trap();
        break;
    }
    }
    return 0;
}
