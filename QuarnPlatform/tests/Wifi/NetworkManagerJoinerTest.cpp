/*
 * Checks scanning and joining of Wi-Fi networks against python-dbusmock's NetworkManager on a
 * private bus. A test scripts devices, access points and outcomes through FakeNetworkManager and
 * starts a scan or join; the joiner's worker hands the completion to the main queue, which the
 * fixture pumps. What happened is read back from both sides: the result and log lines, and the
 * profiles, active connections and method calls the fake keeps. Waits are measured on a clock
 * shared with the joiner. Where a single attempt is the subject, NetworkManagerRadio is driven
 * directly and answers in the call itself.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Wifi/NetworkManagerJoiner.h"
#include "QuarnPlatform/tests/Wifi/SleepingClock.h"

using namespace quarn;
using quarn::testing::SleepingClock;

namespace {

const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
const QString mockIface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString wireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");

// Scripts python-dbusmock's NetworkManager on the private bus the wrapper started.
class FakeNetworkManager {
  public:
    explicit FakeNetworkManager(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Blocks until the answer. An error reply is recorded as a test failure but still returned, so
    // callers read an empty value from it and carry on.
    QDBusMessage call(const QString& path, const QString& iface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(nm, path, iface, method);
        m.setArguments(args);
        QDBusMessage reply = bus_.call(m);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }
    // For the methods that script the fake as a whole. Those that act on one object, such as
    // AddProperty, AddMethod or GetMethodCalls, go through call with that object's path.
    QDBusMessage mock(const QString& method, const QVariantList& args = {}) {
        return call(QStringLiteral("/org/freedesktop"), mockIface, method, args);
    }
    QString addWifiDevice() {
        return mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 100})
            .arguments()
            .value(0)
            .toString();
    }
    QString addAccessPoint(const QString& device, const QString& name, const QString& ssid, int strength) {
        // D-Bus checks argument types strictly: the strength has to travel as a byte, the numbers
        // around it as unsigned 32-bit. Every access point gets the same hardware address, so
        // tests tell them apart by path, name and strength.
        return mock(QStringLiteral("AddAccessPoint"),
                    {device, name, ssid, QStringLiteral("00:11:22:33:44:55"), 2u, 2437u, 5400u,
                     QVariant::fromValue(uchar(strength)), 0x100u})
            .arguments()
            .value(0)
            .toString();
    }
    // The stock template lacks the device's current access point.
    void addActiveAccessPoint(const QString& device) {
        // The path / stands for no access point. The inner QDBusVariant keeps the value a D-Bus
        // variant; without it Qt would send a bare object path.
        call(device, mockIface, QStringLiteral("AddProperty"),
             {wireless, QStringLiteral("ActiveAccessPoint"),
              QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath("/"))))});
    }
    // The tests call addActiveAccessPoint for the device first, since the property set here isn't
    // there otherwise.
    void setActiveAccessPoint(const QString& device, const QString& ap) {
        mock(QStringLiteral("SetProperty"), {device, wireless, QStringLiteral("ActiveAccessPoint"),
                                             QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(ap))))});
    }
    QVariant property(const QString& path, const QString& iface, const QString& name) {
        // Get answers with a variant around the value, hence the second unwrapping. A failed call
        // ends in an invalid QVariant.
        return call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {iface, name})
            .arguments()
            .value(0)
            .value<QDBusVariant>()
            .variant();
    }
    // qdbus_cast takes both a list Qt has already read and one still in its marshalled form.
    QList<QDBusObjectPath> paths(const QVariant& v) { return qdbus_cast<QList<QDBusObjectPath>>(v); }
    // The settings of every profile, as NetworkManager keeps them.
    std::vector<QMap<QString, QVariantMap>> profiles() {
        std::vector<QMap<QString, QVariantMap>> out;
        const QDBusMessage list = call(managerPath + "/Settings", nm + ".Settings", QStringLiteral("ListConnections"));
        for (const QDBusObjectPath& p : paths(list.arguments().value(0))) {
            const QDBusMessage s = call(p.path(), nm + ".Settings.Connection", QStringLiteral("GetSettings"));
            out.push_back(qdbus_cast<QMap<QString, QVariantMap>>(s.arguments().value(0)));
        }
        return out;
    }
    // Counts the calls of one method on the manager object since SetUp cleared the record; calls
    // made to settings, device or other paths are not in it.
    int callsOf(const QString& method) {
        const QDBusMessage reply = call(managerPath, mockIface, QStringLiteral("GetMethodCalls"), {method});
        const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
        int n = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            // Read only to step over the entry. Without it atEnd would stay false and the loop
            // would not end.
            calls.asVariant();
            ++n;
        }
        calls.endArray();
        return n;
    }

  private:
    QDBusConnection bus_;
};

// The name expected in a profile's permissions; empty when the user id has no passwd entry.
std::string login() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

// Ties together the private bus, the fake on it, the main queue and the clock. Helpers turn the
// joiner's callbacks into return values by pumping the queue until the completion has come.
class NetworkManagerJoinerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QUARN_FAKE_NETWORKMANAGER"))
            GTEST_SKIP() << "needs dbus-daemon and python3-dbusmock (cmake/with-fake-networkmanager.sh)";
        // Qt passes a map of maps, the form of a profile's settings, as a D-Bus argument only once
        // the type is registered.
        qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
        // The fake serves all the tests of a run. Reset drops devices and profiles left by the
        // last one, and ClearCalls starts the counts read by callsOf at 0.
        fake.mock(QStringLiteral("Reset"));
        fake.call(managerPath, mockIface, QStringLiteral("ClearCalls"));
        timing.clock = clock;
    }

    // To be called after SetUp, which puts the test's clock into timing; otherwise the waits could
    // not be measured on it.
    NetworkManagerJoiner joiner() { return NetworkManagerJoiner(main, bus, timing); }

    // Runs the main queue until the completion came, woken as the worker, which
    // answers in real time, hands work to it.
    template <class Done> void pumpUntil(const Done& done) {
        // A failed assertion returns from this helper only. Callers therefore go on without a
        // completion and need a fallback value.
        ASSERT_TRUE(main.advanceUntil(done, std::chrono::seconds(30))) << "no completion";
    }

    WifiNetworkJoiner::ScanResult scan(WifiNetworkJoiner& j) {
        std::optional<WifiNetworkJoiner::ScanResult> r;
        j.scan([&](WifiNetworkJoiner::ScanResult result) { r = std::move(result); });
        // The completion has to come through the main queue, which hasn't run yet at this point,
        // and not from inside scan.
        EXPECT_FALSE(r) << "never synchronously";
        pumpUntil([&] { return r.has_value(); });
        // Without a completion this becomes an error, so the test fails on its expectation instead
        // of reading an empty optional.
        return r.value_or(WifiJoinError("none"));
    }

    // Lines go into the fixture's log, which keeps growing over several joins; a test that
    // compares it after a second join has to clear it first.
    WifiNetworkJoiner::JoinedName joinResolving(WifiNetworkJoiner& j, const std::string& ssid,
                                                const std::string& password) {
        std::optional<WifiNetworkJoiner::JoinedName> r;
        j.joinResolving(ssid, password, [&](const std::string& line) { log.push_back(line); },
                        [&](WifiNetworkJoiner::JoinedName result) { r = std::move(result); });
        pumpUntil([&] { return r.has_value(); });
        return r.value_or(WifiJoinError("none"));
    }

    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"),
                                                        QStringLiteral("fake-networkmanager"));
    // Built from bus, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    FakeNetworkManager fake{bus};
    ManualTaskQueue main;
    std::shared_ptr<SleepingClock> clock = std::make_shared<SleepingClock>();
    NetworkManagerTiming timing;
    std::vector<std::string> log;
};

// Five access points come down to three names: the repeated one is merged and the empty one left
// out. Ignoring case gives alpha, HomeNet, MKS_DLC32_A1B2, where byte order would start with
// HomeNet.
TEST_F(NetworkManagerJoinerTest, ScanListsEachNameOnceSortedWithoutRegardToCase) {
    const QString device = fake.addWifiDevice();
    fake.addAccessPoint(device, "ap1", "MKS_DLC32_A1B2", 82);
    fake.addAccessPoint(device, "ap2", "HomeNet", 60);
    fake.addAccessPoint(device, "ap3", "MKS_DLC32_A1B2", 40); // a second access point of one network
    fake.addAccessPoint(device, "ap4", "alpha", 30);          // byte order would put it last
    fake.addAccessPoint(device, "ap5", "", 90);               // a hidden network has no name to list
    fake.mock("SetScanBehaviour", {QVariant::fromValue(QDBusObjectPath(device)), "finishes"});
    auto j = joiner();
    const auto result = scan(j);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(result)) << std::get<WifiJoinError>(result).message;
    EXPECT_EQ(std::get<std::vector<std::string>>(result),
              (std::vector<std::string>{"alpha", "HomeNet", "MKS_DLC32_A1B2"}));
    // Measured from 1000, taken as the clock's start: less than one second may pass on it.
    EXPECT_LT(clock->now() - 1000, 1) << "a finished scan is read at once";
}

// A scan that can't be had is no error: the names NetworkManager already knows are listed all the
// same. A refused scan costs no waiting, a stuck one is given up after 10 s.
TEST_F(NetworkManagerJoinerTest, ScansThatAreRefusedOrNeverEndStillListTheCachedNetworks) {
    struct Case {
        const char* behaviour;
        double waited; // s on the clock
    };
    for (const Case c : {Case{"limited", 0}, Case{"stuck", 10}}) {
        SCOPED_TRACE(c.behaviour);
        // Clears the device of the case before, which would otherwise still be there beside the
        // new one.
        fake.mock("Reset");
        const QString device = fake.addWifiDevice();
        fake.addAccessPoint(device, "ap1", "HomeNet", 60);
        fake.mock("SetScanBehaviour", {QVariant::fromValue(QDBusObjectPath(device)), c.behaviour});
        const double start = clock->now();
        auto j = joiner();
        const auto result = scan(j);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(result));
        EXPECT_EQ(std::get<std::vector<std::string>>(result), std::vector<std::string>{"HomeNet"});
        // A limit is noticed at a poll, so the wait may be off by one interval; the 1e-9 is for
        // rounding in the floating-point sums.
        EXPECT_NEAR(clock->now() - start, c.waited, timing.pollInterval + 1e-9);
    }
}

TEST_F(NetworkManagerJoinerTest, CurrentNetworkIsTheActiveAccessPointsName) {
    const QString device = fake.addWifiDevice();
    const QString home = fake.addAccessPoint(device, "ap1", "HomeNet", 60);
    fake.addActiveAccessPoint(device);
    auto j = joiner();
    std::vector<std::optional<std::string>> seen;
    // One joiner is asked twice with the property changed in between, so the second answer has to
    // be read anew and can't be the first one kept.
    for (const QString& ap : {QStringLiteral("/"), home}) {
        fake.setActiveAccessPoint(device, ap);
        std::optional<std::optional<std::string>> r;
        j.currentNetwork([&](std::optional<std::string> name) { r = std::move(name); });
        pumpUntil([&] { return r.has_value(); });
        // If no completion came, the text none is stored, which equals neither expected value;
        // std::nullopt would pass for the first.
        seen.push_back(r.value_or("none"));
    }
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "HomeNet"}));
}

TEST_F(NetworkManagerJoinerTest, JoinAddsAPrivateProfileOnceAndReusesIt) {
    const QString device = fake.addWifiDevice();
    const QString ap = fake.addAccessPoint(device, "ap1", "MKS_DLC32_A1B2", 82);
    fake.addAccessPoint(device, "ap2", "HomeNet", 60);
    fake.addActiveAccessPoint(device);
    auto j = joiner();

    // Asked for in lower case, the network is joined under the spelling it broadcasts, and that
    // spelling is what comes back.
    const auto first = joinResolving(j, "mks_dlc32_a1b2", "12345678");
    ASSERT_TRUE(std::holds_alternative<std::string>(first)) << std::get<WifiJoinError>(first).message;
    EXPECT_EQ(std::get<std::string>(first), "MKS_DLC32_A1B2");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Wi-Fi: scan for “mks_dlc32_a1b2”: 2 networks, broadcast as “MKS_DLC32_A1B2”",
                       "Wi-Fi: NetworkManager join (82%) “MKS_DLC32_A1B2”: joined",
                   }));
    const auto profiles = fake.profiles();
    ASSERT_EQ(profiles.size(), 1u);
    // Through a const map a missing group or key reads as an empty value, so it fails the
    // comparison and adds nothing to the map.
    const auto& p = profiles[0];
    EXPECT_EQ(p["connection"]["id"].toString(), "Tavren: MKS_DLC32_A1B2");
    EXPECT_EQ(p["connection"]["type"].toString(), "802-11-wireless");
    // The profile doesn't connect by itself and belongs to the current user alone, so a join
    // leaves no network that the computer would later pick on its own.
    EXPECT_EQ(p["connection"]["autoconnect"], QVariant(false));
    EXPECT_EQ(p["connection"]["permissions"].toStringList(),
              QStringList{QString::fromStdString("user:" + login())});
    EXPECT_EQ(p["802-11-wireless"]["ssid"].toByteArray(), QByteArray("MKS_DLC32_A1B2"));
    // Set only for a network the scans did not show; this one was listed.
    EXPECT_FALSE(p["802-11-wireless"].contains("hidden"));
    EXPECT_EQ(p["802-11-wireless-security"]["key-mgmt"].toString(), "wpa-psk");
    EXPECT_EQ(p["802-11-wireless-security"]["psk"].toString(), "12345678");
    // Activated on the chosen access point.
    const auto active = fake.paths(fake.property(managerPath, nm, "ActiveConnections"));
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(fake.property(active[0].path(), nm + ".Connection.Active", "State").toUInt(), 2u);
    EXPECT_EQ(fake.property(active[0].path(), nm + ".Connection.Active", "SpecificObject").value<QDBusObjectPath>().path(),
              ap);

    // Off the network again, a second join activates the same profile.
    fake.setActiveAccessPoint(device, "/");
    log.clear();
    const auto second = joinResolving(j, "MKS_DLC32_A1B2", "new-password");
    ASSERT_TRUE(std::holds_alternative<std::string>(second)) << std::get<WifiJoinError>(second).message;
    // The one added profile is from the first join; the second went through ActivateConnection
    // instead.
    EXPECT_EQ(fake.callsOf("AddAndActivateConnection"), 1);
    EXPECT_EQ(fake.callsOf("ActivateConnection"), 1);
    const auto after = fake.profiles();
    ASSERT_EQ(after.size(), 1u);
    // The new password is written into the stored profile. The unchanged uuid shows that it was
    // updated, not deleted and added again.
    EXPECT_EQ(after[0]["802-11-wireless-security"]["psk"].toString(), "new-password");
    EXPECT_EQ(after[0]["connection"]["uuid"], p["connection"]["uuid"]);

    // Joining never starts a program: no password on a command line. Any
    // thread's children count, the worker's above all.
    std::string children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "children");
        // A children file that can't be opened would read as no children and let the check pass,
        // so it is a failure here.
        ASSERT_TRUE(file.is_open()) << task.path();
        std::string pid;
        while (file >> pid) children += pid + " ";
    }
    EXPECT_EQ(children, "");
}

// Follows the steps for a network that doesn't broadcast its name: a full scan, a scan directed at
// the name, then a join with the profile marked hidden and the choice of access point left open.
TEST_F(NetworkManagerJoinerTest, ANetworkNoScanShowsIsJoinedAsHiddenWithoutAnAccessPoint) {
    const QString device = fake.addWifiDevice();
    fake.addAccessPoint(device, "ap1", "HomeNet", 60);
    fake.mock("SetScanBehaviour", {QVariant::fromValue(QDBusObjectPath(device)), "finishes"});
    auto j = joiner();
    const auto r = joinResolving(j, "Secret_AP", "12345678");
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << std::get<WifiJoinError>(r).message;
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Wi-Fi: scan for “Secret_AP”: 1 networks, not this one",
                       "Wi-Fi: NetworkManager directed scan for “Secret_AP”: not found",
                       "Wi-Fi: NetworkManager join (any access point) “Secret_AP”: joined",
                   }));
    // The full scan asks for no name, the directed one for this one.
    const QDBusArgument scans = fake.mock("RequestedScans", {QVariant::fromValue(QDBusObjectPath(device))})
                                    .arguments()
                                    .value(0)
                                    .value<QDBusArgument>();
    // The order counts: the empty list is the full scan, the list with one name the directed scan
    // that came after it.
    EXPECT_EQ(qdbus_cast<QList<QStringList>>(scans), (QList<QStringList>{{}, {"Secret_AP"}}));
    const auto profiles = fake.profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["802-11-wireless"]["hidden"], QVariant(true));
    const auto active = fake.paths(fake.property(managerPath, nm, "ActiveConnections"));
    ASSERT_EQ(active.size(), 1);
    // The path / names no access point, matching the log's any access point.
    EXPECT_EQ(fake.property(active[0].path(), nm + ".Connection.Active", "SpecificObject").value<QDBusObjectPath>().path(),
              "/");
}

TEST_F(NetworkManagerJoinerTest, AlreadyOnTheNetworkJoinsNothing) {
    const QString device = fake.addWifiDevice();
    const QString ap = fake.addAccessPoint(device, "ap1", "MKS_AB12", 82);
    fake.addActiveAccessPoint(device);
    fake.setActiveAccessPoint(device, ap);
    auto j = joiner();
    // The empty password doesn't matter, as nothing is activated. The active access point's name
    // is compared without regard to case and returned as broadcast.
    const auto r = joinResolving(j, "mks_ab12", "");
    EXPECT_EQ(std::get<std::string>(r), "MKS_AB12");
    EXPECT_EQ(log, std::vector<std::string>{"Wi-Fi: already on “MKS_AB12”: joined"});
    EXPECT_EQ(fake.callsOf("AddAndActivateConnection"), 0);
}

// How a join that NetworkManager gives up on is told, from its device state reason.
TEST_F(NetworkManagerJoinerTest, FailedActivationsTakeTheirKindFromTheStateReason) {
    using Kind = WifiJoinError::Kind;
    // The outcome and reason are scripted into the fake; the password is what associate offers;
    // kind and message are what has to come out.
    struct Case {
        const char* outcome;
        unsigned reason;
        const char* password;
        Kind kind;
        const char* message;
    };
    // Reason 7 appears twice, because the password decides its meaning: with one it was refused,
    // without one the user is told to add it. A reason without a kind of its own, like 1, ends as
    // a plain failed join.
    const Case cases[] = {
        {"fail", 7, "secret", Kind::passwordRefused, "The password was refused."},
        {"fail", 7, "", Kind::other, "The network needs a password: add it in Edit…"},
        {"fail", 8, "secret", Kind::passwordRefused, "The password was refused."},
        {"fail", 11, "secret", Kind::passwordRefused, "The password was refused."},
        {"fail", 53, "secret", Kind::notFound, "The network isn't nearby."},
        {"fail", 1, "secret", Kind::other, "The join failed."},
        {"refuse", 0, "secret", Kind::denied, "This computer doesn't allow joining networks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + " " + std::to_string(c.reason) + " with «" + c.password + "»");
        fake.mock("Reset");
        const QString device = fake.addWifiDevice();
        fake.addAccessPoint(device, "ap1", "MKS_AB12", 82);
        fake.mock("SetActivationOutcome", {c.outcome, c.reason});
        auto context = std::make_shared<NetworkManagerContext>(bus, timing);
        NetworkManagerRadio radio(context, device);
        // Has to come before associate, whose 0 picks the first network from this scan; the size
        // check makes sure there is one.
        const auto scanned = radio.scanDirected("MKS_AB12");
        ASSERT_EQ(std::get<std::vector<ScannedNetwork>>(scanned).size(), 1u);
        const std::optional<WifiJoinError> e = radio.associate(0, c.password);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->message, c.message);
    }
}

TEST_F(NetworkManagerJoinerTest, ARefusedPasswordEndsTheJoinAtOnce) {
    const QString device = fake.addWifiDevice();
    fake.addAccessPoint(device, "ap1", "MKS_AB12", 82);
    // The same name in another spelling, which would be a second candidate to try. The refusal has
    // to stop the join before that.
    fake.addAccessPoint(device, "ap2", "mks_ab12", 70);
    fake.mock("SetActivationOutcome", {"fail", 7u});
    auto j = joiner();
    const auto r = joinResolving(j, "MKS_AB12", "wrong");
    const auto& e = std::get<WifiJoinError>(r);
    EXPECT_EQ(e.kind, WifiJoinError::Kind::passwordRefused);
    EXPECT_EQ(e.message, "Couldn't join “MKS_AB12” (the password was refused). Is the laser switched on? "
                         "Join “MKS_AB12” in this computer's Wi-Fi settings, then press Connect.");
    EXPECT_EQ(fake.callsOf("AddAndActivateConnection"), 1) << "the wrong password is offered once";
}

TEST_F(NetworkManagerJoinerTest, AnActivationThatNeverEndsFailsAtTheLimits) {
    const QString device = fake.addWifiDevice();
    fake.addAccessPoint(device, "ap1", "MKS_AB12", 82);
    // The activation starts but neither succeeds nor fails, so only the time limits can end it.
    fake.mock("SetActivationOutcome", {"never", 0u});
    auto context = std::make_shared<NetworkManagerContext>(bus, timing);
    NetworkManagerRadio radio(context, device);
    radio.scanDirected("MKS_AB12");
    // Read after the directed scan, so that the 45 s cover the association alone.
    const double start = clock->now();
    const std::optional<WifiJoinError> e = radio.associate(0, "secret");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, WifiJoinError::Kind::other);
    EXPECT_EQ(e->detail(), "timed out after 45 s");
    EXPECT_NEAR(clock->now() - start, 45, timing.pollInterval + 1e-9);
    // The hanging attempt is called off, so it cannot come up later.
    EXPECT_EQ(fake.callsOf("DeactivateConnection"), 1);

    // The whole sequence, every spelling and the second phase, stops at 90 s.
    const double sequenceStart = clock->now();
    auto j = joiner();
    const auto r = joinResolving(j, "MKS_AB12", "secret");
    const auto& failure = std::get<WifiJoinError>(r);
    EXPECT_EQ(failure.kind, WifiJoinError::Kind::other);
    EXPECT_NE(failure.message.find("Join “MKS_AB12” in this computer's Wi-Fi settings, then press Connect."),
              std::string::npos);
    EXPECT_LE(clock->now() - sequenceStart, 90 + timing.pollInterval + 1e-9);
}

// Whoever holds NetworkManager's name may answer with any type; a list read
// from a structure once grew until memory ran out.
TEST_F(NetworkManagerJoinerTest, RepliesOfAnotherTypeAreReadAsNothing) {
    // One scripted misbehaviour: the methods replaced on an object, the D-Bus signature and value
    // they return, and the scan result that should follow. The expected variant holds either an
    // error or a list of names.
    struct Case {
        const char* what;
        QString path; // empty: the Wi-Fi device
        const char* iface;
        std::vector<const char*> methods;
        const char* signature;
        const char* reply; // Python
        WifiNetworkJoiner::ScanResult expected;
    };
    // Both replies have structures where object paths belong. An unreadable device list means no
    // Wi-Fi at all, an error; with a device but unreadable access points the scan succeeds with no
    // names.
    const std::vector<Case> cases{
        {"devices as a structure", managerPath, "org.freedesktop.NetworkManager", {"GetDevices"}, "(uu)", "ret = (1, 2)",
         WifiJoinError("This computer has no Wi-Fi.")},
        {"access points as structures", {}, "org.freedesktop.NetworkManager.Device.Wireless",
         {"GetAllAccessPoints", "GetAccessPoints"}, "a(uu)", "ret = [(1, 2), (3, 4)]", std::vector<std::string>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.mock("Reset");
        const QString device = fake.addWifiDevice();
        fake.addAccessPoint(device, "ap1", "HomeNet", 60);
        // Replaces the fake's own methods of these names. Both ways to list access points are
        // covered, so whichever is called gives the odd answer.
        for (const char* method : c.methods)
            fake.call(c.path.isEmpty() ? device : c.path, mockIface, "AddMethod",
                      {c.iface, method, "", c.signature, c.reply});
        auto j = joiner();
        const auto result = scan(j);
        // Picks the comparison by what is expected. If the scan gives the other alternative,
        // std::get throws and the test fails.
        if (const auto* e = std::get_if<WifiJoinError>(&c.expected))
            EXPECT_EQ(std::get<WifiJoinError>(result).message, e->message);
        else
            EXPECT_EQ(std::get<std::vector<std::string>>(result), std::get<std::vector<std::string>>(c.expected));
    }

    // A stored profile whose settings are not settings is not this application's: a new one is added.
    fake.mock("Reset");
    const QString device = fake.addWifiDevice();
    fake.addAccessPoint(device, "ap1", "MKS_AB12", 82);
    auto j = joiner();
    ASSERT_TRUE(std::holds_alternative<std::string>(joinResolving(j, "MKS_AB12", "")));
    const QDBusMessage list = fake.call(managerPath + "/Settings", nm + ".Settings", "ListConnections");
    const auto profiles = fake.paths(list.arguments().value(0));
    ASSERT_EQ(profiles.size(), 1);
    // Here connection is a plain string where a group of settings belongs, so the profile just
    // added can no longer be recognised.
    fake.call(profiles[0].path(), mockIface, "AddMethod",
              {nm + ".Settings.Connection", "GetSettings", "", "a{sv}", "ret = {'connection': 'MKS_AB12'}"});
    const auto again = joinResolving(j, "MKS_AB12", "");
    ASSERT_TRUE(std::holds_alternative<std::string>(again)) << std::get<WifiJoinError>(again).message;
    // One call for each of the two joins. The cases above only scanned, so they add nothing to the
    // count.
    EXPECT_EQ(fake.callsOf("AddAndActivateConnection"), 2);
}

// After the Reset in SetUp the fake has no device. NetworkManager itself answers, so the joiner is
// used and reports the lack of a device from both scan and join.
TEST_F(NetworkManagerJoinerTest, WithoutAWirelessDeviceThereIsNoWifi) {
    auto j = joiner();
    const auto s = scan(j);
    EXPECT_EQ(std::get<WifiJoinError>(s).message, "This computer has no Wi-Fi.");
    const auto r = joinResolving(j, "MKS_AB12", "");
    EXPECT_EQ(std::get<WifiJoinError>(r).message, "This computer has no Wi-Fi.");
}

TEST_F(NetworkManagerJoinerTest, WithoutNetworkManagerJoiningIsLeftToTheUser) {
    // The bus decides the type: with NetworkManager on it the real joiner is made, and without a
    // connection the one that only tells the user what to do.
    EXPECT_NE(dynamic_cast<NetworkManagerJoiner*>(makeWifiJoiner(main, bus).get()), nullptr);
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-bus"));
    auto j = makeWifiJoiner(main, none);
    ASSERT_NE(dynamic_cast<NoWifiJoiner*>(j.get()), nullptr);
    std::optional<std::optional<WifiJoinError>> r;
    j->join("MKS_AB12", "", [&](std::optional<WifiJoinError> e) { r = std::move(e); });
    EXPECT_FALSE(r);
    main.runPending();
    // The outer optional shows that the completion came, the inner one that it carries an error.
    // One runPending is enough here.
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->message, "Join “MKS_AB12” in this computer's Wi-Fi settings, then press Connect.");
}

} // namespace
